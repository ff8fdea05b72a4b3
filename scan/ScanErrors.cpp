#include "scan/ScanErrors.h"

#include "scan/TranslatedText.h"

#include <cerrno>
#include <cstring>

// An outcome not listed here counts as an error, so a new harmless one must be added to the cases.
// FeederEmpty is no error, while NoDocuments is.
bool isError(ScanOutcome outcome)
{
    switch (outcome) {
    case ScanOutcome::Completed:
    case ScanOutcome::Cancelled:
    case ScanOutcome::FeederEmpty:
        return false;
    default:
        return true;
    }
}

namespace {

// Looks up a text chosen earlier by explain or folderError. The context must equal the one given
// to TRANSLATABLE_TEXT there.
std::string text(const char* english)
{
    return translatedText("ScanErrors", english);
}

std::string stageMessage(ScannerStage stage, const std::string& device)
{
    switch (stage) {
    case ScannerStage::Listing:
        // No particular scanner is involved while listing, so the device name goes unused.
        return translatedText("ScanErrors", "The list of scanners could not be read.");
    case ScannerStage::Opening:
        return withArgument(translatedText("ScanErrors", "The scanner \u201C%1\u201D could not be opened."), device);
    case ScannerStage::Setting:
        return withArgument(
            translatedText("ScanErrors", "The setting could not be changed on the scanner \u201C%1\u201D."), device);
    case ScannerStage::Scanning:
        // Scanning shares the final return with any value outside the enumerators. Without a
        // default case, compilers can warn when a new stage is left out.
        break;
    }
    return withArgument(translatedText("ScanErrors", "The scanner \u201C%1\u201D could not finish the scan."), device);
}

// Holds untranslated English. Each return in explain fills both fields, because scannerError
// passes both on to text without a null check.
struct Explanation {
    const char* reason;
    const char* suggestion;
};

Explanation explain(ScanOutcome outcome)
{
    switch (outcome) {
    case ScanOutcome::NoDocuments:
        return {TRANSLATABLE_TEXT("ScanErrors", "There is no paper in the document feeder."), TRANSLATABLE_TEXT("ScanErrors", "Load the pages into the feeder and scan again.")};
    case ScanOutcome::FeederEmpty:
        return {TRANSLATABLE_TEXT("ScanErrors", "The document feeder is empty."), TRANSLATABLE_TEXT("ScanErrors", "Load the pages into the feeder and scan again.")};
    case ScanOutcome::DeviceBusy:
        return {TRANSLATABLE_TEXT("ScanErrors", "The scanner is busy, possibly in use by another program."),
                TRANSLATABLE_TEXT("ScanErrors", "Wait until the other program has finished, then try again.")};
    case ScanOutcome::Jammed:
        return {TRANSLATABLE_TEXT("ScanErrors", "The paper is jammed in the scanner."), TRANSLATABLE_TEXT("ScanErrors", "Remove the jammed paper and scan again.")};
    case ScanOutcome::CoverOpen:
        return {TRANSLATABLE_TEXT("ScanErrors", "The scanner's cover is open."), TRANSLATABLE_TEXT("ScanErrors", "Close the cover and scan again.")};
    case ScanOutcome::IoError:
        return {TRANSLATABLE_TEXT("ScanErrors", "The connection to the scanner failed."),
                TRANSLATABLE_TEXT("ScanErrors", "Check the scanner's cable or network connection and that it is switched on.")};
    case ScanOutcome::OutOfMemory:
        return {TRANSLATABLE_TEXT("ScanErrors", "There was not enough memory."), TRANSLATABLE_TEXT("ScanErrors", "Choose a lower resolution or a smaller area, then try again.")};
    case ScanOutcome::AccessDenied:
        return {TRANSLATABLE_TEXT("ScanErrors", "Access to the scanner was denied."),
                TRANSLATABLE_TEXT("ScanErrors", "Check that your user account may use this scanner.")};
    case ScanOutcome::Unsupported:
        return {TRANSLATABLE_TEXT("ScanErrors", "The scanner does not support this operation or setting."), TRANSLATABLE_TEXT("ScanErrors", "Choose other settings and try again.")};
    case ScanOutcome::InvalidSetting:
        return {TRANSLATABLE_TEXT("ScanErrors", "The scanner refused the current settings."), TRANSLATABLE_TEXT("ScanErrors", "Choose other settings and try again.")};
    case ScanOutcome::DeviceGone:
        return {TRANSLATABLE_TEXT("ScanErrors", "The scanner is no longer available."),
                TRANSLATABLE_TEXT("ScanErrors", "Check that it is switched on and connected, then choose it again in the list.")};
    // Completed and Cancelled would also get the failure text below. Nothing here filters them, so
    // callers should ask isError first.
    case ScanOutcome::Completed:
    case ScanOutcome::Cancelled:
    case ScanOutcome::Failed:
        break;
    }
    return {TRANSLATABLE_TEXT("ScanErrors", "The scanner reported an unexpected failure."), TRANSLATABLE_TEXT("ScanErrors", "Try again. If it keeps failing, restart the scanner.")};
}

}

