#pragma once
#include "ui/ScannerDeviceView.h"
#include "sane/SaneSession.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTabBar;

namespace ui {

class PreviewView;

class ScannerPanel : public QWidget {
    Q_OBJECT
public:
    explicit ScannerPanel(ScannerDeviceView& owner);

    ScannerDeviceViewDelegate* delegate = nullptr;
    std::filesystem::path downloadsDirectory;
    std::string documentName = "scan";

    void setDevice(const ScannerDevice* device);
    void setDisplayModes(bool simple, bool advanced);
    bool hasSimpleMode() const { return simpleMode_; }
    bool hasAdvancedMode() const { return advancedMode_; }

private:
    void deviceOpened(int job, const OptionList& options);
    void deviceOpenFailed(int job, const ScanError& error);
    void optionsChanged(int job, const OptionList& options, bool rebuilt);
    void optionFailed(int job, const ScanError& error, const OptionList& options);
    void optionEdited(const OptionDescriptor& option, const OptionValue& value);
    void scanProgress(int job, double fraction);
    void pageScanned(int job, const std::filesystem::path& file);
    void scanFailed(int job, const ScanError& error);
    void scanEnded(int job, ScanOutcome outcome);
    void scanImage(int job, const QImage& soFar);
    void previewUpdated(int job, const QImage& soFar);
    void previewFinished(int job, ScanOutcome outcome, const ScanError& error, const QImage& image);
    void startScan();
    void startPreview();
    void cancelScan();
    void chooseArea(const BedArea& area);
    void optionsArrived(const OptionList& options);

    bool showingAdvanced() const;
    void rebuildControls();
    void updateButtons();
    QString labelFor(const OptionDescriptor& option) const;

    ScannerDeviceView& owner_;
    QLabel* deviceTitle_;
    QTabBar* modes_;
    QScrollArea* controlsArea_;
    PreviewView* preview_;
    QPushButton* previewButton_;
    QPushButton* clearAreaButton_;
    QComboBox* format_;
    QSpinBox* quality_;
    QLabel* status_;
    QProgressBar* progress_;
    QPushButton* cancelButton_;
    QPushButton* scanButton_;

    bool simpleMode_ = true;
    bool advancedMode_ = true;
    std::optional<ScannerDevice> device_;
    OptionList options_;
    bool deviceReady_ = false;
    int openJob_ = 0;
    int optionJob_ = 0;
    // The scan or preview now running on the device, 0 when it is idle.
    int scanJob_ = 0;
    bool previewing_ = false;
};

}
