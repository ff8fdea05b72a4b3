#pragma once
#include "pages/PageInk.h"
#include "pages/layers/PageBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

// The working planes behind a page's layers: its brightness, where ink is by
// its neighbourhood, and the connected marks of that ink with what the split
// decides on (size, how much of each mark is wider than a stroke, its
// colour on the strokes' cores). See PageLayers.h for the rules.

struct Plane {
    int width = 0;
    int height = 0;
    PageBuffer<std::uint8_t> values;

    Plane() = default;
    Plane(int w, int h, std::uint8_t fill = 0) : width(w), height(h), values(std::size_t(w) * std::size_t(h), fill) {}
    std::uint8_t& at(int x, int y) { return values[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    std::uint8_t at(int x, int y) const { return values[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Also counts the pixels whose channels lie more than `colourfulSpread`
// levels apart: the page's colour, read in the same pass.
Plane brightnessOf(const PixelRows& page, int colourfulSpread, std::size_t& colourfulPixels);
// The brightness most of the page's paper has: its 90th percentile.
int paperLevelOf(const Plane& brightness);

struct InkMaps {
    Plane dark;   // 1: darker than its neighbourhood
    Plane light;  // 1: lighter than a dark neighbourhood
};
InkMaps findInk(const Plane& brightness, int paperLevel, double resolutionDpi);

struct InkMark {
    int left = 0;
    int top = 0;
    int right = 0;  // inclusive
    int bottom = 0;
    long area = 0;
    long deep = 0;        // pixels with ink a wide stroke's half-width around
    long core = 0;        // pixels whose eight neighbours are ink
    double coreSum[3] {};  // of the core's colour
    double edgeSum[3] {};  // of the most extreme pixels, for marks with no core
    long edge = 0;
    int extreme = -1;  // darkest (dark ink) or lightest (light ink) brightness
    bool kept = false;
    int colourGroup = -1;
};

// A row's stretch of ink, first to last pixel, and the mark it is part of.
struct InkRun {
    int y = 0;
    int left = 0;
    int right = 0;
    std::int32_t mark = -1;
};

// The marks of one ink. Dark and light ink never share a pixel, so both
// number their marks on one plane of labels: the dark ink's from 0, the
// light ink's after them.
struct InkMarks {
    std::shared_ptr<PageBuffer<std::int32_t>> label;  // a pixel's mark, -1 off the ink
    std::int32_t firstLabel = 0;                       // this ink's first mark on the plane
    std::vector<InkRun> runs;                          // the ink down the page, row by row
    std::vector<InkMark> marks;
    int width = 0;
    // This ink's mark at a pixel, -1 where it has none.
    std::int32_t at(int x, int y) const
    {
        const std::int32_t l = (*label)[std::size_t(y) * std::size_t(width) + std::size_t(x)];
        return l >= firstLabel && l - firstLabel < std::int32_t(marks.size()) ? l - firstLabel : -1;
    }
};
// Eight-connected marks of a map, numbered on `label` from `firstLabel`; on
// a plane of their own where none is given.
InkMarks marksOf(const Plane& map, std::shared_ptr<PageBuffer<std::int32_t>> label = {}, std::int32_t firstLabel = 0);
// Fills each mark's `deep`: its pixels at the centre of a square of ink of
// side 2 × radius + 1.
void countDeepPixels(InkMarks& marks, int radius);
// Fills each mark's colour sums, on the page as it came.
void measureMarkColours(const PixelRows& page, const Plane& brightness, const Plane& map, InkMarks& marks,
                        bool lightInk);
