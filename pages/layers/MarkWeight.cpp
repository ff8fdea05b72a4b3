#include "pages/layers/MarkWeight.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

int levelOf(LayerColour colour)
{
    return (77 * colour.red + 150 * colour.green + 29 * colour.blue + 128) >> 8;
}

// The background's brightness where it is drawn under a pixel.
class BackgroundLevel {
public:
    BackgroundLevel(const PageLayers& layers, int reduction)
        : image_(layers.background), flat_(layers.flatBackground), paper_(levelOf(layers.paper)), reduction_(reduction)
    {
    }
    int at(int x, int y) const
    {
        if (flat_)
            return paper_;
        const int bx = std::min(image_.width - 1, x / reduction_);
        const int by = std::min(image_.height - 1, y / reduction_);
        const std::uint8_t* p = &image_.samples[(std::size_t(by) * std::size_t(image_.width) + std::size_t(bx))
                                                * std::size_t(image_.channels)];
        return image_.channels == 1 ? p[0] : levelOf({p[0], p[1], p[2]});
    }

private:
    const LayerImage& image_;
    bool flat_;
    int paper_;
    int reduction_;
};

bool inside(const std::vector<LayerRect>& photos, int x, int y)
{
    for (const LayerRect& photo : photos)
        if (x >= photo.x && y >= photo.y && x < photo.x + photo.width && y < photo.y + photo.height)
            return true;
    return false;
}

// Each kept mark's pixels and those next to them, to markEdgeReach: dark marks
// by their index, light ones after them.
PageBuffer<std::int32_t> neighbourhoods(InkMarks& dark, InkMarks& light, const std::vector<LayerRect>& photos,
                                         int width, int height)
{
    PageBuffer<std::int32_t> owner = std::move(*dark.label);
    dark.label.reset();
    light.label.reset();
    // The kept marks' runs of both inks in the order they come down the
    // page (dark and light ink never share a pixel): the first ring. A mark
    // not kept gives its pixels up.
    std::vector<std::size_t> ring, next;
    auto settle = [&](const InkRun& run, const InkMarks& ink) {
        const std::size_t first = std::size_t(run.y) * std::size_t(width) + std::size_t(run.left);
        const auto length = std::size_t(run.right - run.left + 1);
        if (!ink.marks[std::size_t(run.mark)].kept) {
            std::fill_n(&owner[first], length, -1);
            return;
        }
        for (std::size_t at = first; at < first + length; ++at) {
            owner[at] = ink.firstLabel + run.mark;
            ring.push_back(at);
        }
    };
    auto darkRun = dark.runs.begin();
    auto lightRun = light.runs.begin();
    while (darkRun != dark.runs.end() || lightRun != light.runs.end()) {
        const bool darkFirst = lightRun == light.runs.end()
            || (darkRun != dark.runs.end()
                && std::pair(darkRun->y, darkRun->left) < std::pair(lightRun->y, lightRun->left));
        if (darkFirst)
            settle(*darkRun++, dark);
        else
            settle(*lightRun++, light);
    }
    // Grown from the marks' edges outwards, a ring at a time.
    for (int pass = 0; pass < markEdgeReach; ++pass) {
        next.clear();
        for (const std::size_t at : ring) {
            const int x = int(at % std::size_t(width)), y = int(at / std::size_t(width));
            for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny)
                for (int nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
                    const std::size_t near = std::size_t(ny) * std::size_t(width) + std::size_t(nx);
                    if (owner[near] < 0 && !inside(photos, nx, ny)) {
                        owner[near] = owner[at];
                        next.push_back(near);
                    }
                }
        }
        ring.swap(next);
    }
    return owner;
}

}  // namespace

void weighMarksIntoMasks(PageLayers& layers, const Plane& brightness, const std::vector<LayerRect>& photos,
                         int reduction, InkMarks& dark, InkMarks& light, const std::vector<int>& maskOfMark)
{
    const int width = brightness.width;
    const int height = brightness.height;
    const PageBuffer<std::int32_t> owner = neighbourhoods(dark, light, photos, width, height);
    const std::size_t darkCount = dark.marks.size();
    const std::size_t markCount = darkCount + light.marks.size();
    const BackgroundLevel background(layers, reduction);
    auto aroundSum = [&](int x, int y) {
        int sum = 0;
        for (const auto& [dx, dy] : {std::pair {-1, 0}, {1, 0}, {0, -1}, {0, 1}})
            sum += brightness.at(std::clamp(x + dx, 0, width - 1), std::clamp(y + dy, 0, height - 1));
        return sum;
    };
    struct Candidate {
        int x;
        int y;
        int order;   // its darkness and its four neighbours' mean: noise then frays no stroke's edge
        int weight;  // of the pixel drawn in the mask's colour
    };
    std::vector<Candidate> candidates, sorted;
    std::vector<std::size_t> starts;
    for (std::size_t m = 0; m < markCount; ++m) {
        const bool lightInk = m >= darkCount;
        const InkMark& mark = lightInk ? light.marks[m - darkCount] : dark.marks[m];
        if (!mark.kept)
            continue;
        TextMask& mask = layers.masks[std::size_t(maskOfMark[std::size_t(mark.colourGroup)])];
        const int sign = lightInk ? -1 : 1;
        const int level = levelOf(mask.colour);
        long wanted = 0;
        candidates.clear();
        // The mark's neighbourhood lies in its box grown by markEdgeReach.
        const int reach = markEdgeReach;
        for (int y = std::max(0, mark.top - reach); y <= std::min(height - 1, mark.bottom + reach); ++y)
            for (int x = std::max(0, mark.left - reach); x <= std::min(width - 1, mark.right + reach); ++x) {
                const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(x);
                if (owner[at] != std::int32_t(m))
                    continue;
                const int under = background.at(x, y);
                const int darkness = sign * (under - brightness.values[at]);
                const int weight = sign * (under - level);
                wanted += darkness;
                if (darkness > 0 && weight > 0)
                    candidates.push_back({x, y, darkness + sign * (4 * under - aroundSum(x, y)) / 4, weight});
            }
        // Darkest first, and down the page among equals: orders span a few
        // hundred levels, so they are counted into place.
        int highest = 0, lowest = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            highest = i == 0 ? candidates[i].order : std::max(highest, candidates[i].order);
            lowest = i == 0 ? candidates[i].order : std::min(lowest, candidates[i].order);
        }
        starts.assign(std::size_t(highest - lowest) + 2, 0);
        for (const Candidate& pixel : candidates)
            ++starts[std::size_t(highest - pixel.order) + 1];
        for (std::size_t i = 1; i < starts.size(); ++i)
            starts[i] += starts[i - 1];
        sorted.resize(candidates.size());
        for (const Candidate& pixel : candidates)
            sorted[starts[std::size_t(highest - pixel.order)]++] = pixel;
        long weighed = 0;
        for (const Candidate& pixel : sorted) {
            // To the nearest pixel: half a pixel's weight over is nearer than under.
            if (2 * (weighed + pixel.weight) > 2 * wanted + pixel.weight)
                break;
            weighed += pixel.weight;
            const int mx = pixel.x - mask.area.x;
            const int my = pixel.y - mask.area.y;
            mask.bits[std::size_t(my) * mask.bytesPerRow() + std::size_t(mx) / 8] |= std::uint8_t(0x80 >> (mx % 8));
        }
    }
}
