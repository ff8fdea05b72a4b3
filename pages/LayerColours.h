#pragma once
#include "pages/PageLayers.h"

#include <vector>

// The few flat colours a page's marks are drawn in. Marks come largest first;
// each large one joins the nearest colour within ΔE `sameColourDeltaE` or
// starts one, up to `maximumColours`; small marks (dots, fine print, whose
// colour is mostly their blurred edge) only ever join the nearest, so a
// speck never makes a stencil of its own.
struct ColouredMark {
    LayerColour colour;
    long area = 0;
    int group = -1;
};

// Fills each mark's group; returns the groups' colours, each the mean of
// its marks weighted by their size.
std::vector<LayerColour> groupMarkColours(std::vector<ColouredMark>& marks, long largeMarkArea);

struct LabColour {
    double lightness = 0;
    double a = 0;
    double b = 0;
};
LabColour labOf(LayerColour colour);
