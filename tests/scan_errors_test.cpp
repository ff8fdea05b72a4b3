/*
 * Checks that failures of the scanner and of the target folder become errors a user can act on.
 * Scanner outcomes are turned into errors together with a stage and a device name, folder failures
 * from an errno value and a path. The tests look for the name or path in the message, for a
 * fitting reason, and for the domain that tells the two kinds apart.
 */
#include "scan/ScanErrors.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(ScannerError, EveryFailureNamesTheDeviceAndSaysWhatToDo)
{
    // The outcomes missing here, Completed, Cancelled and FeederEmpty, are normal ends and are
    // checked further down.
    for (ScanOutcome outcome : {ScanOutcome::NoDocuments, ScanOutcome::DeviceBusy, ScanOutcome::Jammed,
                                ScanOutcome::CoverOpen, ScanOutcome::IoError, ScanOutcome::OutOfMemory,
                                ScanOutcome::AccessDenied, ScanOutcome::Unsupported, ScanOutcome::InvalidSetting,
                                ScanOutcome::DeviceGone, ScanOutcome::Failed}) {
        const ScanError error = scannerError(outcome, ScannerStage::Scanning, "Acme 3000");
        EXPECT_NE(error.message.find("Acme 3000"), std::string::npos);
        EXPECT_FALSE(error.failureReason.empty());
        EXPECT_FALSE(error.recoverySuggestion.empty());
        EXPECT_EQ(error.domain, scannerErrorDomain);
        EXPECT_TRUE(isError(outcome));
    }
}

TEST(ScannerError, DistinctCausesGiveDistinctReasons)
{
    // Stage and device name are fixed, so a difference between two reasons can come only from the
    // outcome.
    const auto reason = [](ScanOutcome outcome) {
        return scannerError(outcome, ScannerStage::Scanning, "x").failureReason;
    };
    EXPECT_NE(reason(ScanOutcome::Jammed), reason(ScanOutcome::CoverOpen));
    EXPECT_NE(reason(ScanOutcome::DeviceBusy), reason(ScanOutcome::IoError));
    EXPECT_NE(reason(ScanOutcome::NoDocuments), reason(ScanOutcome::Jammed));
    // The same outcome at two stages: the message must also tell whether opening or scanning
    // failed.
    EXPECT_NE(scannerError(ScanOutcome::DeviceBusy, ScannerStage::Opening, "x").message,
              scannerError(ScanOutcome::DeviceBusy, ScannerStage::Scanning, "x").message);
}

TEST(ScanOutcome, NormalEndsAreNotErrors)
{
    EXPECT_FALSE(isError(ScanOutcome::Completed));
    EXPECT_FALSE(isError(ScanOutcome::Cancelled));
    EXPECT_FALSE(isError(ScanOutcome::FeederEmpty));
}

TEST(FolderError, EachFileSystemFailureHasItsOwnReasonAndNamesTheFolder)
{
    // Only a fragment of each reason is compared, so the rest of the wording can change. EACCES
    // and EROFS share one fragment, as both mean that writing is not permitted.
    const std::vector<std::pair<int, std::string>> cases{
        {ENOENT, "does not exist"},
        {ENOTDIR, "not that of a folder"},
        {EACCES, "permission"},
        {EROFS, "permission"},
        {ENOSPC, "disk is full"},
        {EIO, "could not be written"},
    };
    for (const auto& [errorNumber, words] : cases) {
        const ScanError error = folderError(errorNumber, "/home/me/My Scans");
        EXPECT_NE(error.message.find("/home/me/My Scans"), std::string::npos) << errorNumber;
        EXPECT_NE(error.failureReason.find(words), std::string::npos) << error.failureReason;
        // The errno value is passed on as the code, and it has its meaning only together with the
        // folder domain.
        EXPECT_EQ(error.code, errorNumber);
        EXPECT_EQ(error.domain, folderErrorDomain);
    }
}