ScanError scannerError(ScanOutcome outcome, ScannerStage stage, const std::string& deviceTitle)
{
    const Explanation explanation = explain(outcome);
    // The code is the outcome's numeric value, so reordering the enum changes the codes. A jam
    // while scanning on a device titled Office gives the message that the scanner “Office” could
    // not finish the scan, with the jammed paper as the reason.
    return {scannerErrorDomain, static_cast<int>(outcome), stageMessage(stage, deviceTitle), text(explanation.reason),
            text(explanation.suggestion)};
}

ScanError folderError(int errorNumber, const std::filesystem::path& folder)
{
    const std::string message = withArgument(
        translatedText("ScanErrors", "The scan could not be saved in the folder \u201C%1\u201D."), folder.native());
    // Both stay null until a case sets them, and the default case returns early, so the last line
    // gets two real texts. A new case must set both before its break.
    const char* reason = nullptr;
    const char* suggestion = nullptr;
    switch (errorNumber) {
    case ENOENT:
        reason = TRANSLATABLE_TEXT("ScanErrors", "The folder does not exist.");
        suggestion = TRANSLATABLE_TEXT("ScanErrors", "Check that the folder has not been moved, renamed or removed.");
        break;
    case ENOTDIR:
        reason = TRANSLATABLE_TEXT("ScanErrors", "The name is not that of a folder.");
        suggestion = TRANSLATABLE_TEXT("ScanErrors", "The output location must be a folder.");
        break;
    case EACCES:
    case EPERM:
    // A read-only file system gets the same advice as missing permissions, since another folder
    // helps in both situations.
    case EROFS:
        reason = TRANSLATABLE_TEXT("ScanErrors", "You do not have permission to write in this folder.");
        suggestion = TRANSLATABLE_TEXT("ScanErrors", "Make the folder writable, or ask the program that started scanning to use another one.");
        break;
    case ENOSPC:
    case EDQUOT:
        reason = TRANSLATABLE_TEXT("ScanErrors", "The disk is full.");
        suggestion = TRANSLATABLE_TEXT("ScanErrors", "Free some space on the disk, then scan again.");
        break;
    default:
        // Returns directly because this reason needs an argument filled in, which text cannot do.
        // The system's own wording is inserted, so EIO with glibc in English reads “The file could
        // not be written: Input/output error.”
        return {folderErrorDomain, errorNumber, message,
                withArgument(translatedText("ScanErrors", "The file could not be written: %1."),
                             std::strerror(errorNumber)),
                translatedText("ScanErrors", "Check the folder and the disk, then scan again.")};
    }
    // The errno value is kept as the code, so errors that share a text, such as ENOSPC and EDQUOT,
    // can still be told apart.
    return {folderErrorDomain, errorNumber, message, text(reason), text(suggestion)};
}

ScanError twoSidedMismatchError(int frontSheets, int backSheets)
{
    const std::string reason = withArgument(
        withArgument(translatedText("ScanErrors", "The feeder read %1 sheets for the fronts and %2 for the backs."),
                     std::to_string(frontSheets)),
        std::to_string(backSheets), 2);
    return {documentErrorDomain, 1, translatedText("ScanErrors", "The backs do not match the fronts."), reason,
            translatedText("ScanErrors", "The file holds every page that was read. Check the order of its pages, "
                                         "or scan the stack again.")};
}
