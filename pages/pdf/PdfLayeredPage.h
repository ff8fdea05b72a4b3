#pragma once
#include "pages/layers/PageLayers.h"

#include <optional>
#include <string>
#include <vector>

// A layered page as PDF draws it: the background (an image, or a rectangle
// of its one colour), then each text colour as that colour painted through
// its mask used as a stencil (/ImageMask, in the page's own fill colour),
// then the photographs as JPEG at the window's Quality. Plain images drawn
// in order, with no transparency group and no soft mask: the page stays
// within what PDF/A-1 allows, and every renderer draws stencils alike. Masks
// are coded losslessly, as JBIG2's generic region or as Group 4; both decode
// ink as 0, which is what a stencil paints, so no /Decode is needed. A grey
// page is drawn in DeviceGray only.
enum class MaskCoding { Group4, Jbig2 };

struct PdfLayeredDrawing {
    // Each a whole image object's body (dictionary and stream); the i-th is
    // object firstObject + i.
    std::vector<std::string> images;
    // The page's /XObject resource dictionary, naming those objects.
    std::string resources;
    // The page's content, in points from the bottom left of a page of
    // width × 72 / dpi by height × 72 / dpi.
    std::string content;
    // Bytes of the coded images, by layer, for whoever weighs them.
    std::size_t backgroundBytes = 0;
    std::size_t maskBytes = 0;
    std::size_t photoBytes = 0;
};

// The /XObject dictionary naming imageCount images /L0, /L1, ... as objects
// firstObject onwards. The image bodies refer to no other object, so a
// drawing made elsewhere (the layering helper's) travels without it and
// whoever writes the file numbers its images and names them with this.
std::string layeredResources(std::size_t imageCount, int firstObject);

std::optional<PdfLayeredDrawing> drawLayeredPage(const PageLayers& layers, int firstObject, int jpegQuality,
                                                 MaskCoding coding);

// A whole file of one page holding the layers, for whoever measures them.
std::optional<std::string> layeredPagePdf(const PageLayers& layers, int jpegQuality, MaskCoding coding);
