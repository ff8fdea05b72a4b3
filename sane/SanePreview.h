#pragma once
#include "scan/OptionModel.h"
#include "scan/ScanError.h"
#include "scan/ScanOutcome.h"

#include <QImage>

#include <sane/sane.h>

#include <atomic>
#include <functional>
#include <string>

// A quick low-resolution scan of the whole bed for choosing the area. The
// options it changes for this (resolution, area, preview flag) are put back
// as they were afterwards.
struct PreviewResult {
    ScanOutcome outcome = ScanOutcome::Completed;
    ScanError error;
    QImage image;
};

PreviewResult runPreview(SANE_Handle handle, const std::string& deviceTitle, const std::atomic<bool>& cancelRequested,
                         const std::function<void(const QImage& soFar)>& updated,
                         const std::function<bool()>& deviceGone = {});
