#include "pages/layers/LayerBackground.h"

#include "pages/layers/WideLoops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

// Pixels within this many levels of the background's median make it even.
constexpr int kEvenLevels = 8;
constexpr double kEvenShare = 0.995;

struct Level {
    int width = 0;
    int height = 0;
    int channels = 1;
    std::vector<double> sums;     // channels a pixel
    std::vector<double> weights;  // how many of the scan's pixels
};

Level coarser(const Level& fine)
{
    Level level;
    level.width = (fine.width + 1) / 2;
    level.height = (fine.height + 1) / 2;
    level.channels = fine.channels;
    level.sums.assign(std::size_t(level.width) * std::size_t(level.height) * std::size_t(fine.channels), 0);
    level.weights.assign(std::size_t(level.width) * std::size_t(level.height), 0);
    for (int y = 0; y < fine.height; ++y)
        for (int x = 0; x < fine.width; ++x) {
            const std::size_t from = std::size_t(y) * std::size_t(fine.width) + std::size_t(x);
            const std::size_t to = std::size_t(y / 2) * std::size_t(level.width) + std::size_t(x / 2);
            level.weights[to] += fine.weights[from];
            for (int c = 0; c < fine.channels; ++c)
                level.sums[to * std::size_t(fine.channels) + std::size_t(c)]
                    += fine.sums[from * std::size_t(fine.channels) + std::size_t(c)];
        }
    return level;
}

// Empty pixels take their parent's mean, from the coarsest level down.
void fillFromCoarser(Level& fine, const Level& coarse)
{
    for (int y = 0; y < fine.height; ++y)
        for (int x = 0; x < fine.width; ++x) {
            const std::size_t at = std::size_t(y) * std::size_t(fine.width) + std::size_t(x);
            if (fine.weights[at] > 0)
                continue;
            const std::size_t parent = std::size_t(y / 2) * std::size_t(coarse.width) + std::size_t(x / 2);
            const double weight = coarse.weights[parent];
            if (weight <= 0)
                continue;
            fine.weights[at] = 1;
            for (int c = 0; c < fine.channels; ++c)
                fine.sums[at * std::size_t(fine.channels) + std::size_t(c)]
                    = coarse.sums[parent * std::size_t(fine.channels) + std::size_t(c)] / weight;
        }
}

// One row's pixels that are background, summed into its band's pixels
// of `Reduction` columns each.
struct BandRow {
    const std::uint8_t* hole;
    const std::uint8_t* values;
    int width;
    std::uint32_t* weights;
    std::uint32_t* sums;
};

// Inlined, so that they are built for each of backgroundOf's processors.
template<int Channels, int Reduction>
[[gnu::always_inline]] inline void addGroups(const BandRow& row)
{
    auto add = [&row](int x, int bx) {
        const std::uint32_t kept = row.hole[x] ^ 1u;
        row.weights[bx] += kept;
        for (int c = 0; c < Channels; ++c)
            row.sums[bx * Channels + c] += kept * row.values[x * Channels + c];
    };
    // Whole groups with the reduction known: the compiler unrolls and
    // vectorises them; the last, shorter group goes a pixel at a time.
    const int groups = row.width / Reduction;
    for (int bx = 0; bx < groups; ++bx)
        for (int k = 0; k < Reduction; ++k)
            add(bx * Reduction + k, bx);
    for (int x = groups * Reduction; x < row.width; ++x)
        add(x, groups);
}

template<int Channels>
[[gnu::always_inline]] inline void addToBand(const BandRow& row, int reduction)
{
    static_assert(pagelayers::backgroundReduction == 3, "a band of each reduction up to the greatest");
    switch (reduction) {
    case 1: return addGroups<Channels, 1>(row);
    case 2: return addGroups<Channels, 2>(row);
    default: return addGroups<Channels, 3>(row);
    }
}

}  // namespace

KORVI_WIDE_LOOPS Plane grown(const Plane& map, int radius)
{
    const int width = map.width;
    const int height = map.height;
    // Across, then down: both as ORs of whole rows, which the compiler
    // turns into wide loads; a column-first walk would miss the cache on
    // every pixel.
    Plane across(width, height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = &map.values[std::size_t(y) * std::size_t(width)];
        std::uint8_t* out = &across.values[std::size_t(y) * std::size_t(width)];
        for (int d = -radius; d <= radius; ++d) {
            const int from = std::max(0, -d);
            const int to = std::min(width, width - d);
            for (int x = from; x < to; ++x)
                out[x] |= in[x + d];
        }
    }
    Plane result(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = &result.values[std::size_t(y) * std::size_t(width)];
        for (int from = std::max(0, y - radius); from <= std::min(height - 1, y + radius); ++from) {
            const std::uint8_t* in = &across.values[std::size_t(from) * std::size_t(width)];
            for (int x = 0; x < width; ++x)
                out[x] |= in[x];
        }
    }
    return result;
}

