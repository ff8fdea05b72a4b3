#pragma once
#include "scan/ImageLayout.h"

#include <sane/sane.h>

#include <atomic>
#include <cstdint>
#include <functional>

// 0, 1, 2 for the red, green and blue frames of three-pass colour; -1 else.
int channelOf(SANE_Frame frame);

// The shape of the lines a frame will bring. False for what cannot be made
// into an image: unknown frame kinds and depths, lines too short for their
// pixels, and colour line art (what a set bit means there is not agreed
// between devices). A three-pass plane is described as grey.
bool describeFrame(const SANE_Parameters& parameters, ImageLayout& layout);

enum class FrameEnd {
    Complete,   // the device said end-of-frame
    Cancelled,  // a cancel came, whatever the device answered
    DeviceFailed,
    SinkFailed,
};

struct FrameReadResult {
    FrameEnd end = FrameEnd::Complete;
    SANE_Status status = SANE_STATUS_GOOD;  // the device's word when it failed
    long lines = 0;
    long long bytes = 0;  // as the device sent them, before any whole line
};

// Reads one frame from the device and hands it on in whole lines of
// bytesPerLine bytes, however the device splits its reads. Lines past
// maxLines (when not negative) are read and dropped. Memory: one read buffer
// and one line. A device that keeps answering with nothing is asked now and
// then whether it is still there (deviceGone), so a lost connection ends the
// frame instead of spinning.
FrameReadResult readFrame(SANE_Handle handle, int bytesPerLine, long maxLines,
                          const std::atomic<bool>& cancelRequested,
                          const std::function<bool(const std::uint8_t* line)>& sink,
                          const std::function<void(long long bytesRead)>& progress,
                          const std::function<bool()>& deviceGone = {});
