#include "pages/layers/LayerInk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace {

// Sauvola's weight of the neighbourhood's spread, and the spread it is
// measured against.
constexpr double kSauvolaK = 0.34;
constexpr double kSauvolaRange = 128;
// Ink stands this far under its neighbourhood's mean, whatever the rule says:
// a sensor's noise of a few levels on even paper then never counts.
constexpr int kContrastFloor = 24;
// Light ink is looked for where the neighbourhood is this dark against the paper.
constexpr double kDarkNeighbourhood = 0.65;

const std::uint8_t* rowOf(const PixelRows& page, int y)
{
    return page.pixels + std::ptrdiff_t(y) * page.stride;
}

std::int32_t rootOf(std::vector<std::int32_t>& parent, std::int32_t i)
{
    while (parent[std::size_t(i)] != i) {
        parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
        i = parent[std::size_t(i)];
    }
    return i;
}

void join(std::vector<std::int32_t>& parent, std::int32_t a, std::int32_t b)
{
    a = rootOf(parent, a);
    b = rootOf(parent, b);
    if (a != b)
        parent[std::size_t(std::max(a, b))] = std::min(a, b);
}

}  // namespace

Plane brightnessOf(const PixelRows& page)
{
    Plane plane(page.width, page.height);
    for (int y = 0; y < page.height; ++y) {
        const std::uint8_t* pixel = rowOf(page, y);
        std::uint8_t* out = &plane.at(0, y);
        if (page.channels == 1) {
            std::copy(pixel, pixel + page.width, out);
            continue;
        }
        for (int x = 0; x < page.width; ++x, pixel += 3)
            out[x] = std::uint8_t((77 * pixel[0] + 150 * pixel[1] + 29 * pixel[2] + 128) >> 8);
    }
    return plane;
}

int paperLevelOf(const Plane& brightness)
{
    std::array<std::size_t, 256> histogram {};
    for (const std::uint8_t v : brightness.values)
        ++histogram[v];
    const std::size_t wanted = std::size_t(double(brightness.values.size()) * 0.9);
    std::size_t seen = 0;
    for (int level = 0; level < 256; ++level) {
        seen += histogram[std::size_t(level)];
        if (seen > wanted)
            return level;
    }
    return 255;
}

InkMaps findInk(const Plane& brightness, int paperLevel, double resolutionDpi)
{
    const int width = brightness.width;
    const int height = brightness.height;
    const int radius = std::max(2, int(std::lround(resolutionDpi / 8)));
    InkMaps maps {Plane(width, height), Plane(width, height), Plane(width, height)};
    // Sums over the columns of the rows in the window, slid down the page,
    // then along each row: the page's mean and spread at a few bytes a column.
    std::vector<std::uint64_t> columnSum(std::size_t(width), 0), columnSquares(std::size_t(width), 0);
    std::vector<std::uint64_t> rowSum(std::size_t(width) + 1), rowSquares(std::size_t(width) + 1);
    auto addRow = [&](int y, int sign) {
        const std::uint8_t* values = &brightness.values[std::size_t(y) * std::size_t(width)];
        for (int x = 0; x < width; ++x) {
            const std::uint64_t v = values[x];
            if (sign > 0) {
                columnSum[std::size_t(x)] += v;
                columnSquares[std::size_t(x)] += v * v;
            } else {
                columnSum[std::size_t(x)] -= v;
                columnSquares[std::size_t(x)] -= v * v;
            }
        }
    };
    for (int y = 0; y < std::min(radius, height); ++y)
        addRow(y, +1);
    const double darkNeighbourhood = kDarkNeighbourhood * paperLevel;
    for (int y = 0; y < height; ++y) {
        if (y + radius < height)
            addRow(y + radius, +1);
        if (y - radius - 1 >= 0)
            addRow(y - radius - 1, -1);
        const int rows = std::min(height - 1, y + radius) - std::max(0, y - radius) + 1;
        rowSum[0] = rowSquares[0] = 0;
        for (int x = 0; x < width; ++x) {
            rowSum[std::size_t(x) + 1] = rowSum[std::size_t(x)] + columnSum[std::size_t(x)];
            rowSquares[std::size_t(x) + 1] = rowSquares[std::size_t(x)] + columnSquares[std::size_t(x)];
        }
        for (int x = 0; x < width; ++x) {
            const int left = std::max(0, x - radius);
            const int right = std::min(width - 1, x + radius);
            const double count = double(rows) * double(right - left + 1);
            const double mean = double(rowSum[std::size_t(right) + 1] - rowSum[std::size_t(left)]) / count;
            const double squares = double(rowSquares[std::size_t(right) + 1] - rowSquares[std::size_t(left)]) / count;
            const double spread = std::sqrt(std::max(0.0, squares - mean * mean));
            const double weight = 1 + kSauvolaK * (spread / kSauvolaRange - 1);
            const int v = brightness.at(x, y);
            maps.mean.at(x, y) = std::uint8_t(std::lround(mean));
            if (v < mean * weight && v < mean - kContrastFloor)
                maps.dark.at(x, y) = 1;
            const double inverted = 255 - v;
            const double invertedMean = 255 - mean;
            if (mean < darkNeighbourhood && inverted < invertedMean * weight && inverted < invertedMean - kContrastFloor)
                maps.light.at(x, y) = 1;
        }
    }
    return maps;
}

