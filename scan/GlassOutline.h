#pragma once
#include "scan/GlassBoxes.h"

// How one item lies: the rectangle of its own sides, turned by the angle it
// lies at, measured on the preview's pixels around the box that holds it.
// The angle is the one at which the item's outermost pixels, seen from each
// side of the box, line up best into straight sides; a photograph's picture
// or a sheet's print inside does not move it. Each side is then placed on the
// sharp step from the lid (or the shadow the item casts on it) to the item:
// a lamp's shadow fades out over a millimetre or two and is left outside,
// where the step from it to the item is sharp. An item that lines up at no
// angle within maxDegrees keeps its box, unturned.
namespace glass {

struct Outline {
    // In pixels of the preview.
    double centreX = 0, centreY = 0;
    double width = 0, height = 0;
    // Clockwise as the glass is seen.
    double degrees = 0;
};

inline constexpr double maxDegrees = 25;

// `box` in pixels, as refineToPixels gives it; pxPerMm the preview's scale.
Outline measureOutline(const Preview& image, const Box& box, int lid, double noise, double pxPerMm);

// The box that encloses the outline, in pixels, inside the image.
Box enclosingBox(const Outline& outline, int imageWidth, int imageHeight);

}
