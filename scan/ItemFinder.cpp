#include "scan/ItemFinder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// Below these a difference from the lid is taken for the lid's own unevenness
// (its light falls off towards the bed's edges by a few levels), not for
// something lying on it.
constexpr double minCellContrast = 6;
constexpr double minPixelContrast = 14;
constexpr double minLineContrast = 4;
// How much darker than the paper just inside it a sheet's edge shadow is.
constexpr double shadowDip = 8;
// Scraps smaller than this on either side are dust, hairs or lid marks.
constexpr double minItemSideMm = 8;
// Gaps up to this are inside one item (lines of print, a card's picture).
constexpr int joinCells = 1;
// More pieces than a person lays on a glass: texture or noise, not items.
constexpr std::size_t maxItems = 16;
// A thin strip along an edge is the bed's frame, not an item.
constexpr double edgeStripMm = 3;
// Things that together take this much of the bed in both directions leave
// no lid to go by.
constexpr double coveringFraction = 0.92;

struct Box {
    int left, top, right, bottom;  // inclusive
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    bool near(const Box& o, int gap) const
    {
        return left <= o.right + gap && o.left <= right + gap && top <= o.bottom + gap && o.top <= bottom + gap;
    }
    void join(const Box& o)
    {
        left = std::min(left, o.left);
        top = std::min(top, o.top);
        right = std::max(right, o.right);
        bottom = std::max(bottom, o.bottom);
    }
};

// The preview as one level a pixel: the darkest channel, since a coloured
// thing stands out from a white lid however light it is.
class Preview {
public:
    explicit Preview(const PreviewPixels& p) : width_(p.width), height_(p.height)
    {
        levels_.resize(static_cast<std::size_t>(width_) * height_);
        std::uint8_t* out = levels_.data();
        for (int y = 0; y < height_; ++y) {
            const std::uint8_t* row = p.data + static_cast<std::ptrdiff_t>(y) * p.bytesPerLine;
            if (p.channels == 1) {
                std::copy(row, row + width_, out);
            } else {
                for (int x = 0; x < width_; ++x, row += 3)
                    out[x] = std::min({row[0], row[1], row[2]});
            }
            out += width_;
        }
    }

    int at(int x, int y) const { return levels_[static_cast<std::size_t>(y) * width_ + x]; }
    const std::uint8_t* row(int y) const { return levels_.data() + static_cast<std::size_t>(y) * width_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_, height_;
    std::vector<std::uint8_t> levels_;
};

// The median of a histogram's values.
int histogramMedian(const std::array<long, 256>& histogram)
{
    long total = 0;
    for (long n : histogram)
        total += n;
    long seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (seen * 2 >= total)
            return v;
    }
    return 255;
}

// Noise of single pixels, from the differences of neighbours: robust to the
// few that cross an edge.
double pixelNoise(const Preview& image)
{
    std::array<long, 256> differences{};
    for (int y = 0; y < image.height(); y += 2) {
        const std::uint8_t* row = image.row(y);
        for (int x = 1; x < image.width(); ++x)
            ++differences[std::abs(row[x] - row[x - 1])];
    }
    // For normal noise the median absolute difference of two pixels is
    // 0.954 of its standard deviation (0.6745 · √2).
    return std::max(0.5, histogramMedian(differences) / 0.954);
}

struct Cells {
    int columns = 0, rows = 0;
    int cellWidth = 1, cellHeight = 1;
    std::vector<double> mean;
    std::vector<int> darkest, lightest;
};

