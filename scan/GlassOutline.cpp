#include "scan/GlassOutline.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace glass {

namespace {

struct Point {
    double x, y;
};

// The outermost pixels of the item seen from each side of the region: for
// every column its first from the top and from the bottom, for every row its
// first from the left and from the right. A pixel counts when it and the
// next one inwards both differ from the lid around the region (its light
// falls off towards the bed's edges), on the preview smoothed over three by
// three pixels so that noise alone seldom does.
struct Rim {
    std::vector<Point> topAndBottom, leftAndRight;
};

int lidAround(const Preview& image, const Box& region)
{
    std::vector<int> frame;
    for (int x = region.left; x <= region.right; ++x)
        frame.insert(frame.end(), {image.at(x, region.top), image.at(x, region.bottom)});
    for (int y = region.top; y <= region.bottom; ++y)
        frame.insert(frame.end(), {image.at(region.left, y), image.at(region.right, y)});
    const auto middle = frame.begin() + static_cast<std::ptrdiff_t>(frame.size() / 2);
    std::nth_element(frame.begin(), middle, frame.end());
    return *middle;
}

Rim rimOf(const Preview& image, const Box& region, int bedLid, double noise)
{
    const int w = region.width(), h = region.height();
    std::vector<char> differs(static_cast<std::size_t>(w) * h, 0);
    // The region's frame is mostly lid; where an item fills it, the bed's.
    const int framed = lidAround(image, region);
    const int lid = std::abs(framed - bedLid) <= 8 ? framed : bedLid;
    const double limit = std::max(6.0, 2 * noise);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum = 0, count = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int ix = region.left + x + dx, iy = region.top + y + dy;
                    if (ix >= 0 && iy >= 0 && ix < image.width() && iy < image.height()) {
                        sum += image.at(ix, iy);
                        ++count;
                    }
                }
            differs[static_cast<std::size_t>(y) * w + x] = std::abs(static_cast<double>(sum) / count - lid) > limit;
        }
    const auto at = [&](int x, int y) { return differs[static_cast<std::size_t>(y) * w + x] != 0; };
    Rim rim;
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y + 1 < h; ++y)
            if (at(x, y) && at(x, y + 1)) {
                rim.topAndBottom.push_back({region.left + x + 0.5, region.top + y + 0.0});
                break;
            }
        for (int y = h - 1; y > 0; --y)
            if (at(x, y) && at(x, y - 1)) {
                rim.topAndBottom.push_back({region.left + x + 0.5, region.top + y + 1.0});
                break;
            }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x + 1 < w; ++x)
            if (at(x, y) && at(x + 1, y)) {
                rim.leftAndRight.push_back({region.left + x + 0.0, region.top + y + 0.5});
                break;
            }
        for (int x = w - 1; x > 0; --x)
            if (at(x, y) && at(x - 1, y)) {
                rim.leftAndRight.push_back({region.left + x + 1.0, region.top + y + 0.5});
                break;
            }
    }
    return rim;
}

// How well the rim lines up into sides at this angle: points of one side
// fall into one bin when projected across it.
double alignment(const Rim& rim, double degrees, double span)
{
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    std::vector<double> bins(static_cast<std::size_t>(2 * span) + 4, 0);
    double score = 0;
    const auto add = [&](const std::vector<Point>& points, double nx, double ny) {
        std::fill(bins.begin(), bins.end(), 0);
        for (const Point& p : points) {
            const double t = std::clamp(p.x * nx + p.y * ny + span, 0.0, 2 * span);
            const auto i = static_cast<std::size_t>(t);
            const double f = t - static_cast<double>(i);
            bins[i] += 1 - f;
            bins[i + 1] += f;
        }
        for (double b : bins)
            score += b * b;
    };
    add(rim.topAndBottom, -s, c);
    add(rim.leftAndRight, c, s);
    return score;
}

double bestAngle(const Rim& rim, double span)
{
    double best = 0, bestScore = -1;
    for (double d = -maxDegrees - 5; d <= maxDegrees + 5; d += 0.5) {
        const double score = alignment(rim, d, span);
        if (score > bestScore) {
            bestScore = score;
            best = d;
        }
    }
    const double coarse = best;
    for (double d = coarse - 0.5; d <= coarse + 0.5; d += 0.05) {
        const double score = alignment(rim, d, span);
        if (score > bestScore) {
            bestScore = score;
            best = d;
        }
    }
    return best;
}

// The value a rim's points reach across their side: a low (or high)
// percentile, so that a stray pixel does not widen the item.
double extent(const std::vector<Point>& points, double nx, double ny, bool low)
{
    std::vector<double> t;
    t.reserve(points.size());
    for (const Point& p : points)
        t.push_back(p.x * nx + p.y * ny);
    if (t.empty())
        return 0;
    const std::size_t k = std::min(t.size() - 1, t.size() / 100);
    const auto at = t.begin() + static_cast<std::ptrdiff_t>(low ? k : t.size() - 1 - k);
    std::nth_element(t.begin(), at, t.end());
    return *at;
}

