#pragma once
#include "scan/OptionModel.h"

#include <sane/sane.h>

// What the device says of its resolution and scan area for each page, read
// back rather than taken from what was asked (scan/SentResolution decides
// from it). The options are found once per run; before each start their
// values are read, and after the start the resolution again, since some
// devices settle it only then. A device that refuses the questions while it
// scans keeps what it said before the start.
class ResolutionReadback {
public:
    explicit ResolutionReadback(SANE_Handle handle);

    void beforeStart();
    // The resolution of the page just started, in dots per inch; 0 when
    // nothing tells.
    double afterStart(int pixelsPerLine);

private:
    SANE_Handle handle_;
    OptionList watched_;
};