Cells measureCells(const Preview& image, int cellWidth, int cellHeight)
{
    Cells cells;
    cells.cellWidth = cellWidth;
    cells.cellHeight = cellHeight;
    cells.columns = (image.width() + cellWidth - 1) / cellWidth;
    cells.rows = (image.height() + cellHeight - 1) / cellHeight;
    const std::size_t count = static_cast<std::size_t>(cells.columns) * cells.rows;
    std::vector<long> sums(count, 0), pixels(count, 0);
    cells.darkest.assign(count, 255);
    cells.lightest.assign(count, 0);
    for (int y = 0; y < image.height(); ++y) {
        const std::size_t first = static_cast<std::size_t>(y / cellHeight) * cells.columns;
        const std::uint8_t* row = image.row(y);
        for (int x0 = 0, column = 0; x0 < image.width(); x0 += cellWidth, ++column) {
            const std::size_t i = first + column;
            const int end = std::min(image.width(), x0 + cellWidth);
            long sum = 0;
            int darkest = cells.darkest[i], lightest = cells.lightest[i];
            for (int x = x0; x < end; ++x) {
                const int v = row[x];
                sum += v;
                darkest = std::min(darkest, v);
                lightest = std::max(lightest, v);
            }
            sums[i] += sum;
            pixels[i] += end - x0;
            cells.darkest[i] = darkest;
            cells.lightest[i] = lightest;
        }
    }
    cells.mean.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        cells.mean[i] = static_cast<double>(sums[i]) / std::max(1L, pixels[i]);
    return cells;
}

// The lid's level: the most common cell level, the histogram smoothed a
// little so that noise does not split its peak.
int lidLevel(const Cells& cells)
{
    std::array<long, 256> histogram{};
    for (double m : cells.mean)
        ++histogram[static_cast<int>(std::lround(m))];
    int best = 255;
    long bestCount = -1;
    for (int v = 0; v < 256; ++v) {
        long n = 0;
        for (int d = -2; d <= 2; ++d)
            if (v + d >= 0 && v + d < 256)
                n += histogram[v + d];
        if (n > bestCount) {
            bestCount = n;
            best = v;
        }
    }
    return best;
}

// How far cells of bare lid stray from its level.
double cellNoise(const Cells& cells, int lid)
{
    std::array<long, 256> deviations{};
    for (double m : cells.mean) {
        const int d = static_cast<int>(std::lround(std::abs(m - lid)));
        if (d <= 24)
            ++deviations[d];
    }
    return std::max(0.5, histogramMedian(deviations) * 1.4826);
}

// How far neighbouring cells of bare lid differ: the lid's slow unevenness
// left out.
double neighbourNoise(const Cells& cells)
{
    std::array<long, 256> differences{};
    for (int y = 0; y < cells.rows; ++y)
        for (int x = 1; x < cells.columns; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * cells.columns + x;
            // In quarter levels: a cell's mean is finer than a pixel's.
            ++differences[std::min(255L, std::lround(4 * std::abs(cells.mean[i] - cells.mean[i - 1])))];
        }
    return std::max(0.25, histogramMedian(differences) / 4 / 0.954);
}

// A thin line darker than the cells two away on both sides, across or
// along: the shadow of a sheet's edge, wherever the lid's light stands.
bool inDip(const Cells& cells, int x, int y, double limit)
{
    const auto at = [&](int cx, int cy) { return cells.mean[static_cast<std::size_t>(cy) * cells.columns + cx]; };
    const double here = at(x, y);
    return (y >= 2 && y + 2 < cells.rows && here < std::min(at(x, y - 2), at(x, y + 2)) - limit) ||
           (x >= 2 && x + 2 < cells.columns && here < std::min(at(x - 2, y), at(x + 2, y)) - limit);
}

// The level around a cell: the brightest of the cells two away. Where the
// lid's light is weaker, towards the bed's edges, so is this.
double around(const Cells& cells, int x, int y)
{
    double level = 0;
    for (const auto& [dx, dy] : {std::pair{-2, 0}, std::pair{2, 0}, std::pair{0, -2}, std::pair{0, 2}}) {
        const int cx = x + dx, cy = y + dy;
        if (cx >= 0 && cy >= 0 && cx < cells.columns && cy < cells.rows)
            level = std::max(level, cells.mean[static_cast<std::size_t>(cy) * cells.columns + cx]);
    }
    return level;
}

