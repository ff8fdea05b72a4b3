#pragma once
#include "scan/ScanOutcome.h"

#include <sane/sane.h>

// The one place where the scanner library's statuses become the program's.
ScanOutcome outcomeOf(SANE_Status status);

// How a feeder batch's page ends when it failed before any of its data came.
// After at least one whole page, "no documents" and a jam both mean the
// feeder ran empty: some feeders report their empty tray as jammed, and only
// at the next page's start or first read. A jam once a page's data flowed is
// a jam; so is one before the batch's first page, which no page explains.
ScanOutcome outcomeBeforePageData(SANE_Status status, bool batchAfterWholePage);
