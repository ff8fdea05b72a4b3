#pragma once
#include "pages/layers/LayerInk.h"
#include "pages/layers/PageLayers.h"

#include <vector>

// The page under its ink and pictures, at a `reduction`-th of the scan's
// resolution: each pixel the mean of the scan's pixels it covers that are
// neither ink nor next to it (two pixels round, where a stroke's blurred
// edge still darkens the paper) nor photograph; a pixel with none of those
// takes its neighbourhood's colour, coarser and coarser until there is some.
// `holes` is 1 wherever the scan's pixel is not background.
// A grey background is summed from `brightness`, the page's own grey.
LayerImage backgroundOf(const PixelRows& page, const Plane& brightness, const Plane& holes, int reduction, bool grey);

// The one colour of a background whose pixels all lie within a few levels of
// it, as paper does under the sensor's noise once reduced.
bool evenColourOf(const LayerImage& background, LayerColour& colour);

// `map` grown by `radius` pixels in each direction, as a square.
Plane grown(const Plane& map, int radius);
