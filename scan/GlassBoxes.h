#pragma once
#include "scan/GlassCells.h"

#include <algorithm>
#include <vector>

// The boxes of what lies on the glass, from the cells that differ from the
// lid: marked cells closer than a couple of millimetres are one group, groups
// whose boxes overlap are one thing, and a sheet that shows only by its top
// and bottom shadows is those two edges paired. Boxes are counted in cells
// until refineToPixels moves a box's edges onto the outermost pixels that
// differ from the lid, leaving an edge's shadow outside.
namespace glass {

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

// In cells: each group of marked cells, with the gaps inside one item joined.
std::vector<Box> groups(const std::vector<char>& marked, int columns, int rows);

// Boxes that overlap are one item: print inside a sheet whose edge showed.
std::vector<Box> joinOverlapping(std::vector<Box> boxes);

// In cells: pairs of thin lines (at most thinCells high, at least longCells
// long, their ends within slackCells) joined into the sheet between them.
std::vector<Box> pairEdges(std::vector<Box> boxes, int thinCells, int slackCells, int longCells);

// A box of cells as the pixels its item covers.
Box refineToPixels(const Preview& image, const Cells& cells, const Box& cellBox, int lid, double noise);

}
