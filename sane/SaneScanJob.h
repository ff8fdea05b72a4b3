#pragma once
#include "pages/PageOutput.h"
#include "scan/ImageLayout.h"
#include "scan/ScanError.h"
#include "scan/ScanOutcome.h"
#include "scan/ScanRequest.h"

#include <sane/sane.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

struct ScanJobEvents {
    // Fraction of the current page, or a negative value when its length is unknown.
    std::function<void(double fraction)> progress;
    std::function<void(const std::filesystem::path& file)> pageSaved;
    std::function<void(const ScanError& error)> failed;
    // The hooks below may be left empty.
    // Whenever the device sent some bytes, unthrottled.
    std::function<void()> dataArrived;
    // Right after the device accepted a start.
    std::function<void()> started;
    // Each line of a page as it arrives, for showing the scan while it runs;
    // pageStarted tells the shape of the lines that follow.
    std::function<void(const ImageLayout& layout)> pageStarted;
    std::function<void(const std::uint8_t* line)> lineArrived;
    // True when the device can no longer be spoken to safely (a network
    // device whose connection is gone): nothing more is asked of it.
    std::function<bool()> deviceGone;
    // Whether the page just read whole carries no ink, asked only when the
    // request skips blank pages; and the news that one was left out.
    std::function<bool()> pageIsBlank;
    std::function<void()> pageSkipped;
    // A page read whole and kept, told before its file (if it has one of its
    // own and no text to wait for) is.
    std::function<void()> pageKept;
    // Where the pages' text is read when the request asks for it, and what
    // becomes of those pages once it is in, after this run may have ended.
    TextStage* textStage = nullptr;
    LaterPageEvents later;
};

// Scans one page, or a batch, into files. Runs on the scanner thread; returns
// once the device is idle again. A cancelled or failed page leaves no file.
ScanOutcome runScanJob(SANE_Handle handle, const ScanRequest& request, const std::atomic<bool>& cancelRequested,
                       const ScanJobEvents& events);
// The same into an output of the caller's, which may outlive the run: one
// that stays open at the run's end (PageOutput::staysOpen) is left so.
ScanOutcome runScanJob(SANE_Handle handle, const ScanRequest& request, PageOutput& output,
                       const std::atomic<bool>& cancelRequested, const ScanJobEvents& events);
