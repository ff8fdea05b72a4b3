#pragma once
#include "pages/layers/LayerInk.h"
#include "pages/layers/PageLayers.h"

#include <vector>

// How far round a mark its blurred edge still darkens the paper: the holes
// the background fills, and what a mark is weighed over.
inline constexpr int markEdgeReach = 2;

// Sets the masks' bits of the kept marks, each mark as heavy as it prints:
// once its mask is drawn in its colour, its neighbourhood (its pixels and
// those markEdgeReach round them) is as much darker (light ink: lighter)
// than the background under it as the scan is there. The pixels set are the
// mark's darkest (lightest), so its shape is the print's with its blur
// folded back in.
// `layers` holds the background and the masks, their colours and areas;
// `maskOfMark[mark.colourGroup]` is the mask a kept mark is drawn in.
// Takes the marks' label plane over.
void weighMarksIntoMasks(PageLayers& layers, const Plane& brightness, const std::vector<LayerRect>& photos,
                         int reduction, InkMarks& dark, InkMarks& light, const std::vector<int>& maskOfMark);
