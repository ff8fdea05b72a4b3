#pragma once
#include "pages/LayerInk.h"
#include "pages/PageLayers.h"

#include <vector>

// Where a page holds photographs: regions off the paper's tone, half an inch
// or more on a side, ink and its edges left out (so that a caption never
// joins its picture), where a quarter of the pixels off the paper are not
// the region's own flat tone. Text on paper is paper
// and ink; a band is its colour and the words on it; a picture is every tone
// between. Each is a rectangle around its pixels, overlapping ones merged.
std::vector<LayerRect> findPhotographs(const Plane& brightness, int paperLevel, const InkMaps& ink,
                                       double resolutionDpi);
