#include "pages/layers/PhotoRegions.h"

#include "pages/layers/WideLoops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

// A pixel this far from the paper's brightness is off the paper.
constexpr int kOffPaper = 16;
// A cell with this share of such pixels belongs to something printed.
constexpr double kBusyCell = 0.05;
// Pixels this far from a region's own flat tone are tone of a picture ...
constexpr int kOffFlatTone = 20;
// ... and a region is a picture when this share of its printed pixels is.
constexpr double kPictureShare = 0.25;

bool overlap(const LayerRect& a, const LayerRect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

LayerRect united(const LayerRect& a, const LayerRect& b)
{
    const int left = std::min(a.x, b.x);
    const int top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width);
    const int bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

}  // namespace

KORVI_WIDE_LOOPS std::vector<LayerRect> findPhotographs(const Plane& brightness, int paperLevel, const InkMaps& inkMaps,
                                       double resolutionDpi)
{
    const int width = brightness.width;
    const int height = brightness.height;
    const int cell = std::max(4, int(std::lround(resolutionDpi / 10)));
    const int columns = (width + cell - 1) / cell;
    const int rows = (height + cell - 1) / cell;
    // Printed: off the paper's brightness and not ink nor next to it. Ink
    // and its edges are left out from the start: text on paper then leaves
    // nothing, and a picture's caption never joins the picture.
    Plane printed(width, height);
    std::vector<std::uint8_t> inkAround(std::size_t(width) + 2, 0);
    for (int y = 0; y < height; ++y) {
        const auto w = std::size_t(width);
        // Ink in the rows above, at and below, then either side of that.
        std::uint8_t* around = inkAround.data() + 1;
        std::fill_n(around, w, std::uint8_t(0));
        for (int from = std::max(0, y - 1); from <= std::min(height - 1, y + 1); ++from) {
            const std::uint8_t* dark = &inkMaps.dark.values[std::size_t(from) * w];
            const std::uint8_t* light = &inkMaps.light.values[std::size_t(from) * w];
            for (std::size_t x = 0; x < w; ++x)
                around[x] |= dark[x] | light[x];
        }
        const std::uint8_t* level = &brightness.values[std::size_t(y) * w];
        std::uint8_t* out = &printed.values[std::size_t(y) * w];
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t nearInk = around[x - 1] | around[x] | around[x + 1];
            out[x] = std::uint8_t((std::abs(int(level[x]) - paperLevel) > kOffPaper) & (nearInk ^ 1));
        }
    }
    Plane busy(columns, rows);
    for (int cy = 0; cy < rows; ++cy)
        for (int cx = 0; cx < columns; ++cx) {
            int off = 0;
            int all = 0;
            for (int y = cy * cell; y < std::min(height, (cy + 1) * cell); ++y)
                for (int x = cx * cell; x < std::min(width, (cx + 1) * cell); ++x, ++all)
                    off += printed.at(x, y);
            busy.at(cx, cy) = off >= kBusyCell * all;
        }

    const int smallestSide = std::max(1, int(std::lround(resolutionDpi / 2)) / cell);
    std::vector<LayerRect> photos;
    Plane visited(columns, rows);
    std::vector<std::pair<int, int>> region;
    for (int startY = 0; startY < rows; ++startY)
        for (int startX = 0; startX < columns; ++startX) {
            if (!busy.at(startX, startY) || visited.at(startX, startY))
                continue;
            region.clear();
            region.emplace_back(startX, startY);
            visited.at(startX, startY) = 1;
            int left = startX, right = startX, top = startY, bottom = startY;
            for (std::size_t i = 0; i < region.size(); ++i) {
                const auto [cx, cy] = region[i];
                left = std::min(left, cx);
                right = std::max(right, cx);
                top = std::min(top, cy);
                bottom = std::max(bottom, cy);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx;
                        const int ny = cy + dy;
                        if (nx >= 0 && ny >= 0 && nx < columns && ny < rows && busy.at(nx, ny)
                            && !visited.at(nx, ny)) {
                            visited.at(nx, ny) = 1;
                            region.emplace_back(nx, ny);
                        }
                    }
            }
            if (right - left + 1 < smallestSide || bottom - top + 1 < smallestSide)
                continue;

            std::array<long, 32> tones {};
            auto eachPrinted = [&](auto&& visit) {
                for (const auto& [cx, cy] : region) {
                    if (!busy.at(cx, cy))
                        continue;
                    for (int y = cy * cell; y < std::min(height, (cy + 1) * cell); ++y)
                        for (int x = cx * cell; x < std::min(width, (cx + 1) * cell); ++x)
                            if (printed.at(x, y))
                                visit(x, y);
                }
            };
            eachPrinted([&](int x, int y) { ++tones[std::size_t(brightness.at(x, y) / 8)]; });
            const int flatTone = int(std::max_element(tones.begin(), tones.end()) - tones.begin()) * 8 + 4;
            long printed = 0;
            long picture = 0;
            LayerRect box {width, height, 0, 0};
            int boxRight = -1, boxBottom = -1;
            eachPrinted([&](int x, int y) {
                ++printed;
                if (std::abs(brightness.at(x, y) - flatTone) > kOffFlatTone)
                    ++picture;
                box.x = std::min(box.x, x);
                box.y = std::min(box.y, y);
                boxRight = std::max(boxRight, x);
                boxBottom = std::max(boxBottom, y);
            });
            if (printed == 0 || double(picture) < kPictureShare * double(printed))
                continue;
            box.width = boxRight - box.x + 1;
            box.height = boxBottom - box.y + 1;
            photos.push_back(box);
        }

    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < photos.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < photos.size() && !merged; ++j)
                if (overlap(photos[i], photos[j])) {
                    photos[i] = united(photos[i], photos[j]);
                    photos.erase(photos.begin() + std::ptrdiff_t(j));
                    merged = true;
                }
    }
    return photos;
}