double sample(const Preview& image, double x, double y)
{
    const int x0 = static_cast<int>(std::floor(x - 0.5)), y0 = static_cast<int>(std::floor(y - 0.5));
    const double fx = x - 0.5 - x0, fy = y - 0.5 - y0;
    const auto at = [&](int px, int py) {
        return image.at(std::clamp(px, 0, image.width() - 1), std::clamp(py, 0, image.height() - 1));
    };
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) + (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

// How far inwards of the rim a side's edge lies: the outermost sharp step of
// the level across the side, averaged along its middle. 0 where no step
// stands out (a sheet of the lid's white, whose side casts no shadow).
double edgeInwards(const Preview& image, Point middle, Point along, Point inwards, double length, double pxPerMm,
                   double noise)
{
    const double from = -1.0 * pxPerMm, to = 2.5 * pxPerMm, step = 0.5;
    std::vector<double> level;
    for (double d = from; d <= to + 1e-9; d += step) {
        double sum = 0;
        int count = 0;
        for (double l = -0.3 * length; l <= 0.3 * length; l += 1) {
            const double x = middle.x + along.x * l + inwards.x * d, y = middle.y + along.y * l + inwards.y * d;
            if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
                return 0;
            sum += sample(image, x, y);
            ++count;
        }
        level.push_back(count ? sum / count : 0);
    }
    // Steps over one pixel, darker inwards negative.
    const std::size_t span = static_cast<std::size_t>(std::lround(1 / step));
    double strongest = 0;
    std::vector<double> steps(level.size(), 0);
    for (std::size_t i = span; i < level.size(); ++i) {
        steps[i] = level[i] - level[i - span];
        strongest = std::max(strongest, std::abs(steps[i]));
    }
    if (strongest < std::max(6.0, 2 * noise))
        return 0;
    const auto at = [&](std::size_t i) { return from + (static_cast<double>(i) - span / 2.0) * step; };
    std::size_t first = span;
    while (first < level.size() && std::abs(steps[first]) < 0.6 * strongest)
        ++first;
    if (first == level.size() || steps[first] > 0)
        return first == level.size() ? 0 : at(first);
    // Darker inwards: a shadow, the item's own dark edge, or both. Where the
    // fall ends and the level rises again, the item is lighter than the
    // shadow and begins at its darkest; else it begins at the steepest fall.
    std::size_t end = first, steepest = first;
    while (end + 1 < level.size() && level[end + 1] <= level[end] + 0.5) {
        ++end;
        if (steps[end] < steps[steepest])
            steepest = end;
    }
    const double rise = *std::max_element(level.begin() + static_cast<std::ptrdiff_t>(end),
                                          level.begin() + static_cast<std::ptrdiff_t>(std::min(level.size(), end + 3 * span))) -
                        level[end];
    if (rise >= std::max(6.0, 2 * noise))
        return from + static_cast<double>(end) * step;
    return at(steepest);
}

}

Outline measureOutline(const Preview& image, const Box& box, int lid, double noise, double pxPerMm)
{
    Outline plain{(box.left + box.right + 1) / 2.0, (box.top + box.bottom + 1) / 2.0, static_cast<double>(box.width()),
                  static_cast<double>(box.height()), 0};
    const int margin = static_cast<int>(std::ceil(1.5 * pxPerMm));
    const Box region{std::max(0, box.left - margin), std::max(0, box.top - margin),
                     std::min(image.width() - 1, box.right + margin), std::min(image.height() - 1, box.bottom + margin)};
    const Rim rim = rimOf(image, region, lid, noise);
    if (rim.topAndBottom.size() < 8 || rim.leftAndRight.size() < 8)
        return plain;
    const double span = std::hypot(image.width(), image.height());
    const double degrees = bestAngle(rim, span);
    if (std::abs(degrees) > maxDegrees)
        return plain;
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    // Across the top and bottom sides (n), and across the left and right (m).
    double top = extent(rim.topAndBottom, -s, c, true), bottom = extent(rim.topAndBottom, -s, c, false);
    double left = extent(rim.leftAndRight, c, s, true), right = extent(rim.leftAndRight, c, s, false);
    const auto at = [&](double m, double n) { return Point{c * m - s * n, s * m + c * n}; };
    const double midM = (left + right) / 2, midN = (top + bottom) / 2;
    const double width = right - left, height = bottom - top;
    top += edgeInwards(image, at(midM, top), {c, s}, {-s, c}, width, pxPerMm, noise);
    bottom -= edgeInwards(image, at(midM, bottom), {c, s}, {s, -c}, width, pxPerMm, noise);
    left += edgeInwards(image, at(left, midN), {-s, c}, {c, s}, height, pxPerMm, noise);
    right -= edgeInwards(image, at(right, midN), {-s, c}, {-c, -s}, height, pxPerMm, noise);
    if (right - left < 1 || bottom - top < 1)
        return plain;
    const Point centre = at((left + right) / 2, (top + bottom) / 2);
    return {centre.x, centre.y, right - left, bottom - top, degrees};
}

Box enclosingBox(const Outline& o, int imageWidth, int imageHeight)
{
    const double a = o.degrees * M_PI / 180, c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
    const double halfW = (o.width * c + o.height * s) / 2, halfH = (o.width * s + o.height * c) / 2;
    return {std::max(0, static_cast<int>(std::lround(o.centreX - halfW))),
            std::max(0, static_cast<int>(std::lround(o.centreY - halfH))),
            std::min(imageWidth - 1, static_cast<int>(std::lround(o.centreX + halfW)) - 1),
            std::min(imageHeight - 1, static_cast<int>(std::lround(o.centreY + halfH)) - 1)};
}

}
