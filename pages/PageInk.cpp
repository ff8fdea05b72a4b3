#include "pages/PageInk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr double mmPerInch = 25.4;

int brightness(const std::uint8_t* pixel, int channels)
{
    if (channels < 3)
        return pixel[0];
    return (299 * pixel[0] + 587 * pixel[1] + 114 * pixel[2] + 500) / 1000;
}

struct Area {
    int left = 0;
    int top = 0;
    int right = 0;   // exclusive
    int bottom = 0;  // exclusive
    long pixels() const { return static_cast<long>(right - left) * (bottom - top); }
};

Area lookedAt(const PixelRows& page, double pixelsPerMm)
{
    const int margin = static_cast<int>(std::lround(pageink::marginMm * pixelsPerMm));
    // A copy too small for the margin is looked at whole.
    if (page.width <= 4 * margin || page.height <= 4 * margin)
        return {0, 0, page.width, page.height};
    return {margin, margin, page.width - margin, page.height - margin};
}

}  // namespace

PageInk measurePageInk(const PixelRows& page)
{
    PageInk result;
    if (!page.pixels || page.width <= 0 || page.height <= 0 || (page.channels != 1 && page.channels != 3))
        return result;
    const double dpi = page.resolutionDpi > 0 ? page.resolutionDpi : 100.0;
    const double pixelsPerMm = dpi / mmPerInch;
    const Area area = lookedAt(page, pixelsPerMm);
    const auto row = [&](int y) { return page.pixels + static_cast<std::ptrdiff_t>(y) * page.stride; };

    std::array<long, 256> count{};
    std::array<std::array<double, 3>, 256> colourSum{};
    for (int y = area.top; y < area.bottom; ++y) {
        const std::uint8_t* pixel = row(y) + static_cast<std::ptrdiff_t>(area.left) * page.channels;
        for (int x = area.left; x < area.right; ++x, pixel += page.channels) {
            const int level = brightness(pixel, page.channels);
            ++count[level];
            for (int c = 0; c < 3; ++c)
                colourSum[level][c] += pixel[page.channels < 3 ? 0 : c];
        }
    }

    const long total = area.pixels();
    long seen = 0;
    int paper = 255;
    for (int level = 0; level < 256; ++level) {
        seen += count[level];
        if (seen >= pageink::paperPercentile * total) {
            paper = level;
            break;
        }
    }
    result.paperLevel = paper;
    // The paper's colour from the pixels at its level: text, show-through and
    // dust are all darker and left out.
    const int near = std::max(3, paper / 25);
    std::array<double, 3> sum{};
    long pixels = 0;
    for (int level = std::max(0, paper - near); level <= std::min(255, paper + near); ++level) {
        pixels += count[level];
        for (int c = 0; c < 3; ++c)
            sum[c] += colourSum[level][c];
    }
    if (pixels > 0) {
        const auto mean = [&](int c) { return static_cast<std::uint8_t>(std::lround(sum[c] / pixels)); };
        result.paper = {mean(0), mean(1), mean(2)};
    }

    // Ink per 2 mm cell, then per square of 2 × 2 cells.
    const int inkBelow = static_cast<int>(std::ceil(pageink::inkBelowPaper * paper));
    const int cell = std::max(1, static_cast<int>(std::lround(pageink::squareMm / 2 * pixelsPerMm)));
    const int cellsAcross = (area.right - area.left + cell - 1) / cell;
    const int cellsDown = (area.bottom - area.top + cell - 1) / cell;
    std::vector<int> ink(static_cast<std::size_t>(cellsAcross) * cellsDown, 0);
    for (int y = area.top; y < area.bottom; ++y) {
        int* cells = ink.data() + static_cast<std::ptrdiff_t>((y - area.top) / cell) * cellsAcross;
        const std::uint8_t* pixel = row(y) + static_cast<std::ptrdiff_t>(area.left) * page.channels;
        for (int x = 0; x < area.right - area.left; ++x, pixel += page.channels) {
            if (brightness(pixel, page.channels) < inkBelow)
                ++cells[x / cell];
        }
    }

    const double mark = std::max(2.0, pageink::markMm2 * pixelsPerMm * pixelsPerMm);
    std::vector<char> counted(ink.size(), 0);
    int largest = 0;
    for (int cy = 0; cy < cellsDown; ++cy) {
        for (int cx = 0; cx < cellsAcross; ++cx) {
            const int right = std::min(cx + 1, cellsAcross - 1);
            const int below = std::min(cy + 1, cellsDown - 1);
            int inSquare = 0;
            for (int y = cy; y <= below; ++y)
                for (int x = cx; x <= right; ++x)
                    inSquare += ink[static_cast<std::size_t>(y) * cellsAcross + x];
            largest = std::max(largest, inSquare);
            if (inSquare < mark)
                continue;
            for (int y = cy; y <= below; ++y)
                for (int x = cx; x <= right; ++x)
                    counted[static_cast<std::size_t>(y) * cellsAcross + x] = 1;
        }
    }
    long inkPixels = 0;
    for (std::size_t i = 0; i < ink.size(); ++i)
        if (counted[i])
            inkPixels += ink[i];

    result.inkShare = total > 0 ? static_cast<double>(inkPixels) / total : 0;
    result.largestMarkMm2 = largest / (pixelsPerMm * pixelsPerMm);
    result.blank = paper >= pageink::darkestPaper && largest < mark;
    return result;
}