KORVI_WIDE_LOOPS LayerImage backgroundOf(const PixelRows& page, const Plane& brightness, const Plane& holes, int reduction, bool grey)
{
    const int channels = grey ? 1 : page.channels;
    std::vector<Level> levels(1);
    Level& base = levels[0];
    base.width = (page.width + reduction - 1) / reduction;
    base.height = (page.height + reduction - 1) / reduction;
    base.channels = channels;
    base.sums.assign(std::size_t(base.width) * std::size_t(base.height) * std::size_t(channels), 0);
    base.weights.assign(std::size_t(base.width) * std::size_t(base.height), 0);
    // A band of `reduction` rows summed in integers, then added to its row
    // of the base: every sum is of whole levels, so exact either way.
    std::vector<std::uint32_t> bandSums(std::size_t(base.width) * std::size_t(channels));
    std::vector<std::uint32_t> bandWeights(std::size_t(base.width));
    for (int band = 0; band < base.height; ++band) {
        std::fill(bandSums.begin(), bandSums.end(), 0);
        std::fill(bandWeights.begin(), bandWeights.end(), 0);
        for (int y = band * reduction; y < std::min(page.height, (band + 1) * reduction); ++y) {
            const std::uint8_t* hole = &holes.values[std::size_t(y) * std::size_t(page.width)];
            const std::uint8_t* values = channels == 1 ? &brightness.values[std::size_t(y) * std::size_t(page.width)]
                                                       : page.pixels + std::ptrdiff_t(y) * page.stride;
            const BandRow row {hole, values, page.width, bandWeights.data(), bandSums.data()};
            if (channels == 1)
                addToBand<1>(row, reduction);
            else
                addToBand<3>(row, reduction);
        }
        const std::size_t row = std::size_t(band) * std::size_t(base.width);
        for (std::size_t bx = 0; bx < std::size_t(base.width); ++bx) {
            base.weights[row + bx] = bandWeights[bx];
            for (std::size_t c = 0; c < std::size_t(channels); ++c)
                base.sums[(row + bx) * std::size_t(channels) + c] = bandSums[bx * std::size_t(channels) + c];
        }
    }
    while (levels.back().width > 1 || levels.back().height > 1)
        levels.push_back(coarser(levels.back()));
    for (std::size_t i = levels.size() - 1; i-- > 0;)
        fillFromCoarser(levels[i], levels[i + 1]);

    LayerImage image;
    image.area = {0, 0, page.width, page.height};
    image.width = levels[0].width;
    image.height = levels[0].height;
    image.channels = channels;
    image.samples.resize(levels[0].sums.size(), 255);
    const Level& filled = levels[0];
    for (std::size_t i = 0; i < filled.weights.size(); ++i) {
        if (filled.weights[i] <= 0)
            continue;  // a page all ink and pictures: white under them
        for (int c = 0; c < channels; ++c) {
            const std::size_t at = i * std::size_t(channels) + std::size_t(c);
            image.samples[at] = std::uint8_t(std::clamp(std::lround(filled.sums[at] / filled.weights[i]), 0L, 255L));
        }
    }
    return image;
}

bool evenColourOf(const LayerImage& background, LayerColour& colour)
{
    const int channels = background.channels;
    const std::size_t pixels = std::size_t(background.width) * std::size_t(background.height);
    if (pixels == 0)
        return false;
    std::array<std::uint8_t, 3> median {};
    for (int c = 0; c < channels; ++c) {
        std::array<std::size_t, 256> histogram {};
        for (std::size_t i = 0; i < pixels; ++i)
            ++histogram[background.samples[i * std::size_t(channels) + std::size_t(c)]];
        std::size_t seen = 0;
        int level = 0;
        while (level < 255 && (seen += histogram[std::size_t(level)]) <= pixels / 2)
            ++level;
        median[std::size_t(c)] = std::uint8_t(level);
    }
    std::size_t near = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        bool close = true;
        for (int c = 0; c < channels; ++c)
            close = close
                && std::abs(int(background.samples[i * std::size_t(channels) + std::size_t(c)]) - median[std::size_t(c)])
                    <= kEvenLevels;
        near += close;
    }
    if (double(near) < kEvenShare * double(pixels))
        return false;
    colour = channels == 1 ? LayerColour {median[0], median[0], median[0]} : LayerColour {median[0], median[1], median[2]};
    return true;
}
