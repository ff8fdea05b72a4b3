// Prints a PDF's text as pdf.js gives it to a viewer's search and copy: each
// page's text items in order, a newline where pdf.js ends a line, a form feed
// after each page. Debian's libjs-pdf holds the library.
//   node pdfjs_text.js FILE
"use strict";
const fs = require("fs");
const pdfjs = require("/usr/share/nodejs/pdfjs-dist/build/pdf.js");

(async () => {
  const data = new Uint8Array(fs.readFileSync(process.argv[2]));
  const doc = await pdfjs.getDocument({data, verbosity: pdfjs.VerbosityLevel.ERRORS}).promise;
  for (let number = 1; number <= doc.numPages; ++number) {
    const content = await (await doc.getPage(number)).getTextContent();
    process.stdout.write(content.items.map(item => item.str + (item.hasEOL ? "\n" : "")).join("") + "\f");
  }
})().catch(error => {
  console.error(String(error));
  process.exit(1);
});
