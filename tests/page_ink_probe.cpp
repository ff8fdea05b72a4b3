// The blank-page rule on image files, for tests that make their pages in
// Python: each argument is a binary PPM (P6) or PGM (P5) of 8 bits and the
// copy's resolution, as "file:dpi". One line per file on stdout:
//   <blank|ink> <ink share> <largest mark mm²> <paper level> <paper r> <g> <b>
#include "pages/PageInk.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

bool readNumber(std::istream& in, int& value)
{
    in >> std::ws;
    while (in.peek() == '#') {
        std::string comment;
        std::getline(in, comment);
        in >> std::ws;
    }
    return static_cast<bool>(in >> value);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto colon = argument.rfind(':');
        if (colon == std::string::npos) {
            std::cerr << "page_ink_probe: expected file:dpi, got " << argument << "\n";
            return 2;
        }
        std::ifstream in(argument.substr(0, colon), std::ios::binary);
        std::string magic;
        int width = 0, height = 0, maximum = 0;
        if (!(in >> magic) || (magic != "P5" && magic != "P6") || !readNumber(in, width) || !readNumber(in, height)
            || !readNumber(in, maximum) || maximum != 255 || width <= 0 || height <= 0) {
            std::cerr << "page_ink_probe: " << argument << " is not an 8-bit binary PGM or PPM\n";
            return 2;
        }
        in.get();
        const int channels = magic == "P6" ? 3 : 1;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels);
        if (!in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()))) {
            std::cerr << "page_ink_probe: " << argument << " ends early\n";
            return 2;
        }
        const PageInk ink = measurePageInk({pixels.data(), width, height, static_cast<std::ptrdiff_t>(width) * channels,
                                            channels, std::stod(argument.substr(colon + 1))});
        std::printf("%s %.6f %.3f %d %d %d %d\n", ink.blank ? "blank" : "ink", ink.inkShare, ink.largestMarkMm2,
                    ink.paperLevel, ink.paper.red, ink.paper.green, ink.paper.blue);
    }
    return 0;
}
