#include "scan/ScanErrors.h"

#include <cerrno>
#include <cstring>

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

std::string quoted(const std::string& text)
{
    return "\u201C" + text + "\u201D";
}

std::string stageMessage(ScannerStage stage, const std::string& device)
{
    switch (stage) {
    case ScannerStage::Listing:
        return "The list of scanners could not be read.";
    case ScannerStage::Opening:
        return "The scanner " + quoted(device) + " could not be opened.";
    case ScannerStage::Setting:
        return "The setting could not be changed on the scanner " + quoted(device) + ".";
    case ScannerStage::Scanning:
        break;
    }
    return "The scanner " + quoted(device) + " could not finish the scan.";
}

struct Explanation {
    const char* reason;
    const char* suggestion;
};

Explanation explain(ScanOutcome outcome)
{
    switch (outcome) {
    case ScanOutcome::NoDocuments:
        return {"There is no paper in the document feeder.", "Load the pages into the feeder and scan again."};
    case ScanOutcome::FeederEmpty:
        return {"The document feeder is empty.", "Load the pages into the feeder and scan again."};
    case ScanOutcome::DeviceBusy:
        return {"The scanner is busy, possibly in use by another program.",
                "Wait until the other program has finished, then try again."};
    case ScanOutcome::Jammed:
        return {"The paper is jammed in the scanner.", "Remove the jammed paper and scan again."};
    case ScanOutcome::CoverOpen:
        return {"The scanner's cover is open.", "Close the cover and scan again."};
    case ScanOutcome::IoError:
        return {"The connection to the scanner failed.",
                "Check the scanner's cable or network connection and that it is switched on."};
    case ScanOutcome::OutOfMemory:
        return {"There was not enough memory.", "Choose a lower resolution or a smaller area, then try again."};
    case ScanOutcome::AccessDenied:
        return {"Access to the scanner was denied.",
                "Check that your user account may use this scanner."};
    case ScanOutcome::Unsupported:
        return {"The scanner does not support this operation or setting.", "Choose other settings and try again."};
    case ScanOutcome::InvalidSetting:
        return {"The scanner refused the current settings.", "Choose other settings and try again."};
    case ScanOutcome::DeviceGone:
        return {"The scanner is no longer available.",
                "Check that it is switched on and connected, then choose it again in the list."};
    case ScanOutcome::Completed:
    case ScanOutcome::Cancelled:
    case ScanOutcome::Failed:
        break;
    }
    return {"The scanner reported an unexpected failure.", "Try again. If it keeps failing, restart the scanner."};
}

}

ScanError scannerError(ScanOutcome outcome, ScannerStage stage, const std::string& deviceTitle)
{
    const Explanation explanation = explain(outcome);
    return {scannerErrorDomain, static_cast<int>(outcome), stageMessage(stage, deviceTitle), explanation.reason,
            explanation.suggestion};
}

ScanError folderError(int errorNumber, const std::filesystem::path& folder)
{
    const std::string name = quoted(folder.native());
    std::string message = "The scan could not be saved in the folder " + name + ".";
    std::string reason;
    std::string suggestion;
    switch (errorNumber) {
    case ENOENT:
        reason = "The folder does not exist.";
        suggestion = "Check that the folder has not been moved, renamed or removed.";
        break;
    case ENOTDIR:
        reason = "The name is not that of a folder.";
        suggestion = "The output location must be a folder.";
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        reason = "You do not have permission to write in this folder.";
        suggestion = "Make the folder writable, or ask the program that started scanning to use another one.";
        break;
    case ENOSPC:
    case EDQUOT:
        reason = "The disk is full.";
        suggestion = "Free some space on the disk, then scan again.";
        break;
    default:
        reason = std::string("The file could not be written: ") + std::strerror(errorNumber) + ".";
        suggestion = "Check the folder and the disk, then scan again.";
        break;
    }
    return {folderErrorDomain, errorNumber, message, reason, suggestion};
}
