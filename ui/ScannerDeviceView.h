#pragma once
#include "ui/View.h"
#include "scan/ScanError.h"
#include "scan/ScannerDevice.h"

#include <filesystem>
#include <functional>
#include <string>

namespace ui {

class ScannerDeviceView;
class ScannerPanel;

class ScannerDeviceViewDelegate {
public:
    // Exactly one of file and error: error is null when the scan succeeded.
    virtual void scannerDeviceViewDidScanToURL(ScannerDeviceView& view, const std::filesystem::path& file,
                                               const ScanError* error) = 0;
    virtual void scannerDeviceViewDidEncounterError(ScannerDeviceView& view, const ScanError& error) = 0;

protected:
    ~ScannerDeviceViewDelegate() = default;
};

// Each scan becomes a file; the view offers no transfer into memory.
enum class ScannerTransferMode { FileBased = 0 };

// Drives one scanner: its controls, the Scan and Cancel buttons, and the
// writing of each page into a file in the downloads folder.
class ScannerDeviceView : public View {
public:
    ScannerDeviceView();
    ~ScannerDeviceView() override;

    void setTransferMode(ScannerTransferMode mode);
    void setDownloadsDirectory(const std::filesystem::path& folder);
    void setDocumentName(const std::string& name);
    void setDisplaysDownloadsDirectoryControl(bool displays);
    void setDisplaysPostProcessApplicationControl(bool displays);
    void setHasDisplayModeSimple(bool has);
    void setHasDisplayModeAdvanced(bool has);
    void setDelegate(ScannerDeviceViewDelegate* delegate);
    // Null: the view drives no scanner.
    void setScannerDevice(const ScannerDevice* device);
    // Calls done on the main thread once no file is left half made by a
    // running scan: at once when none is, else after the pages finished so
    // far are completed into their file and reported. Never waits here.
    void finishWhatIsFinished(std::function<void()> done);

private:
    ScannerPanel* panel_;
};

}
