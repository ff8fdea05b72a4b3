#pragma once
#include "scan/ItemFinder.h"

#include <cstdint>
#include <vector>

// The measures of a flatbed preview that the item finder goes by: the
// preview as one level a pixel, cut into cells of about a millimetre, the
// lid's level and the noise of both, and which cells differ from the lid.
// A cell is marked when its mean strays from the lid by more than the
// cells' own noise, when it holds a pixel that surely does, or when it lies
// in a thin line darker than the cells on both sides (an edge's shadow).
// Every limit is taken from the preview itself, so a noisy or unevenly lit
// bed raises the bar instead of marking its noise.
namespace glass {

// The preview as one level a pixel: the darkest channel, since a coloured
// thing stands out from a white lid however light it is.
class Preview {
public:
    explicit Preview(const PreviewPixels& p);

    int at(int x, int y) const { return levels_[static_cast<std::size_t>(y) * width_ + x]; }
    const std::uint8_t* row(int y) const { return levels_.data() + static_cast<std::size_t>(y) * width_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_, height_;
    std::vector<std::uint8_t> levels_;
};

// Row by row, columns × rows cells of cellWidth × cellHeight pixels; those
// of the last column and row may be narrower.
struct Cells {
    int columns = 0, rows = 0;
    int cellWidth = 1, cellHeight = 1;
    std::vector<double> mean;
    std::vector<int> darkest, lightest;
};

Cells measureCells(const Preview& image, int cellWidth, int cellHeight);

// The lid's level: the most common cell level.
int lidLevel(const Cells& cells);

// The standard deviation of single pixels' noise.
double pixelNoise(const Preview& image);

// How far from the lid one pixel must lie to surely differ from it.
double pixelContrastLimit(double noise);

// One flag a cell, row by row: whether it differs from the lid.
std::vector<char> markedCells(const Cells& cells, int lid, double noise);

}
