#include "sane/SaneStatus.h"

#include <gtest/gtest.h>

namespace {

// A page that failed before its data: which ends a batch quietly with the
// pages read, and which are told.
TEST(OutcomeBeforePageData, OnlyAnEmptyFeederEndsTheBatchQuietly)
{
    struct Case {
        const char* what;
        SANE_Status status;
        bool afterWholePage;
        std::optional<bool> feederHoldsPaper;
        ScanOutcome expected;
    };
    const Case cases[] = {
        {"no documents after a page", SANE_STATUS_NO_DOCS, true, std::nullopt, ScanOutcome::FeederEmpty},
        {"no documents at the first page", SANE_STATUS_NO_DOCS, false, std::nullopt, ScanOutcome::NoDocuments},
        {"a jam after a page, the sensor reading empty", SANE_STATUS_JAMMED, true, false, ScanOutcome::FeederEmpty},
        {"a jam after a page, paper still in the feeder", SANE_STATUS_JAMMED, true, true, ScanOutcome::Jammed},
        {"a jam after a page, no sensor to ask", SANE_STATUS_JAMMED, true, std::nullopt, ScanOutcome::Jammed},
        {"a jam at the first page, the sensor reading empty", SANE_STATUS_JAMMED, false, false, ScanOutcome::Jammed},
        {"a failure after a page", SANE_STATUS_IO_ERROR, true, false, ScanOutcome::IoError},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcomeBeforePageData(c.status, c.afterWholePage, c.feederHoldsPaper), c.expected) << c.what;
}

}
