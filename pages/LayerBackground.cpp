#include "pages/LayerBackground.h"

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

}  // namespace

Plane grown(const Plane& map, int radius)
{
    Plane across(map.width, map.height);
    for (int y = 0; y < map.height; ++y) {
        int last = -radius - 1;
        for (int x = 0; x < map.width + radius; ++x) {
            if (x < map.width && map.at(x, y))
                last = x;
            const int at = x - radius;
            if (at >= 0 && at < map.width && (x - last) <= 2 * radius && last >= at - radius)
                across.at(at, y) = 1;
        }
    }
    Plane result(map.width, map.height);
    for (int x = 0; x < map.width; ++x) {
        int last = -radius - 1;
        for (int y = 0; y < map.height + radius; ++y) {
            if (y < map.height && across.at(x, y))
                last = y;
            const int at = y - radius;
            if (at >= 0 && at < map.height && (y - last) <= 2 * radius && last >= at - radius)
                result.at(x, at) = 1;
        }
    }
    return result;
}

LayerImage backgroundOf(const PixelRows& page, const Plane& holes, int reduction, bool grey)
{
    const int channels = grey ? 1 : page.channels;
    std::vector<Level> levels(1);
    Level& base = levels[0];
    base.width = (page.width + reduction - 1) / reduction;
    base.height = (page.height + reduction - 1) / reduction;
    base.channels = channels;
    base.sums.assign(std::size_t(base.width) * std::size_t(base.height) * std::size_t(channels), 0);
    base.weights.assign(std::size_t(base.width) * std::size_t(base.height), 0);
    for (int y = 0; y < page.height; ++y) {
        const std::uint8_t* pixel = page.pixels + std::ptrdiff_t(y) * page.stride;
        for (int x = 0; x < page.width; ++x, pixel += page.channels) {
            if (holes.at(x, y))
                continue;
            const std::size_t at = std::size_t(y / reduction) * std::size_t(base.width) + std::size_t(x / reduction);
            base.weights[at] += 1;
            if (channels == 1 && page.channels == 3)
                base.sums[at] += (77 * pixel[0] + 150 * pixel[1] + 29 * pixel[2] + 128) >> 8;
            else
                for (int c = 0; c < channels; ++c)
                    base.sums[at * std::size_t(channels) + std::size_t(c)] += pixel[c];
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
