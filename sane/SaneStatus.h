#pragma once
#include "scan/ScanOutcome.h"

#include <sane/sane.h>

// The one place where the scanner library's statuses become the program's.
ScanOutcome outcomeOf(SANE_Status status);
