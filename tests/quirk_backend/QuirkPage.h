// One page as the quirk backend draws it, line by line so that a page of
// several metres costs no memory: white paper with a frame 4 mm inside its
// edges, a filled square at its top left, its number in large digits beside
// the square and a bar at its foot. A test tells a whole page from a cut one
// by the frame's foot and the bar, and an upright page from a turned one by
// where the square is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quirk {

// A sheet of the test's own, 8-bit grey at 300 dpi, in place of the drawing.
struct SheetImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey;
};

// A binary PGM (P5, 8 bits); none when the file is missing or not one.
std::shared_ptr<const SheetImage> readSheetImage(const std::string& path);

struct PageDrawing {
    double paperWidth = 210;   // mm
    double paperLength = 297;  // mm
    int number = 1;
    bool turned = false;       // half a turn, as some duplex feeders send backs
    double left = 0;           // the scan area's top left corner, mm
    double top = 0;
    int dpi = 300;
    int pixelsPerLine = 0;
    int depth = 8;             // 1, or 8
    int channels = 1;          // 1, or 3
    std::shared_ptr<const SheetImage> image;  // drawn instead, where given

    int bytesPerLine() const;
    // Line y of the scan, in SANE's layout (for depth 1, a set bit is black).
    void drawLine(int y, std::vector<std::uint8_t>& out) const;

private:
    bool ink(double x, double y) const;
    std::uint8_t grey(double x, double y) const;
};

}
