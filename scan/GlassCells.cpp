#include "scan/GlassCells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace glass {

namespace {

// Below these a difference from the lid is taken for the lid's own unevenness
// (its light falls off towards the bed's edges by a few levels), not for
// something lying on it.
constexpr double minCellContrast = 6;
constexpr double minPixelContrast = 14;

// The median of a histogram's values.
int histogramMedian(const std::array<long, 256>& histogram)
{
    long total = 0;
    for (long n : histogram)
        total += n;
    long seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (seen * 2 >= total)
            return v;
    }
    return 255;
}

// How far cells of bare lid stray from its level.
double cellNoise(const Cells& cells, int lid)
{
    std::array<long, 256> deviations{};
    for (double m : cells.mean) {
        const int d = static_cast<int>(std::lround(std::abs(m - lid)));
        if (d <= 24)
            ++deviations[d];
    }
    return std::max(0.5, histogramMedian(deviations) * 1.4826);
}

// How far neighbouring cells of bare lid differ: the lid's slow unevenness
// left out.
double neighbourNoise(const Cells& cells)
{
    std::array<long, 256> differences{};
    for (int y = 0; y < cells.rows; ++y)
        for (int x = 1; x < cells.columns; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * cells.columns + x;
            // In quarter levels: a cell's mean is finer than a pixel's.
            ++differences[std::min(255L, std::lround(4 * std::abs(cells.mean[i] - cells.mean[i - 1])))];
        }
    return std::max(0.25, histogramMedian(differences) / 4 / 0.954);
}

// A thin line darker than the cells two away on both sides, across or
// along: the shadow of a sheet's edge, wherever the lid's light stands.
bool inDip(const Cells& cells, int x, int y, double limit)
{
    const auto at = [&](int cx, int cy) { return cells.mean[static_cast<std::size_t>(cy) * cells.columns + cx]; };
    const double here = at(x, y);
    return (y >= 2 && y + 2 < cells.rows && here < std::min(at(x, y - 2), at(x, y + 2)) - limit) ||
           (x >= 2 && x + 2 < cells.columns && here < std::min(at(x - 2, y), at(x + 2, y)) - limit);
}

// The level around a cell: the brightest of the cells two away. Where the
// lid's light is weaker, towards the bed's edges, so is this.
double around(const Cells& cells, int x, int y)
{
    double level = 0;
    for (const auto& [dx, dy] : {std::pair{-2, 0}, std::pair{2, 0}, std::pair{0, -2}, std::pair{0, 2}}) {
        const int cx = x + dx, cy = y + dy;
        if (cx >= 0 && cy >= 0 && cx < cells.columns && cy < cells.rows)
            level = std::max(level, cells.mean[static_cast<std::size_t>(cy) * cells.columns + cx]);
    }
    return level;
}

}

Preview::Preview(const PreviewPixels& p) : width_(p.width), height_(p.height)
{
    levels_.resize(static_cast<std::size_t>(width_) * height_);
    std::uint8_t* out = levels_.data();
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* row = p.data + static_cast<std::ptrdiff_t>(y) * p.bytesPerLine;
        if (p.channels == 1) {
            std::copy(row, row + width_, out);
        } else {
            for (int x = 0; x < width_; ++x, row += 3)
                out[x] = std::min({row[0], row[1], row[2]});
        }
        out += width_;
    }
}

// From the differences of neighbours: robust to the few that cross an edge.
double pixelNoise(const Preview& image)
{
    std::array<long, 256> differences{};
    for (int y = 0; y < image.height(); y += 2) {
        const std::uint8_t* row = image.row(y);
        for (int x = 1; x < image.width(); ++x)
            ++differences[std::abs(row[x] - row[x - 1])];
    }
    // For normal noise the median absolute difference of two pixels is
    // 0.954 of its standard deviation (0.6745 · √2).
    return std::max(0.5, histogramMedian(differences) / 0.954);
}

double pixelContrastLimit(double noise)
{
    return std::max(minPixelContrast, 6 * noise);
}

Cells measureCells(const Preview& image, int cellWidth, int cellHeight)
{
    Cells cells;
    cells.cellWidth = cellWidth;
    cells.cellHeight = cellHeight;
    cells.columns = (image.width() + cellWidth - 1) / cellWidth;
    cells.rows = (image.height() + cellHeight - 1) / cellHeight;
    const std::size_t count = static_cast<std::size_t>(cells.columns) * cells.rows;
    std::vector<long> sums(count, 0), pixels(count, 0);
    cells.darkest.assign(count, 255);
    cells.lightest.assign(count, 0);
    for (int y = 0; y < image.height(); ++y) {
        const std::size_t first = static_cast<std::size_t>(y / cellHeight) * cells.columns;
        const std::uint8_t* row = image.row(y);
        for (int x0 = 0, column = 0; x0 < image.width(); x0 += cellWidth, ++column) {
            const std::size_t i = first + column;
            const int end = std::min(image.width(), x0 + cellWidth);
            long sum = 0;
            int darkest = cells.darkest[i], lightest = cells.lightest[i];
            for (int x = x0; x < end; ++x) {
                const int v = row[x];
                sum += v;
                darkest = std::min(darkest, v);
                lightest = std::max(lightest, v);
            }
            sums[i] += sum;
            pixels[i] += end - x0;
            cells.darkest[i] = darkest;
            cells.lightest[i] = lightest;
        }
    }
    cells.mean.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        cells.mean[i] = static_cast<double>(sums[i]) / std::max(1L, pixels[i]);
    return cells;
}

// The histogram is smoothed a little so that noise does not split its peak.
int lidLevel(const Cells& cells)
{
    std::array<long, 256> histogram{};
    for (double m : cells.mean)
        ++histogram[static_cast<int>(std::lround(m))];
    int best = 255;
    long bestCount = -1;
    for (int v = 0; v < 256; ++v) {
        long n = 0;
        for (int d = -2; d <= 2; ++d)
            if (v + d >= 0 && v + d < 256)
                n += histogram[v + d];
        if (n > bestCount) {
            bestCount = n;
            best = v;
        }
    }
    return best;
}

std::vector<char> markedCells(const Cells& cells, int lid, double noise)
{
    const double cellLimit = std::max(minCellContrast, 5 * cellNoise(cells, lid));
    const double pixelLimit = pixelContrastLimit(noise);
    std::vector<char> marked(cells.mean.size(), 0);
    // A dark pixel is measured from the level around its cell, not the
    // lid's: in a corner where the lid's light is weaker, noise alone would
    // otherwise stand out.
    const double dipLimit = std::max(minCellContrast, 5 * neighbourNoise(cells));
    for (std::size_t i = 0; i < marked.size(); ++i) {
        const int x = static_cast<int>(i % cells.columns), y = static_cast<int>(i / cells.columns);
        marked[i] = std::abs(cells.mean[i] - lid) > cellLimit ||
                    cells.darkest[i] < std::min<double>(lid, around(cells, x, y)) - pixelLimit ||
                    cells.lightest[i] > std::max<double>(lid, cells.mean[i]) + pixelLimit ||
                    inDip(cells, x, y, dipLimit);
    }
    return marked;
}

}
