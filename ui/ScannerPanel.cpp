#include "ui/ScannerPanel.h"

#include "ui/DestinationControls.h"
#include "ui/OptionsForm.h"
#include "ui/PreviewPanel.h"
#include "ui/StatusText.h"
#include "sane/SaneSession.h"
#include "scan/DeviceClassification.h"
#include "scan/FormatChoice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QVBoxLayout>

#include <utility>

namespace ui {

namespace {
enum ModeTab { SimpleTab = 0, AdvancedTab = 1 };

sane::SaneSession& session()
{
    return sane::SaneSession::instance();
}
}

ScannerPanel::ScannerPanel(ScannerDeviceView& owner)
    : owner_(owner),
      deviceTitle_(new QLabel),
      modes_(new QTabBar),
      controls_(new OptionsForm([this](const OptionDescriptor& option, const OptionValue& value) {
          optionEdited(option, value);
      })),
      preview_(new PreviewPanel(job_)),
      destination_(new DestinationControls),
      format_(new QComboBox),
      quality_(new QSpinBox),
      oneFile_(new QCheckBox(tr("One file for all pages"))),
      status_(new QLabel),
      progress_(new QProgressBar),
      cancelButton_(new QPushButton(tr("Cancel"))),
      scanButton_(new QPushButton(tr("Scan")))
{
    deviceTitle_->setTextFormat(Qt::PlainText);
    QFont bold = deviceTitle_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    deviceTitle_->setFont(bold);
    deviceTitle_->setAccessibleName(tr("Scanner"));

    modes_->addTab(tr("Simple"));
    modes_->addTab(tr("Advanced"));
    modes_->setAccessibleName(tr("Display mode"));
    modes_->setExpanding(false);

    for (ImageFormat format : allImageFormats())
        format_->addItem(QString::fromStdString(displayNameFor(format)), static_cast<int>(format));
    format_->setAccessibleName(tr("Format"));
    quality_->setRange(10, 100);
    quality_->setValue(defaultJpegQuality);
    quality_->setSuffix(" %");
    quality_->setAccessibleName(tr("JPEG quality"));
    quality_->setToolTip(tr("Higher quality gives larger files."));

    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setAccessibleName(tr("Scanner status"));
    progress_->setAccessibleName(tr("Scan progress"));
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    cancelButton_->setAccessibleName(tr("Cancel"));
    scanButton_->setAccessibleName(tr("Scan"));

    auto* formatRow = new QFormLayout;
    auto* formatLabel = new QLabel(tr("Format"));
    formatLabel->setBuddy(format_);
    formatRow->addRow(formatLabel, format_);
    auto* qualityLabel = new QLabel(tr("JPEG quality"));
    qualityLabel->setBuddy(quality_);
    formatRow->addRow(qualityLabel, quality_);
    oneFile_->setAccessibleName(oneFile_->text());
    oneFile_->setToolTip(tr("With the feeder, PDF and TIFF can hold every page of the batch in one file."));
    formatRow->addRow(oneFile_);
    connect(format_, &QComboBox::currentIndexChanged, this, [this] { updateButtons(); });

    auto* actions = new QHBoxLayout;
    actions->addWidget(progress_, 1);
    actions->addWidget(cancelButton_);
    actions->addWidget(scanButton_);

    auto* settingsColumn = new QVBoxLayout;
    settingsColumn->addWidget(modes_);
    settingsColumn->addWidget(controls_, 1);
    settingsColumn->addLayout(formatRow);

    auto* columns = new QHBoxLayout;
    columns->addWidget(preview_, 1);
    columns->addLayout(settingsColumn, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 4);
    layout->addWidget(deviceTitle_);
    layout->addLayout(columns, 1);
    layout->addWidget(destination_);
    layout->addWidget(status_);
    layout->addLayout(actions);

    connect(&session(), &sane::SaneSession::deviceOpened, this, &ScannerPanel::deviceOpened);
    connect(&session(), &sane::SaneSession::deviceOpenFailed, this, &ScannerPanel::deviceOpenFailed);
    connect(&session(), &sane::SaneSession::optionsChanged, this, &ScannerPanel::optionsChanged);
    connect(&session(), &sane::SaneSession::optionFailed, this, &ScannerPanel::optionFailed);
    connect(&session(), &sane::SaneSession::scanProgress, this, &ScannerPanel::scanProgress);
    connect(&session(), &sane::SaneSession::pageScanned, this, &ScannerPanel::pageScanned);
    connect(&session(), &sane::SaneSession::scanFailed, this, &ScannerPanel::scanFailed);
    connect(&session(), &sane::SaneSession::scanEnded, this, &ScannerPanel::scanEnded);
    connect(preview_, &PreviewPanel::previewStarted, this, &ScannerPanel::previewStarted);
    connect(preview_, &PreviewPanel::previewEnded, this, &ScannerPanel::previewEnded);
    connect(scanButton_, &QPushButton::clicked, this, &ScannerPanel::startScan);
    connect(cancelButton_, &QPushButton::clicked, this, &ScannerPanel::cancelScan);
    connect(modes_, &QTabBar::currentChanged, this, [this] { showControls(); });

    setDevice(nullptr);
}

void ScannerPanel::setDisplayModes(bool simple, bool advanced)
{
    simpleMode_ = simple;
    advancedMode_ = advanced;
    modes_->setTabEnabled(SimpleTab, simple);
    modes_->setTabEnabled(AdvancedTab, advanced);
    modes_->setVisible(simple && advanced);
    modes_->setCurrentIndex(simple ? SimpleTab : AdvancedTab);
}

bool ScannerPanel::showingAdvanced() const
{
    return modes_->currentIndex() == AdvancedTab;
}

void ScannerPanel::setDevice(const ScannerDevice* device)
{
    if (job_.working())
        session().cancel(job_.workJob());
    options_.clear();
    if (device) {
        device_ = *device;
        setStatusText(deviceTitle_, QString::fromStdString(deviceTitle(*device)));
        setStatusText(status_, tr("Opening the scanner\u2026"));
        const int job = session().nextJob();
        job_.deviceChosen(job);
        session().requestOpen(job, *device);
    } else {
        device_.reset();
        job_.deviceChosen(0);
        setStatusText(deviceTitle_, tr("No scanner selected"));
        setStatusText(status_, tr("Choose a scanner in the list."));
        session().requestClose();
    }
    preview_->setDevice(device ? deviceTitle(*device) : std::string());
    showControls();
    updateButtons();
}

void ScannerPanel::deviceOpened(int job, const OptionList& options)
{
    if (!job_.acceptOpened(job))
        return;
    setStatusText(status_, tr("Ready to scan."));
    optionsArrived(options);
}

void ScannerPanel::deviceOpenFailed(int job, const ScanError& error)
{
    if (!job_.acceptOpenFailed(job))
        return;
    setStatusText(status_, tr("The scanner could not be opened."));
    updateButtons();
    reportError(error);
}

void ScannerPanel::optionEdited(const OptionDescriptor& option, const OptionValue& value)
{
    if (!job_.canStartWork())
        return;
    const int job = session().nextJob();
    job_.optionsRequested(job);
    session().requestSetOption(job, option, value);
}

void ScannerPanel::optionsChanged(int job, const OptionList& options, bool)
{
    if (job_.acceptOptions(job))
        optionsArrived(options);
}

void ScannerPanel::optionFailed(int job, const ScanError& error, const OptionList& options)
{
    if (!job_.acceptOptionFailure(job))
        return;
    optionsArrived(options);
    reportError(error);
}

void ScannerPanel::optionsArrived(const OptionList& options)
{
    options_ = options;
    const auto chosen = static_cast<ImageFormat>(format_->currentData().toInt());
    const ImageFormat kept = formatForSettings(chosen, options_);
    if (kept != chosen)
        format_->setCurrentIndex(format_->findData(static_cast<int>(kept)));
    preview_->showOptions(options_);
    showControls();
    updateButtons();
}

void ScannerPanel::showControls()
{
    controls_->show(options_, showingAdvanced());
}

void ScannerPanel::updateButtons()
{
    const bool working = job_.working();
    scanButton_->setEnabled(job_.canStartWork());
    cancelButton_->setEnabled(working);
    format_->setEnabled(!working);
    const auto format = static_cast<ImageFormat>(format_->currentData().toInt());
    quality_->setEnabled(!working && format == ImageFormat::Jpeg);
    oneFile_->setEnabled(!working && oneFileForBatch(format, feederChosen(), true));
    modes_->setEnabled(!working);
    controls_->setEnabled(!working);
    preview_->updateButtons();
}

void ScannerPanel::reportError(const ScanError& error)
{
    if (delegate)
        delegate->scannerDeviceViewDidEncounterError(owner_, error);
}

void ScannerPanel::startScan()
{
    if (!device_)
        return;
    ScanRequest request;
    request.folder = destination_->folder();
    request.documentName = documentName;
    request.format = static_cast<ImageFormat>(format_->currentData().toInt());
    request.jpegQuality = quality_->value();
    request.deviceTitle = deviceTitle(*device_);
    request.batch = feederChosen();
    request.oneFile = oneFile_->isChecked();
    const int job = session().nextJob();
    if (!job_.startWork(DeviceJob::Work::Scanning, job))
        return;
    fillingOneFile_ = oneFileForBatch(request.format, request.batch, request.oneFile);
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    preview_->clearLiveScan();
    setStatusText(status_, tr("Scanning\u2026"));
    updateButtons();
    session().requestScan(job, request);
}

bool ScannerPanel::feederChosen() const
{
    if (const OptionDescriptor* source = findOption(options_, "source")) {
        if (const auto* value = std::get_if<std::string>(&source->value))
            return isFeederSource(*value);
    }
    return false;
}

void ScannerPanel::finishWhatIsFinished(std::function<void()> done)
{
    if (!job_.isScan(job_.workJob()) || !fillingOneFile_) {
        done();
        return;
    }
    // The pages finished so far are kept, as on Cancel; the file is
    // reported before the scan ends, and done follows that.
    if (!whenFinished_)
        session().cancel(job_.workJob());
    whenFinished_ = std::move(done);
}

void ScannerPanel::previewStarted()
{
    progress_->setRange(0, 0);
    setStatusText(status_, tr("Previewing\u2026"));
    updateButtons();
}

void ScannerPanel::previewEnded(ScanOutcome outcome, const ScanError& error)
{
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    setStatusText(status_, outcome == ScanOutcome::Completed   ? tr("Drag on the preview to choose the area to scan.")
                     : outcome == ScanOutcome::Cancelled ? tr("Preview cancelled.")
                                                         : tr("The preview failed."));
    updateButtons();
    if (isError(outcome))
        reportError(error);
}

void ScannerPanel::cancelScan()
{
    if (!job_.working())
        return;
    setStatusText(status_, tr("Cancelling\u2026"));
    cancelButton_->setEnabled(false);
    session().cancel(job_.workJob());
}

void ScannerPanel::scanProgress(int job, double fraction)
{
    if (job != job_.workJob())
        return;
    if (fraction < 0) {
        progress_->setRange(0, 0);
    } else {
        progress_->setRange(0, 1000);
        progress_->setValue(static_cast<int>(fraction * 1000));
    }
}

void ScannerPanel::pageScanned(int job, const std::filesystem::path& file)
{
    // A page that was complete before a cancel is still a file in the folder:
    // it is reported like any other.
    if (!job_.isScan(job))
        return;
    destination_->scanSaved(file);
    if (delegate)
        delegate->scannerDeviceViewDidScanToURL(owner_, file, nullptr);
}

void ScannerPanel::scanFailed(int job, const ScanError& error)
{
    if (job_.isScan(job) && delegate)
        delegate->scannerDeviceViewDidScanToURL(owner_, {}, &error);
}

void ScannerPanel::scanEnded(int job, ScanOutcome outcome)
{
    if (!job_.isScan(job))
        return;
    job_.finishWork(job);
    fillingOneFile_ = false;
    progress_->setRange(0, 1000);
    progress_->setValue(outcome == ScanOutcome::Completed || outcome == ScanOutcome::FeederEmpty ? 1000 : 0);
    switch (outcome) {
    case ScanOutcome::Completed:
        setStatusText(status_, tr("Scan complete."));
        break;
    case ScanOutcome::FeederEmpty:
        setStatusText(status_, tr("All pages in the feeder are scanned."));
        break;
    case ScanOutcome::Cancelled:
        setStatusText(status_, tr("Scan cancelled."));
        break;
    default:
        setStatusText(status_, tr("The scan failed."));
        break;
    }
    updateButtons();
    if (whenFinished_)
        std::exchange(whenFinished_, {})();
}

}
