#pragma once
#include "ui/ScanReport.h"
#include "ui/ScannerDeviceView.h"
#include "scan/DeviceJob.h"
#include "scan/OptionModel.h"
#include "scan/ScanArea.h"
#include "scan/ScanOutcome.h"

#include <utility>

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTabBar;

namespace ui {

class DestinationControls;
class FormatControls;
class OptionsForm;
class PreviewPanel;

// The scanner view's widgets: the device's title, its preview, its options,
// the file format, and Scan and Cancel with the progress of the running job.
// The panel opens the device and carries its options' edits; what a running
// scan reports is the ScanReport's.
class ScannerPanel : public QWidget {
    Q_OBJECT
public:
    explicit ScannerPanel(ScannerDeviceView& owner);

    ScannerDeviceViewDelegate* delegate = nullptr;
    std::string documentName = "scan";
    DestinationControls& destination() { return *destination_; }

    void setDevice(const ScannerDevice* device);
    void setDisplayModes(bool simple, bool advanced);
    bool hasSimpleMode() const { return simpleMode_; }
    bool hasAdvancedMode() const { return advancedMode_; }
    // Calls done at once, or, while a batch fills one file, once that file
    // is completed with the pages finished so far and reported.
    void finishWhatIsFinished(std::function<void()> done) { report_->finishWhatIsFinished(std::move(done)); }

private:
    void deviceOpened(int job, const OptionList& options);
    void deviceOpenFailed(int job, const ScanError& error);
    void optionsChanged(int job, const OptionList& options, bool rebuilt);
    void optionFailed(int job, const ScanError& error, const OptionList& options);
    void optionEdited(const OptionDescriptor& option, const OptionValue& value);
    void previewStarted();
    void previewEnded(ScanOutcome outcome, const ScanError& error);
    void startScan();
    void cancelScan();
    void optionsArrived(const OptionList& options);
    void refuseEdit();
    void orderTabStops();

    bool showingAdvanced() const;
    void showControls();
    void updateButtons();
    void reportError(const ScanError& error);

    ScannerDeviceView& owner_;
    QLabel* deviceTitle_;
    QTabBar* modes_;
    OptionsForm* controls_;
    PreviewPanel* preview_;
    DestinationControls* destination_;
    FormatControls* format_;
    QLabel* status_;
    QProgressBar* progress_;
    QPushButton* cancelButton_;
    QPushButton* scanButton_;

    bool simpleMode_ = true;
    bool advancedMode_ = true;
    std::optional<ScannerDevice> device_;
    OptionList options_;
    DeviceJob job_;
    ScanReport* report_;
};

}
