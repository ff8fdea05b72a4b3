#include "scan/GlassBoxes.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace glass {

namespace {

// A line of pixels whose mean strays this far from the lid is part of an item.
constexpr double minLineContrast = 4;
// How much darker than the paper just inside it a sheet's edge shadow is.
constexpr double shadowDip = 8;
// Gaps up to this are inside one item (lines of print, a card's picture).
constexpr int joinCells = 1;

}

// Each marked cell is grown by joinCells so that what lies closer than that
// is one group; the box is that of the marked cells alone.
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

// The box's edges moved from whole cells to pixels: the outermost line of
// pixels, within a cell of the cell edge, that differs from the lid on
// average along the box, or holds one pixel that surely does (the corner of
// an item lying at an angle).
Box refineToPixels(const Preview& image, const Cells& cells, const Box& cellBox, int lid, double noise)
{
    const int cw = cells.cellWidth, ch = cells.cellHeight;
    Box px{cellBox.left * cw, cellBox.top * ch, std::min(image.width(), (cellBox.right + 1) * cw) - 1,
           std::min(image.height(), (cellBox.bottom + 1) * ch) - 1};
    const double pixelLimit = pixelContrastLimit(noise);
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

}
