// The blank-page rule on image files, for tests that make their pages in
// Python: each argument is a binary PPM (P6) or PGM (P5) of 8 bits and the
// copy's resolution, as "file:dpi". One line per file on stdout:
//   <blank|ink> <ink share> <largest mark mm²> <paper level> <paper r> <g> <b>
#include "netpbm_file.h"
#include "pages/PageInk.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>


int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto colon = argument.rfind(':');
        if (colon == std::string::npos) {
            std::cerr << "page_ink_probe: expected file:dpi, got " << argument << "\n";
            return 2;
        }
        NetpbmImage page;
        if (!readNetpbm(argument.substr(0, colon), page)) {
            std::cerr << "page_ink_probe: " << argument << " is not a whole 8-bit binary PGM or PPM\n";
            return 2;
        }
        const PageInk ink = measurePageInk({page.samples.data(), page.width, page.height,
                                            static_cast<std::ptrdiff_t>(page.width) * page.channels, page.channels,
                                            std::stod(argument.substr(colon + 1))});
        std::printf("%s %.6f %.3f %d %d %d %d\n", ink.blank ? "blank" : "ink", ink.inkShare, ink.largestMarkMm2,
                    ink.paperLevel, ink.paper.red, ink.paper.green, ink.paper.blue);
    }
    return 0;
}