// Groups of marked cells, each grown by joinCells so that what lies closer
// than that is one group; the box is that of the marked cells alone.
std::vector<Box> groups(const std::vector<char>& marked, int columns, int rows)
{
    std::vector<char> grown(marked.size(), 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            if (!marked[static_cast<std::size_t>(y) * columns + x])
                continue;
            for (int dy = -joinCells; dy <= joinCells; ++dy)
                for (int dx = -joinCells; dx <= joinCells; ++dx) {
                    const int gx = x + dx, gy = y + dy;
                    if (gx >= 0 && gy >= 0 && gx < columns && gy < rows)
                        grown[static_cast<std::size_t>(gy) * columns + gx] = 1;
                }
        }
    std::vector<Box> boxes;
    std::vector<int> stack;
    for (int start = 0; start < columns * rows; ++start) {
        if (grown[start] != 1)
            continue;
        Box box{columns, rows, -1, -1};
        grown[start] = 2;
        stack.assign(1, start);
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int x = i % columns, y = i / columns;
            if (marked[i])
                box.join(Box{x, y, x, y});
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= columns || ny >= rows)
                        continue;
                    const int n = ny * columns + nx;
                    if (grown[n] == 1) {
                        grown[n] = 2;
                        stack.push_back(n);
                    }
                }
        }
        if (box.right >= 0)
            boxes.push_back(box);
    }
    return boxes;
}

// Boxes that overlap are one item: print inside a sheet whose edge showed.
std::vector<Box> joinOverlapping(std::vector<Box> boxes)
{
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < boxes.size() && !joined; ++i)
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                if (boxes[i].near(boxes[j], 0)) {
                    boxes[i].join(boxes[j]);
                    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
                    joined = true;
                    break;
                }
    }
    return boxes;
}

// The box's edges moved from whole cells to pixels: the outermost line of
// pixels, within a cell of the cell edge, that differs from the lid on
// average along the box, or holds one pixel that surely does (the corner of
// an item lying at an angle).
Box refine(const Preview& image, const Cells& cells, const Box& cellBox, int lid, double noise)
{
    const int cw = cells.cellWidth, ch = cells.cellHeight;
    Box px{cellBox.left * cw, cellBox.top * ch, std::min(image.width(), (cellBox.right + 1) * cw) - 1,
           std::min(image.height(), (cellBox.bottom + 1) * ch) - 1};
    const double pixelLimit = std::max(minPixelContrast, 6 * noise);
    const auto differs = [&](int x0, int y0, int dx, int dy, int length) {
        double sum = 0;
        for (int k = 0; k < length; ++k) {
            const int d = image.at(x0 + k * dx, y0 + k * dy) - lid;
            if (std::abs(d) > pixelLimit)
                return true;
            sum += d;
        }
        const double lineLimit = std::max(minLineContrast, 4 * noise / std::sqrt(static_cast<double>(length)));
        return std::abs(sum / length) > lineLimit;
    };
    Box found = px;
    const auto mean = [&](int x0, int y0, int dx, int dy, int length) {
        double sum = 0;
        for (int k = 0; k < length; ++k)
            sum += image.at(x0 + k * dx, y0 + k * dy);
        return sum / length;
    };
    // The shadow a sheet's edge casts lies outside the sheet: a line darker
    // than the one a little further in is passed over, up to a millimetre.
    const auto pastShadow = [&](int edge, int inward, int limit, bool column) {
        const int length = column ? px.height() : found.width();
        const auto line = [&](int at) {
            return column ? mean(at, px.top, 0, 1, length) : mean(found.left, at, 1, 0, length);
        };
        for (int step = 0; step < std::max(1, column ? cw : ch); ++step) {
            const int inner = edge + 2 * inward;
            if ((inward > 0 ? inner > limit : inner < limit) || line(edge) > lid - shadowDip ||
                line(edge) > line(inner) - shadowDip)
                break;
            edge += inward;
        }
        return edge;
    };
    const Box outer{std::max(0, px.left - cw), std::max(0, px.top - ch), std::min(image.width() - 1, px.right + cw),
                    std::min(image.height() - 1, px.bottom + ch)};
    for (int x = outer.left; x <= px.left + cw && x <= px.right; ++x)
        if (differs(x, px.top, 0, 1, px.height())) {
            found.left = pastShadow(x, 1, px.right, true);
            break;
        }
    for (int x = outer.right; x >= px.right - cw && x >= found.left; --x)
        if (differs(x, px.top, 0, 1, px.height())) {
            found.right = pastShadow(x, -1, found.left, true);
            break;
        }
    for (int y = outer.top; y <= px.top + ch && y <= px.bottom; ++y)
        if (differs(found.left, y, 1, 0, found.width())) {
            found.top = pastShadow(y, 1, px.bottom, false);
            break;
        }
    for (int y = outer.bottom; y >= px.bottom - ch && y >= found.top; --y)
        if (differs(found.left, y, 1, 0, found.width())) {
            found.bottom = pastShadow(y, -1, found.top, false);
            break;
        }
    return found;
}

