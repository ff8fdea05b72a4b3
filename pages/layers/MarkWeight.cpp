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
std::vector<std::int32_t> neighbourhoods(InkMarks& dark, InkMarks& light, const std::vector<LayerRect>& photos,
                                         int width, int height)
{
    std::vector<std::int32_t> owner = std::move(dark.label);
    const auto darkCount = std::int32_t(dark.marks.size());
    for (std::size_t i = 0; i < owner.size(); ++i) {
        if (owner[i] >= 0 && !dark.marks[std::size_t(owner[i])].kept)
            owner[i] = -1;
        if (const std::int32_t l = light.label[i]; l >= 0 && light.marks[std::size_t(l)].kept)
            owner[i] = darkCount + l;
    }
    light.label = {};
    std::vector<std::pair<std::size_t, std::int32_t>> reached;
    for (int pass = 0; pass < markEdgeReach; ++pass) {
        reached.clear();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(x);
                if (owner[at] >= 0)
                    continue;
                std::int32_t near = -1;
                for (int dy = -1; dy <= 1 && near < 0; ++dy)
                    for (int dx = -1; dx <= 1 && near < 0; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx >= 0 && ny >= 0 && nx < width && ny < height)
                            near = owner[std::size_t(ny) * std::size_t(width) + std::size_t(nx)];
                    }
                if (near >= 0 && !inside(photos, x, y))
                    reached.emplace_back(at, near);
            }
        for (const auto& [at, mark] : reached)
            owner[at] = mark;
    }
    return owner;
}

}  // namespace

void weighMarksIntoMasks(PageLayers& layers, const Plane& brightness, const std::vector<LayerRect>& photos,
                         int reduction, InkMarks& dark, InkMarks& light, const std::vector<int>& maskOfMark)
{
    const int width = brightness.width;
    const std::vector<std::int32_t> owner = neighbourhoods(dark, light, photos, width, brightness.height);
    const std::size_t darkCount = dark.marks.size();
    const std::size_t markCount = darkCount + light.marks.size();
    // The neighbourhoods' pixels, mark by mark.
    std::vector<std::size_t> start(markCount + 1, 0);
    for (const std::int32_t mark : owner)
        if (mark >= 0)
            ++start[std::size_t(mark) + 1];
    for (std::size_t m = 0; m < markCount; ++m)
        start[m + 1] += start[m];
    std::vector<std::size_t> pixels(start.back());
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t at = 0; at < owner.size(); ++at)
        if (owner[at] >= 0)
            pixels[next[std::size_t(owner[at])]++] = at;

    const BackgroundLevel background(layers, reduction);
    auto aroundSum = [&](int x, int y) {
        int sum = 0;
        for (const auto& [dx, dy] : {std::pair {-1, 0}, {1, 0}, {0, -1}, {0, 1}})
            sum += brightness.at(std::clamp(x + dx, 0, width - 1), std::clamp(y + dy, 0, brightness.height - 1));
        return sum;
    };
    struct Candidate {
        std::size_t at;
        int order;   // its darkness and its four neighbours' mean: noise then frays no stroke's edge
        int weight;  // of the pixel drawn in the mask's colour
    };
    std::vector<Candidate> candidates;
    for (std::size_t m = 0; m < markCount; ++m) {
        const bool lightInk = m >= darkCount;
        const InkMark& mark = lightInk ? light.marks[m - darkCount] : dark.marks[m];
        if (!mark.kept || start[m] == start[m + 1])
            continue;
        TextMask& mask = layers.masks[std::size_t(maskOfMark[std::size_t(mark.colourGroup)])];
        const int sign = lightInk ? -1 : 1;
        const int level = levelOf(mask.colour);
        long wanted = 0;
        candidates.clear();
        for (std::size_t i = start[m]; i < start[m + 1]; ++i) {
            const int x = int(pixels[i] % std::size_t(width));
            const int y = int(pixels[i] / std::size_t(width));
            const int under = background.at(x, y);
            const int darkness = sign * (under - brightness.values[pixels[i]]);
            const int weight = sign * (under - level);
            wanted += darkness;
            if (darkness > 0 && weight > 0)
                candidates.push_back({pixels[i], darkness + sign * (4 * under - aroundSum(x, y)) / 4, weight});
        }
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& a, const Candidate& b) { return a.order > b.order; });
        long weighed = 0;
        for (const Candidate& pixel : candidates) {
            // To the nearest pixel: half a pixel's weight over is nearer than under.
            if (2 * (weighed + pixel.weight) > 2 * wanted + pixel.weight)
                break;
            weighed += pixel.weight;
            const int mx = int(pixel.at % std::size_t(width)) - mask.area.x;
            const int my = int(pixel.at / std::size_t(width)) - mask.area.y;
            mask.bits[std::size_t(my) * mask.bytesPerRow() + std::size_t(mx) / 8] |= std::uint8_t(0x80 >> (mx % 8));
        }
    }
}
