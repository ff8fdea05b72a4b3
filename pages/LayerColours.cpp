#include "pages/LayerColours.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

double linear(std::uint8_t value)
{
    const double v = value / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double labCurve(double t)
{
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16) / 116;
}

double distance(const LabColour& a, const LabColour& b)
{
    return std::hypot(a.lightness - b.lightness, a.a - b.a, a.b - b.b);
}

struct Group {
    double weight = 0;
    double sum[3] {};
    LabColour lab;

    LayerColour colour() const
    {
        auto channel = [&](int c) { return std::uint8_t(std::clamp(std::lround(sum[c] / weight), 0L, 255L)); };
        return {channel(0), channel(1), channel(2)};
    }
    void add(const ColouredMark& mark)
    {
        const double w = double(mark.area);
        weight += w;
        sum[0] += w * mark.colour.red;
        sum[1] += w * mark.colour.green;
        sum[2] += w * mark.colour.blue;
        lab = labOf(colour());
    }
};

}  // namespace

LabColour labOf(LayerColour colour)
{
    const double r = linear(colour.red);
    const double g = linear(colour.green);
    const double b = linear(colour.blue);
    // D65 white.
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const double fx = labCurve(x);
    const double fy = labCurve(y);
    const double fz = labCurve(z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double colourDifference(LayerColour a, LayerColour b)
{
    return distance(labOf(a), labOf(b));
}

std::vector<LayerColour> groupMarkColours(std::vector<ColouredMark>& marks, long largeMarkArea)
{
    std::vector<std::size_t> order(marks.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return marks[a].area > marks[b].area; });
    std::vector<Group> groups;
    auto nearest = [&](const LabColour& lab) {
        int best = -1;
        double bestDistance = 0;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const double d = distance(lab, groups[g].lab);
            if (best < 0 || d < bestDistance) {
                best = int(g);
                bestDistance = d;
            }
        }
        return std::pair {best, bestDistance};
    };
    // Colours are settled on the large marks first, so the small ones join
    // colours that no longer move.
    for (const bool large : {true, false})
        for (const std::size_t i : order) {
            ColouredMark& mark = marks[i];
            if ((mark.area >= largeMarkArea) != large)
                continue;
            const LabColour lab = labOf(mark.colour);
            auto [group, d] = nearest(lab);
            const bool startsOne = group < 0
                || (large && d > pagelayers::sameColourDeltaE && int(groups.size()) < pagelayers::maximumColours);
            if (startsOne) {
                groups.emplace_back();
                group = int(groups.size()) - 1;
            }
            mark.group = group;
            if (large || startsOne)
                groups[std::size_t(group)].add(mark);
        }
    std::vector<LayerColour> colours;
    for (const Group& group : groups)
        colours.push_back(group.colour());
    return colours;
}
