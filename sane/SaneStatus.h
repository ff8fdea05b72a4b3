#pragma once
#include "scan/ScanOutcome.h"

#include <sane/sane.h>

// The one place where the scanner library's statuses become the program's.
ScanOutcome outcomeOf(SANE_Status status);

#include <optional>

// How a feeder batch's page ends when it failed before any of its data came.
// After at least one whole page, "no documents" means the feeder ran empty,
// told at the next page's start or only at its first read. Some feeders
// report their empty tray as jammed, but a sheet that stuck as it was picked
// is told the same way, and ending a batch quietly there would lose the rest
// of the stack: a jam is the feeder's end only where the feeder's own sensor
// says it holds no paper. A jam once a page's data flowed is always a jam.
ScanOutcome outcomeBeforePageData(SANE_Status status, bool batchAfterWholePage,
                                  std::optional<bool> feederHoldsPaper = std::nullopt);
