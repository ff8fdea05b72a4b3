#pragma once
#include "scan/OptionModel.h"

// The resolution a page really came at, from which its physical size in the
// file follows. Devices return 300 dpi when asked for 600, or report a
// resolution that is not the one they scan at, so that a page comes out two
// or three times its size. What the device reports is checked against its
// frame: the pixels of a line over the scan area's width. Where the two
// clearly disagree the frame wins, unless the frame is the whole bed at the
// reported resolution (a device that ignores the area, and says its
// resolution truly). Without an area in millimetres, or with a line too
// short to measure, the reported resolution stands.
//
// options: the resolution ("resolution", else "x-resolution") and the area's
// edges as the device holds them for this page. 0 when nothing tells.
double sentResolution(const OptionList& options, int pixelsPerLine);
