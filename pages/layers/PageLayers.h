#pragma once
#include "pages/PageInk.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A scanned page of 8-bit grey or RGB pixels, split into the few layers that
// keep what a reader sees at a fraction of one picture's weight:
//  - text masks: the ink of text and line work, one bit per pixel at the
//    scan's resolution, where words and rules must stay sharp. Each mask
//    holds the marks of one flat colour (black, a heading's red, blue ink,
//    the white of words on a dark band), measured on the strokes' cores and
//    not on their blurred edges, so it is drawn as one stencil in that
//    colour;
//  - the background: what is left (paper, tint, bands, shading) at a reduced
//    resolution, the ink's pixels filled from their neighbours so that no
//    halo of old ink remains; when it is one even colour it is that colour;
//  - photographs: rectangles of continuous tone kept at the scan's
//    resolution. A picture never goes through a mask, which would turn it
//    into speckle.
// The rules, and why:
//  - ink is a pixel darker than its neighbourhood (a window of a quarter
//    inch), by Sauvola's rule with a floor of contrast so that paper's noise
//    never counts;
//  - a mark's mask holds as many of its darkest pixels as, drawn in the
//    mask's colour over the background, darken the mark and the two pixels
//    round it as much as the scan does there: a stroke's blur spreads its
//    ink without adding to it, so the mask is as heavy as the print, and
//    the page draws as dark as its one picture at any scale;
//  - each mask covers the whole page, as the page's one picture would: a
//    renderer that rounds an image's place to its own pixels then rounds
//    the masks' exactly as the picture's, and their strokes fall where the
//    picture's do;
//  - light words are found the same way on the inverted page where the
//    neighbourhood is dark, and kept where the page half a mark's height
//    above and below it is dark too: a band. The paper inside a dark letter's
//    o is light and held by dark, but only as far as the letter's stroke;
//    the dark marks met between a light word and its band's edges are the
//    band, left to the background;
//  - a mark of ink is kept when its strokes are thin: strokes wider than a
//    twelfth of an inch are areas (bands, blots, solid shapes), left to
//    the background. Thin rules of any length and 6-point print pass;
//  - a photograph is a region off the paper's tone where a quarter of the
//    pixels are neither paper, nor the region's own flat tone, nor ink: text
//    and bands are two or three tones, a picture has them all;
//  - a page mostly photograph stays one picture: layers would gain nothing;
//  - a page whose pixels carry no colour (a grey page, or a colour scan of
//    black print on white paper) gets grey layers only.
// The page comes whole, as rows in memory (in the scan path a memory map of
// the file the lines were kept in). The working planes take about sixteen
// bytes a pixel (two planes of marks' labels, a few of bytes), some 140 MB
// for A4 at 300 dpi while a page is split.
struct LayerColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

struct LayerRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// One bit a pixel, rows packed most significant bit first, a set bit ink,
// as the line art coders take them; placed on the page at its rectangle.
struct TextMask {
    LayerColour colour;
    LayerRect area;
    std::vector<std::uint8_t> bits;
    std::size_t bytesPerRow() const { return (std::size_t(area.width) + 7) / 8; }
    bool ink(int pageX, int pageY) const;
};

// Samples of `channels` bytes a pixel, rows without padding.
struct LayerImage {
    LayerRect area;  // on the page, in the scan's pixels
    int width = 0;   // of the samples, which may be fewer than the area's
    int height = 0;
    int channels = 1;
    std::vector<std::uint8_t> samples;
};

struct PageLayers {
    int width = 0;
    int height = 0;
    double resolutionDpi = 0;
    // No colour on the page: every layer is grey.
    bool grey = false;
    // The page is kept as it came: `photos` holds it whole, nothing else.
    bool onePicture = false;
    // The background is one even colour and `background` is empty.
    bool flatBackground = false;
    LayerColour paper;
    LayerImage background;
    std::vector<TextMask> masks;
    std::vector<LayerImage> photos;
};

namespace pagelayers {
// The background's pixels are this many of the scan's on a side, at 300 dpi
// and above; fewer at lower resolutions, so that it never falls under 100 dpi.
inline constexpr int backgroundReduction = 3;
// More colours than this are merged into the nearest: each is a stencil.
inline constexpr int maximumColours = 8;
// Marks this close in colour (CIE ΔE 1976) share a stencil.
inline constexpr double sameColourDeltaE = 16;
}

// Fails (empty layers, width 0) only on a page that is not 8-bit grey or RGB.
PageLayers splitPageIntoLayers(const PixelRows& page);

// CIE ΔE 1976 between two sRGB colours, for whoever checks a layer's colour.
double colourDifference(LayerColour a, LayerColour b);
