#pragma once
#include "pages/codecs/ImageEncoder.h"
#include "scan/ItemCut.h"

#include <functional>
#include <memory>

// Turns an item's scan level and cuts it to the item's own size as the lines
// arrive, for the formats that hold only pixels (PNG, JPEG, TIFF). Each pixel
// of the cut is sampled once from the scan, bilinearly (line art: the nearest
// pixel), so the picture is resampled once and never again. Memory holds the
// strip of scan lines that one line of the cut spans (the cut's width times
// the sine of its angle, and two more), never the page; a device's page of
// unknown height works the same. Where the item reaches past what was
// scanned, the nearest scanned pixel stands in. The encoder it writes into is
// made for the cut's own size by `make`.
std::unique_ptr<ImageEncoder> makeItemCutEncoder(
    const ImageLayout& scan, const ItemCut& cut,
    const std::function<std::unique_ptr<ImageEncoder>(const ImageLayout& cutLayout)>& make);
