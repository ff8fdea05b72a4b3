#pragma once
#include "scan/RecognizedText.h"

#include <functional>
#include <string>

// The text read on a page, as invisible text over the page's image: each word
// at its box, stretched to the box's width, so that search highlights and
// selection fall on the printed word, on a baseline that follows its line
// word by word without turning the letters, so that text extraction reads
// whole words and lines on a sheet that lay askew. Between the words of a
// line stands a real space, as wide as the gap, so that extractors that do
// not judge gaps still part the words. The words' letters come
// from fonts embedded in the file, with blank glyphs and a map back to
// Unicode (outside the Basic Multilingual Plane too), so copying gives the
// letters read. The words are outside input: they reach the page only as
// glyph codes in hex strings, whatever they hold.
struct PdfTextLayer {
    std::string drawing;        // operators to follow the page's other drawing
    std::string fontResources;  // entries of the page's /Font resources
};

// Writes one object with the given body (a dictionary, or a dictionary and
// its stream) and gives its number; 0 when it could not.
using PdfObjectWriter = std::function<int(const std::string& body)>;

// Writes the fonts the page's words need and gives what the page adds to show
// them, on a page of the given size in points. False when an object could not
// be written; a page without words adds nothing.
bool writePdfTextLayer(const RecognizedPage& text, double pageWidth, double pageHeight,
                       const PdfObjectWriter& writeObject, PdfTextLayer& layer);
