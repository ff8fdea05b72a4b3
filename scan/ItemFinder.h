#pragma once
#include "scan/ItemCut.h"
#include "scan/ScanArea.h"

#include <cstdint>
#include <vector>

// What lies on a flatbed's glass, found in a preview of the whole bed: paper,
// cards and photographs against the lid. A white sheet on a white lid shows
// by the thin shadow its edges cast, by a white a few levels off the lid's,
// and by the ink on it. The finder looks for cells of about a millimetre
// that differ from the lid by more than the preview's own noise, or that are
// a thin line darker than the cells on both sides (an edge's shadow, told
// apart from the lid's slow fall of light towards the bed's edges); it joins
// those closer than a couple of millimetres, pairs a sheet's top and bottom
// shadows when nothing else shows it, and takes each group's enclosing box,
// measured to the pixel with the shadow left outside.
//
// It answers only when it is sure: nothing found, too many scraps to be
// things a person laid down, or something reaching across the whole bed (a
// sheet covering the glass, where the lid cannot be told from the paper)
// give no items, and the area is left as it was.

// The preview's pixels: grey (1 byte a pixel) or RGB (3 bytes), rows of
// bytesPerLine, covering the whole bed.
struct PreviewPixels {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    int channels = 1;
};

struct GlassItem {
    BedArea box;            // enclosing box, as fractions of the bed
    double widthMm = 0;     // of that box
    double heightMm = 0;
    // The item as it lies: its centre (as fractions of the bed), its own
    // size along its sides, and how far it is turned, clockwise as the glass
    // is seen. Unturned, its own size is its box's.
    double centreX = 0.5;
    double centreY = 0.5;
    double ownWidthMm = 0;
    double ownHeightMm = 0;
    double degrees = 0;
};

enum class GlassVerdict { Empty, Items, CoversBed, Unsure };

struct GlassFinding {
    GlassVerdict verdict = GlassVerdict::Empty;
    // In reading order: top to bottom, then left to right along a row.
    std::vector<GlassItem> items;
};

// bedMm is the bed's size in millimetres, which the preview covers whole.
GlassFinding findGlassItems(const PreviewPixels& preview, BedSize bedMm);

// The box enclosing all the items, widened by marginMm on each side and kept
// inside the bed.
BedArea enclosingArea(const std::vector<GlassItem>& items, BedSize bedMm, double marginMm);

// One item's own box, widened the same way.
BedArea itemArea(const GlassItem& item, BedSize bedMm, double marginMm);

// How the item is cut level out of a scan of `area` (itemArea's).
ItemCut itemCut(const GlassItem& item, const BedArea& area, BedSize bedMm);
