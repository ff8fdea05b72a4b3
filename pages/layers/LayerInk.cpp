#include "pages/layers/LayerInk.h"

#include "pages/layers/WideLoops.h"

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

KORVI_WIDE_LOOPS Plane brightnessOf(const PixelRows& page, int colourfulSpread, std::size_t& colourfulPixels)
{
    Plane plane(page.width, page.height);
    colourfulPixels = 0;
    for (int y = 0; y < page.height; ++y) {
        const std::uint8_t* pixel = rowOf(page, y);
        std::uint8_t* out = &plane.at(0, y);
        if (page.channels == 1) {
            std::copy(pixel, pixel + page.width, out);
            continue;
        }
        // Indexed, and counted in a row's own sum, so the loop vectorises.
        std::uint32_t colourful = 0;
        const auto spread = std::uint32_t(colourfulSpread);
        const auto width = std::size_t(page.width);
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t red = pixel[3 * x], green = pixel[3 * x + 1], blue = pixel[3 * x + 2];
            out[x] = std::uint8_t((77 * red + 150 * green + 29 * blue + 128) >> 8);
            const std::uint32_t high = std::max(std::max(red, green), blue);
            const std::uint32_t low = std::min(std::min(red, green), blue);
            colourful += high - low > spread;
        }
        colourfulPixels += colourful;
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

KORVI_WIDE_LOOPS InkMaps findInk(const Plane& brightness, int paperLevel, double resolutionDpi)
{
    const int width = brightness.width;
    const int height = brightness.height;
    const int radius = std::max(2, int(std::lround(resolutionDpi / 8)));
    InkMaps maps {Plane(width, height), Plane(width, height)};
    // Sums over the columns of the rows in the window, slid down the page,
    // then along each row: the page's mean and spread at a few bytes a
    // column. The column sums have the window's reach of zeros either side,
    // so that sliding along a row needs no test at its ends. Only a
    // window's squares can pass 2^32, from about 1000 dpi.
    const std::size_t pad = std::size_t(radius) + 1;
    std::vector<std::uint32_t> columnSum(std::size_t(width) + 2 * pad, 0), columnSquares(columnSum.size(), 0);
    std::vector<std::uint32_t> windowSum(std::size_t(width), 0), windowColumns(std::size_t(width), 0);
    std::vector<std::uint64_t> windowSquares(std::size_t(width), 0);
    std::vector<std::uint8_t> offFloor(std::size_t(width), 0);
    for (int x = 0; x < width; ++x)
        windowColumns[std::size_t(x)] = std::uint32_t(std::min(width - 1, x + radius) - std::max(0, x - radius) + 1);
    auto addRow = [&](int y) {
        const std::uint8_t* values = &brightness.values[std::size_t(y) * std::size_t(width)];
        std::uint32_t* sums = &columnSum[pad];
        std::uint32_t* squares = &columnSquares[pad];
        for (std::size_t x = 0; x < std::size_t(width); ++x) {
            sums[x] += values[x];
            squares[x] += std::uint32_t(values[x]) * values[x];
        }
    };
    auto removeRow = [&](int y) {
        const std::uint8_t* values = &brightness.values[std::size_t(y) * std::size_t(width)];
        std::uint32_t* sums = &columnSum[pad];
        std::uint32_t* squares = &columnSquares[pad];
        for (std::size_t x = 0; x < std::size_t(width); ++x) {
            sums[x] -= values[x];
            squares[x] -= std::uint32_t(values[x]) * values[x];
        }
    };
    for (int y = 0; y < std::min(radius, height); ++y)
        addRow(y);
    const double darkNeighbourhood = kDarkNeighbourhood * paperLevel;
    // Sauvola's threshold against the window's mean and spread, in the
    // scan's own integers first: most pixels are paper, within the contrast
    // floor of their neighbourhood, and need neither a division nor a root.
    auto weightOf = [](std::uint64_t squares, std::uint32_t count, double mean) {
        const double spread = std::sqrt(std::max(0.0, double(squares) / count - mean * mean));
        return 1 + kSauvolaK * (spread / kSauvolaRange - 1);
    };
    for (int y = 0; y < height; ++y) {
        if (y + radius < height)
            addRow(y + radius);
        if (y - radius - 1 >= 0)
            removeRow(y - radius - 1);
        const auto rows = std::uint32_t(std::min(height - 1, y + radius) - std::max(0, y - radius) + 1);
        std::uint32_t sum = 0;
        std::uint64_t squares = 0;
        for (std::size_t x = pad; x < pad + std::size_t(radius); ++x) {
            sum += columnSum[x];
            squares += columnSquares[x];
        }
        for (std::size_t x = 0; x < std::size_t(width); ++x) {
            sum += columnSum[x + pad + std::size_t(radius)] - columnSum[x + pad - std::size_t(radius) - 1];
            squares += columnSquares[x + pad + std::size_t(radius)];
            squares -= columnSquares[x + pad - std::size_t(radius) - 1];
            windowSum[x] = sum;
            windowSquares[x] = squares;
        }
        const std::uint8_t* values = &brightness.values[std::size_t(y) * std::size_t(width)];
        // v < mean - floor (1), or 255 - v < 255 - mean - floor (2), exactly.
        for (std::size_t x = 0; x < std::size_t(width); ++x) {
            const std::uint32_t count = rows * windowColumns[x];
            const std::uint32_t v = values[x];
            const std::uint32_t s = windowSum[x];
            offFloor[x] = std::uint8_t(((v + kContrastFloor) * count < s) | (s + kContrastFloor * count < v * count) << 1);
        }
        std::uint8_t* dark = &maps.dark.values[std::size_t(y) * std::size_t(width)];
        std::uint8_t* light = &maps.light.values[std::size_t(y) * std::size_t(width)];
        for (auto at = offFloor.begin(); (at = std::find_if(at, offFloor.end(), [](std::uint8_t f) { return f != 0; }))
             != offFloor.end();
             ++at) {
            const auto x = std::size_t(at - offFloor.begin());
            const std::uint32_t count = rows * windowColumns[x];
            const double mean = double(windowSum[x]) / count;
            const double weight = weightOf(windowSquares[x], count, mean);
            if (*at == 1 && values[x] < mean * weight)
                dark[x] = 1;
            if (*at == 2 && mean < darkNeighbourhood && 255.0 - values[x] < (255 - mean) * weight)
                light[x] = 1;
        }
    }
    return maps;
}

namespace {

// Ink's runs along each row, top to bottom, left to right.
std::vector<InkRun> runsOf(const Plane& map)
{
    std::vector<InkRun> runs;
    for (int y = 0; y < map.height; ++y) {
        const std::uint8_t* row = &map.values[std::size_t(y) * std::size_t(map.width)];
        const std::uint8_t* end = row + map.width;
        for (const std::uint8_t* at = row; at < end;) {
            at = std::find_if(at, end, [](std::uint8_t v) { return v != 0; });
            if (at == end)
                break;
            const std::uint8_t* stop = std::find(at, end, std::uint8_t(0));
            runs.push_back({y, int(at - row), int(stop - row) - 1, -1});
            at = stop;
        }
    }
    return runs;
}

}  // namespace

InkMarks marksOf(const Plane& map, std::shared_ptr<PageBuffer<std::int32_t>> label, std::int32_t firstLabel)
{
    const int width = map.width;
    InkMarks result;
    result.width = width;
    result.runs = runsOf(map);
    // Each run meets the runs of the row above that touch it, corners
    // included; the runs of a row are in order, so one walk pairs them.
    std::vector<std::int32_t> parent(result.runs.size());
    std::size_t above = 0, aboveEnd = 0, rowStart = 0;
    for (std::size_t i = 0; i < result.runs.size(); ++i) {
        const InkRun& run = result.runs[i];
        if (i > 0 && run.y != result.runs[i - 1].y) {
            const bool rowAboveHasInk = result.runs[i - 1].y == run.y - 1;
            above = rowAboveHasInk ? rowStart : i;
            aboveEnd = i;
            rowStart = i;
        }
        parent[i] = std::int32_t(i);
        while (above < aboveEnd && result.runs[above].right < run.left - 1)
            ++above;
        for (std::size_t j = above; j < aboveEnd && result.runs[j].left <= run.right + 1; ++j)
            join(parent, std::int32_t(i), std::int32_t(j));
    }
    // Marks in the order of their first pixel down the page, as the runs'
    // roots come.
    std::vector<std::int32_t> index(parent.size(), -1);
    for (std::size_t i = 0; i < parent.size(); ++i) {
        const std::int32_t root = rootOf(parent, std::int32_t(i));
        if (index[std::size_t(root)] < 0) {
            index[std::size_t(root)] = std::int32_t(result.marks.size());
            result.marks.emplace_back();
        }
        index[i] = index[std::size_t(root)];
    }
    result.label = label ? std::move(label) : std::make_shared<PageBuffer<std::int32_t>>(map.values.size(), -1);
    result.firstLabel = firstLabel;
    for (std::size_t i = 0; i < result.runs.size(); ++i) {
        InkRun& run = result.runs[i];
        run.mark = index[i];
        InkMark& mark = result.marks[std::size_t(run.mark)];
        if (mark.area == 0) {
            mark.left = run.left;
            mark.right = run.right;
            mark.top = run.y;
        }
        mark.left = std::min(mark.left, run.left);
        mark.right = std::max(mark.right, run.right);
        mark.bottom = run.y;
        mark.area += run.right - run.left + 1;
        std::fill_n(&(*result.label)[std::size_t(run.y) * std::size_t(width) + std::size_t(run.left)],
                    run.right - run.left + 1, firstLabel + run.mark);
    }
    return result;
}

void countDeepPixels(InkMarks& marks, int radius)
{
    const int side = 2 * radius + 1;
    // A pixel is deep across when its row holds ink `radius` either side of
    // it: the middle of a run at least `side` long. It is deep when the
    // `radius` pixels above and below it are deep across too, which each
    // column counts as the runs come down the page.
    std::vector<int> lastRow(std::size_t(marks.width), -2);
    std::vector<int> downRun(std::size_t(marks.width), 0);
    for (const InkRun& run : marks.runs) {
        for (int x = run.left + radius; x <= run.right - radius; ++x) {
            int& down = downRun[std::size_t(x)];
            down = lastRow[std::size_t(x)] == run.y - 1 ? down + 1 : 1;
            lastRow[std::size_t(x)] = run.y;
            if (down >= side)
                if (const std::int32_t label = marks.at(x, run.y - radius); label >= 0)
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
        for (const InkRun& run : marks.runs)
            for (int x = run.left; x <= run.right; ++x)
                visit(x, run.y, marks.marks[std::size_t(run.mark)]);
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