InkMarks marksOf(const Plane& map)
{
    const int width = map.width;
    InkMarks result;
    result.width = width;
    result.label.assign(map.values.size(), -1);
    std::vector<std::int32_t> parent;
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!map.at(x, y))
                continue;
            std::int32_t mine = -1;
            auto meet = [&](int nx, int ny) {
                if (nx < 0 || nx >= width || ny < 0)
                    return;
                const std::int32_t other = result.at(nx, ny);
                if (other < 0)
                    return;
                if (mine < 0)
                    mine = other;
                else
                    join(parent, mine, other);
            };
            meet(x - 1, y);
            meet(x - 1, y - 1);
            meet(x, y - 1);
            meet(x + 1, y - 1);
            if (mine < 0) {
                mine = std::int32_t(parent.size());
                parent.push_back(mine);
            }
            result.label[std::size_t(y) * std::size_t(width) + std::size_t(x)] = mine;
        }
    std::vector<std::int32_t> index(parent.size(), -1);
    for (std::size_t i = 0; i < parent.size(); ++i) {
        const std::int32_t root = rootOf(parent, std::int32_t(i));
        if (index[std::size_t(root)] < 0) {
            index[std::size_t(root)] = std::int32_t(result.marks.size());
            result.marks.emplace_back();
        }
        index[i] = index[std::size_t(root)];
    }
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < width; ++x) {
            std::int32_t& label = result.label[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            if (label < 0)
                continue;
            label = index[std::size_t(label)];
            InkMark& mark = result.marks[std::size_t(label)];
            if (mark.area == 0) {
                mark.left = mark.right = x;
                mark.top = mark.bottom = y;
            }
            mark.left = std::min(mark.left, x);
            mark.right = std::max(mark.right, x);
            mark.bottom = y;
            ++mark.area;
        }
    return result;
}

void countDeepPixels(const Plane& map, InkMarks& marks, int radius)
{
    const int width = map.width;
    const int height = map.height;
    const int side = 2 * radius + 1;
    // Across first: a pixel whose row holds ink `radius` either side of it.
    Plane across(width, height);
    for (int y = 0; y < height; ++y) {
        int run = 0;
        for (int x = 0; x < width; ++x) {
            run = map.at(x, y) ? run + 1 : 0;
            if (run >= side)
                across.at(x - radius, y) = 1;
        }
    }
    // Then down: `radius` such pixels above and below.
    std::vector<int> run(std::size_t(width), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            run[std::size_t(x)] = across.at(x, y) ? run[std::size_t(x)] + 1 : 0;
            if (run[std::size_t(x)] >= side) {
                const std::int32_t label = marks.at(x, y - radius);
                if (label >= 0)
                    ++marks.marks[std::size_t(label)].deep;
            }
        }
}

void measureMarkColours(const PixelRows& page, const Plane& brightness, const Plane& map, InkMarks& marks,
                        bool lightInk)
{
    const int width = map.width;
    const int height = map.height;
    auto sample = [&](int x, int y, double* sums) {
        const std::uint8_t* pixel = rowOf(page, y) + std::ptrdiff_t(x) * page.channels;
        for (int c = 0; c < 3; ++c)
            sums[c] += pixel[page.channels == 1 ? 0 : c];
    };
    // Each labelled pixel with its mark; the second pass needs every mark's
    // extreme from the first.
    auto eachMarkPixel = [&](auto visit) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (const std::int32_t label = marks.at(x, y); label >= 0)
                    visit(x, y, marks.marks[std::size_t(label)]);
    };
    eachMarkPixel([&](int x, int y, InkMark& mark) {
        const int v = brightness.at(x, y);
        if (mark.extreme < 0 || (lightInk ? v > mark.extreme : v < mark.extreme))
            mark.extreme = v;
        bool core = x > 0 && y > 0 && x + 1 < width && y + 1 < height;
        for (int dy = -1; core && dy <= 1; ++dy)
            for (int dx = -1; core && dx <= 1; ++dx)
                core = map.at(x + dx, y + dy) != 0;
        if (core) {
            ++mark.core;
            sample(x, y, mark.coreSum);
        }
    });
    // A mark too thin for a core (fine print, hairlines) is measured on its
    // pixels nearest its darkest (or lightest): the rest is the paper showing
    // through its blurred edges.
    constexpr int kNearExtreme = 40;
    eachMarkPixel([&](int x, int y, InkMark& mark) {
        if (mark.core < 4 && std::abs(brightness.at(x, y) - mark.extreme) <= kNearExtreme) {
            ++mark.edge;
            sample(x, y, mark.edgeSum);
        }
    });
}
