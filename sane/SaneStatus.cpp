#include "sane/SaneStatus.h"

ScanOutcome outcomeOf(SANE_Status status)
{
    switch (status) {
    case SANE_STATUS_GOOD:
    case SANE_STATUS_EOF:
        return ScanOutcome::Completed;
    case SANE_STATUS_CANCELLED:
        return ScanOutcome::Cancelled;
    case SANE_STATUS_NO_DOCS:
        return ScanOutcome::NoDocuments;
    case SANE_STATUS_DEVICE_BUSY:
        return ScanOutcome::DeviceBusy;
    case SANE_STATUS_JAMMED:
        return ScanOutcome::Jammed;
    case SANE_STATUS_COVER_OPEN:
        return ScanOutcome::CoverOpen;
    case SANE_STATUS_IO_ERROR:
        return ScanOutcome::IoError;
    case SANE_STATUS_NO_MEM:
        return ScanOutcome::OutOfMemory;
    case SANE_STATUS_ACCESS_DENIED:
        return ScanOutcome::AccessDenied;
    case SANE_STATUS_UNSUPPORTED:
        return ScanOutcome::Unsupported;
    case SANE_STATUS_INVAL:
        return ScanOutcome::InvalidSetting;
    }
    // With no default case above, a status not listed there ends here.
    return ScanOutcome::Failed;
}

ScanOutcome outcomeBeforePageData(SANE_Status status, bool batchAfterWholePage, std::optional<bool> feederHoldsPaper)
{
    const ScanOutcome outcome = outcomeOf(status);
    if (batchAfterWholePage && outcome == ScanOutcome::NoDocuments)
        return ScanOutcome::FeederEmpty;
    if (batchAfterWholePage && outcome == ScanOutcome::Jammed && feederHoldsPaper == false)
        return ScanOutcome::FeederEmpty;
    return outcome;
}