// A sheet of the lid's own white shows only by the shadows of its top and
// bottom edges, which lie across the lamp's travel: two thin lines of about
// the same extent, one above the other, are the edges of one sheet.
std::vector<Box> pairEdges(std::vector<Box> boxes, int thinCells, int slackCells, int longCells)
{
    const auto isEdge = [&](const Box& b) { return b.height() <= thinCells && b.width() >= longCells; };
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (!isEdge(boxes[i]))
            continue;
        std::size_t partner = boxes.size();
        for (std::size_t j = 0; j < boxes.size(); ++j) {
            const Box& b = boxes[j];
            if (j == i || !isEdge(b) || b.top <= boxes[i].bottom || std::abs(b.left - boxes[i].left) > slackCells ||
                std::abs(b.right - boxes[i].right) > slackCells)
                continue;
            if (partner == boxes.size() || b.top < boxes[partner].top)
                partner = j;
        }
        if (partner == boxes.size())
            continue;
        boxes[i].join(boxes[partner]);
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(partner));
        return pairEdges(joinOverlapping(std::move(boxes)), thinCells, slackCells, longCells);
    }
    return boxes;
}

// Rows first: items whose heights overlap by half the smaller one share a
// row, read left to right.
void readingOrder(std::vector<GlassItem>& items)
{
    std::sort(items.begin(), items.end(), [](const GlassItem& a, const GlassItem& b) { return a.box.top < b.box.top; });
    for (std::size_t start = 0; start < items.size();) {
        const BedArea& first = items[start].box;
        std::size_t end = start + 1;
        while (end < items.size()) {
            const BedArea& next = items[end].box;
            const double overlap = std::min(first.bottom, next.bottom) - std::max(first.top, next.top);
            if (overlap < 0.5 * std::min(first.bottom - first.top, next.bottom - next.top))
                break;
            ++end;
        }
        std::sort(items.begin() + static_cast<std::ptrdiff_t>(start), items.begin() + static_cast<std::ptrdiff_t>(end),
                  [](const GlassItem& a, const GlassItem& b) { return a.box.left < b.box.left; });
        start = end;
    }
}

}

