#pragma once
#include "scan/ScanError.h"
#include "scan/ScanOutcome.h"
#include "scan/ScanRequest.h"

#include <sane/sane.h>

#include <atomic>
#include <filesystem>
#include <functional>

struct ScanJobEvents {
    // Fraction of the current page, or a negative value when its length is unknown.
    std::function<void(double fraction)> progress;
    std::function<void(const std::filesystem::path& file)> pageSaved;
    std::function<void(const ScanError& error)> failed;
    // Right after the device accepted a start; may be left empty.
    std::function<void()> started;
};

// Scans one page, or a batch, into files. Runs on the scanner thread; returns
// once the device is idle again. A cancelled or failed page leaves no file.
ScanOutcome runScanJob(SANE_Handle handle, const ScanRequest& request, const std::atomic<bool>& cancelRequested,
                       const ScanJobEvents& events);
