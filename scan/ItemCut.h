#pragma once
#include <algorithm>
#include <cmath>

// An item lying on the glass, cut out level from the scan of the area around
// it: its own rectangle, turned as it lay. The scan's pixels are taken as
// square and as covering the area asked for, so the cut is in millimetres and
// holds at whatever resolution the device sent. A cut of no size cuts
// nothing: the page keeps the whole area, unturned.
struct ItemCut {
    // How far the item lay turned, clockwise as the glass is seen.
    double degrees = 0;
    // Its centre, from the scanned area's top-left corner, and its own size.
    double centreX = 0;
    double centreY = 0;
    double width = 0;
    double height = 0;
    // The width of the area scanned, which the scan's lines cover.
    double areaWidth = 0;

    bool cuts() const
    {
        return width > 0 && height > 0 && areaWidth > 0 && std::isfinite(degrees) && std::abs(degrees) <= 45;
    }
};

// The cut in the scan's pixels. A point (u, v) of the level item, from its
// centre (v downwards), lies in the scan at
// (centreX + cos·u − sin·v, centreY + sin·u + cos·v).
struct ItemCutPixels {
    double centreX = 0;
    double centreY = 0;
    double cosine = 1;
    double sine = 0;
    int width = 0;
    int height = 0;
};

inline ItemCutPixels itemCutPixels(const ItemCut& cut, int pixelsPerLine)
{
    const double perMm = pixelsPerLine / cut.areaWidth;
    const double angle = cut.degrees * M_PI / 180;
    return {cut.centreX * perMm, cut.centreY * perMm, std::cos(angle), std::sin(angle),
            std::max(1, static_cast<int>(std::lround(cut.width * perMm))),
            std::max(1, static_cast<int>(std::lround(cut.height * perMm)))};
}