GlassFinding findGlassItems(const PreviewPixels& preview, BedSize bedMm)
{
    GlassFinding finding;
    if (!preview.data || preview.width < 8 || preview.height < 8 || bedMm.width <= 0 || bedMm.height <= 0 ||
        (preview.channels != 1 && preview.channels != 3) || preview.bytesPerLine < preview.width * preview.channels) {
        finding.verdict = GlassVerdict::Unsure;
        return finding;
    }
    const Preview image(preview);
    const double pxPerMmX = image.width() / bedMm.width;
    const double pxPerMmY = image.height() / bedMm.height;
    const Cells cells =
        measureCells(image, std::max(1, static_cast<int>(std::lround(pxPerMmX))),
                     std::max(1, static_cast<int>(std::lround(pxPerMmY))));
    const int lid = lidLevel(cells);
    const double noise = pixelNoise(image);
    const double cellLimit = std::max(minCellContrast, 5 * cellNoise(cells, lid));
    const double pixelLimit = std::max(minPixelContrast, 6 * noise);

    std::vector<char> marked(cells.mean.size(), 0);
    // A dark pixel is measured from the level around its cell, not the
    // lid's: in a corner where the lid's light is weaker, noise alone would
    // otherwise stand out.
    const double dipLimit = std::max(minCellContrast, 5 * neighbourNoise(cells));
    for (std::size_t i = 0; i < marked.size(); ++i) {
        const int x = static_cast<int>(i % cells.columns), y = static_cast<int>(i / cells.columns);
        marked[i] = std::abs(cells.mean[i] - lid) > cellLimit ||
                    cells.darkest[i] < std::min<double>(lid, around(cells, x, y)) - pixelLimit ||
                    cells.lightest[i] > std::max<double>(lid, cells.mean[i]) + pixelLimit ||
                    inDip(cells, x, y, dipLimit);
    }

    const double cellMmX = cells.cellWidth / pxPerMmX, cellMmY = cells.cellHeight / pxPerMmY;
    const auto cellsOf = [&](double mm) { return std::max(1, static_cast<int>(std::lround(mm / cellMmY))); };
    std::vector<Box> pieces;
    for (const Box& box : joinOverlapping(groups(marked, cells.columns, cells.rows))) {
        const double wMm = box.width() * cellMmX, hMm = box.height() * cellMmY;
        const bool alongEdge = (wMm <= edgeStripMm && (box.left == 0 || box.right == cells.columns - 1)) ||
                               (hMm <= edgeStripMm && (box.top == 0 || box.bottom == cells.rows - 1));
        if (!alongEdge)
            pieces.push_back(box);
    }
    std::vector<Box> kept;
    for (const Box& box : pairEdges(std::move(pieces), cellsOf(edgeStripMm), cellsOf(3), cellsOf(2 * minItemSideMm))) {
        if (std::min(box.width() * cellMmX, box.height() * cellMmY) < minItemSideMm)
            continue;
        if ((box.left == 0 && box.right == cells.columns - 1) || (box.top == 0 && box.bottom == cells.rows - 1)) {
            finding.verdict = GlassVerdict::CoversBed;
            return finding;
        }
        kept.push_back(box);
    }
    if (kept.empty())
        return finding;
    if (kept.size() > maxItems) {
        finding.verdict = GlassVerdict::Unsure;
        return finding;
    }
    Box all = kept.front();
    for (const Box& box : kept)
        all.join(box);
    if (all.width() >= coveringFraction * cells.columns && all.height() >= coveringFraction * cells.rows) {
        finding.verdict = GlassVerdict::CoversBed;
        return finding;
    }
    for (const Box& cellBox : kept) {
        const Box px = refine(image, cells, cellBox, lid, noise);
        GlassItem item;
        item.box = BedArea{static_cast<double>(px.left) / image.width(), static_cast<double>(px.top) / image.height(),
                           static_cast<double>(px.right + 1) / image.width(),
                           static_cast<double>(px.bottom + 1) / image.height()};
        item.widthMm = px.width() / pxPerMmX;
        item.heightMm = px.height() / pxPerMmY;
        finding.items.push_back(item);
    }
    readingOrder(finding.items);
    finding.verdict = GlassVerdict::Items;
    return finding;
}

BedArea itemArea(const GlassItem& item, BedSize bedMm, double marginMm)
{
    const double mx = bedMm.width > 0 ? marginMm / bedMm.width : 0;
    const double my = bedMm.height > 0 ? marginMm / bedMm.height : 0;
    return normalised(
        BedArea{item.box.left - mx, item.box.top - my, item.box.right + mx, item.box.bottom + my});
}

BedArea enclosingArea(const std::vector<GlassItem>& items, BedSize bedMm, double marginMm)
{
    if (items.empty())
        return BedArea{};
    GlassItem all = items.front();
    for (const GlassItem& item : items) {
        all.box.left = std::min(all.box.left, item.box.left);
        all.box.top = std::min(all.box.top, item.box.top);
        all.box.right = std::max(all.box.right, item.box.right);
        all.box.bottom = std::max(all.box.bottom, item.box.bottom);
    }
    return itemArea(all, bedMm, marginMm);
}
