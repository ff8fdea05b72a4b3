#include "scan/ItemFinder.h"

#include "scan/GlassBoxes.h"
#include "scan/GlassCells.h"
#include "scan/GlassOutline.h"

#include <algorithm>
#include <cmath>
#include <utility>

using glass::Box;

namespace {

// Scraps smaller than this on either side are dust, hairs or lid marks.
constexpr double minItemSideMm = 8;
// More pieces than a person lays on a glass: texture or noise, not items.
constexpr std::size_t maxItems = 16;
// A thin strip along an edge is the bed's frame, not an item.
constexpr double edgeStripMm = 3;
// Things that together take this much of the bed in both directions leave
// no lid to go by.
constexpr double coveringFraction = 0.92;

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
    const glass::Preview image(preview);
    const double pxPerMmX = image.width() / bedMm.width;
    const double pxPerMmY = image.height() / bedMm.height;
    const glass::Cells cells = glass::measureCells(image, std::max(1, static_cast<int>(std::lround(pxPerMmX))),
                                                   std::max(1, static_cast<int>(std::lround(pxPerMmY))));
    const int lid = glass::lidLevel(cells);
    const double noise = glass::pixelNoise(image);
    const std::vector<char> marked = glass::markedCells(cells, lid, noise);

    const double cellMmX = cells.cellWidth / pxPerMmX, cellMmY = cells.cellHeight / pxPerMmY;
    const auto cellsOf = [&](double mm) { return std::max(1, static_cast<int>(std::lround(mm / cellMmY))); };
    std::vector<Box> pieces;
    for (const Box& box : glass::joinOverlapping(glass::groups(marked, cells.columns, cells.rows))) {
        const double wMm = box.width() * cellMmX, hMm = box.height() * cellMmY;
        const bool alongEdge = (wMm <= edgeStripMm && (box.left == 0 || box.right == cells.columns - 1)) ||
                               (hMm <= edgeStripMm && (box.top == 0 || box.bottom == cells.rows - 1));
        if (!alongEdge)
            pieces.push_back(box);
    }
    std::vector<Box> kept;
    for (const Box& box :
         glass::pairEdges(std::move(pieces), cellsOf(edgeStripMm), cellsOf(3), cellsOf(2 * minItemSideMm))) {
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
        const glass::Outline outline =
            glass::measureOutline(image, glass::refineToPixels(image, cells, cellBox, lid, noise), lid, noise, pxPerMmX);
        const Box px = glass::enclosingBox(outline, image.width(), image.height());
        GlassItem item;
        item.box = BedArea{static_cast<double>(px.left) / image.width(), static_cast<double>(px.top) / image.height(),
                           static_cast<double>(px.right + 1) / image.width(),
                           static_cast<double>(px.bottom + 1) / image.height()};
        item.widthMm = px.width() / pxPerMmX;
        item.heightMm = px.height() / pxPerMmY;
        item.centreX = outline.centreX / image.width();
        item.centreY = outline.centreY / image.height();
        item.ownWidthMm = outline.width / pxPerMmX;
        item.ownHeightMm = outline.height / pxPerMmY;
        item.degrees = outline.degrees;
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

ItemCut itemCut(const GlassItem& item, const BedArea& area, BedSize bedMm)
{
    ItemCut cut;
    cut.degrees = item.degrees;
    cut.centreX = (item.centreX - area.left) * bedMm.width;
    cut.centreY = (item.centreY - area.top) * bedMm.height;
    cut.width = item.ownWidthMm;
    cut.height = item.ownHeightMm;
    cut.areaWidth = (area.right - area.left) * bedMm.width;
    return cut;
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
