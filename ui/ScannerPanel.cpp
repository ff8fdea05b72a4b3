#include "ui/ScannerPanel.h"

#include "ui/PreviewView.h"
#include "ui/ScannerControls.h"
#include "ui/StatusText.h"
#include "scan/DeviceClassification.h"
#include "scan/ScanMode.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QVBoxLayout>

namespace ui {

namespace {
enum ModeTab { SimpleTab = 0, AdvancedTab = 1 };
}

ScannerPanel::ScannerPanel(ScannerDeviceView& owner)
    : owner_(owner),
      deviceTitle_(new QLabel),
      modes_(new QTabBar),
      controlsArea_(new QScrollArea),
      preview_(new PreviewView),
      previewButton_(new QPushButton(tr("Preview"))),
      clearAreaButton_(new QPushButton(tr("Clear area"))),
      format_(new QComboBox),
      quality_(new QSpinBox),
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

    controlsArea_->setWidgetResizable(true);
    controlsArea_->setFrameShape(QFrame::NoFrame);

    for (ImageFormat format : allImageFormats())
        format_->addItem(QString::fromStdString(displayNameFor(format)), static_cast<int>(format));
    format_->setAccessibleName(tr("Format"));
    quality_->setRange(10, 100);
    quality_->setValue(75);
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
    previewButton_->setAccessibleName(tr("Preview"));
    clearAreaButton_->setAccessibleName(tr("Clear area"));
    clearAreaButton_->setToolTip(tr("Scan the whole bed again"));
    scanButton_->setAccessibleName(tr("Scan"));

    auto* formatRow = new QFormLayout;
    auto* formatLabel = new QLabel(tr("Format"));
    formatLabel->setBuddy(format_);
    formatRow->addRow(formatLabel, format_);
    auto* qualityLabel = new QLabel(tr("JPEG quality"));
    qualityLabel->setBuddy(quality_);
    formatRow->addRow(qualityLabel, quality_);
    connect(format_, &QComboBox::currentIndexChanged, this, [this] { updateButtons(); });

    auto* actions = new QHBoxLayout;
    actions->addWidget(progress_, 1);
    actions->addWidget(cancelButton_);
    actions->addWidget(scanButton_);

    auto* previewButtons = new QHBoxLayout;
    previewButtons->addWidget(previewButton_);
    previewButtons->addWidget(clearAreaButton_);
    previewButtons->addStretch(1);
    auto* previewColumn = new QVBoxLayout;
    previewColumn->addWidget(preview_, 1);
    previewColumn->addLayout(previewButtons);

    auto* settingsColumn = new QVBoxLayout;
    settingsColumn->addWidget(modes_);
    settingsColumn->addWidget(controlsArea_, 1);
    settingsColumn->addLayout(formatRow);

    auto* columns = new QHBoxLayout;
    columns->addLayout(previewColumn, 1);
    columns->addLayout(settingsColumn, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 4);
    layout->addWidget(deviceTitle_);
    layout->addLayout(columns, 1);
    layout->addWidget(status_);
    layout->addLayout(actions);

    auto& session = sane::SaneSession::instance();
    connect(&session, &sane::SaneSession::deviceOpened, this, &ScannerPanel::deviceOpened);
    connect(&session, &sane::SaneSession::deviceOpenFailed, this, &ScannerPanel::deviceOpenFailed);
    connect(&session, &sane::SaneSession::optionsChanged, this, &ScannerPanel::optionsChanged);
    connect(&session, &sane::SaneSession::optionFailed, this, &ScannerPanel::optionFailed);
    connect(&session, &sane::SaneSession::scanProgress, this, &ScannerPanel::scanProgress);
    connect(&session, &sane::SaneSession::pageScanned, this, &ScannerPanel::pageScanned);
    connect(&session, &sane::SaneSession::scanFailed, this, &ScannerPanel::scanFailed);
    connect(&session, &sane::SaneSession::scanEnded, this, &ScannerPanel::scanEnded);
    connect(&session, &sane::SaneSession::scanImage, this, &ScannerPanel::scanImage);
    connect(&session, &sane::SaneSession::previewUpdated, this, &ScannerPanel::previewUpdated);
    connect(&session, &sane::SaneSession::previewFinished, this, &ScannerPanel::previewFinished);
    connect(previewButton_, &QPushButton::clicked, this, &ScannerPanel::startPreview);
    connect(clearAreaButton_, &QPushButton::clicked, this, [this] { chooseArea(BedArea{}); });
    connect(preview_, &PreviewView::areaChosen, this, &ScannerPanel::chooseArea);
    connect(scanButton_, &QPushButton::clicked, this, &ScannerPanel::startScan);
    connect(cancelButton_, &QPushButton::clicked, this, &ScannerPanel::cancelScan);
    connect(modes_, &QTabBar::currentChanged, this, [this] { rebuildControls(); });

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
    if (scanJob_)
        sane::SaneSession::instance().cancel(scanJob_);
    options_.clear();
    deviceReady_ = false;
    optionJob_ = 0;
    preview_->setPreview({});
    preview_->clearLiveScan();
    preview_->setArea(std::nullopt);
    if (device) {
        device_ = *device;
        setStatusText(deviceTitle_, QString::fromStdString(deviceTitle(*device)));
        setStatusText(status_, tr("Opening the scanner\u2026"));
        openJob_ = sane::SaneSession::instance().nextJob();
        sane::SaneSession::instance().requestOpen(openJob_, *device);
    } else {
        device_.reset();
        openJob_ = 0;
        setStatusText(deviceTitle_, tr("No scanner selected"));
        setStatusText(status_, tr("Choose a scanner in the list."));
        sane::SaneSession::instance().requestClose();
    }
    rebuildControls();
    updateButtons();
}

void ScannerPanel::deviceOpened(int job, const OptionList& options)
{
    if (job != openJob_)
        return;
    deviceReady_ = true;
    setStatusText(status_, tr("Ready to scan."));
    optionsArrived(options);
}

void ScannerPanel::deviceOpenFailed(int job, const ScanError& error)
{
    if (job != openJob_)
        return;
    setStatusText(status_, tr("The scanner could not be opened."));
    updateButtons();
    if (delegate)
        delegate->scannerDeviceViewDidEncounterError(owner_, error);
}

void ScannerPanel::optionEdited(const OptionDescriptor& option, const OptionValue& value)
{
    if (!deviceReady_ || scanJob_)
        return;
    optionJob_ = sane::SaneSession::instance().nextJob();
    sane::SaneSession::instance().requestSetOption(optionJob_, option, value);
}

void ScannerPanel::optionsChanged(int job, const OptionList& options, bool)
{
    if ((job != optionJob_ && job != scanJob_) || !deviceReady_)
        return;
    optionsArrived(options);
}

void ScannerPanel::optionFailed(int job, const ScanError& error, const OptionList& options)
{
    if (job != optionJob_ || !deviceReady_)
        return;
    optionsArrived(options);
    if (delegate)
        delegate->scannerDeviceViewDidEncounterError(owner_, error);
}

void ScannerPanel::optionsArrived(const OptionList& options)
{
    options_ = options;
    const auto chosen = static_cast<ImageFormat>(format_->currentData().toInt());
    const ImageFormat kept = formatForSettings(chosen, options_);
    if (kept != chosen)
        format_->setCurrentIndex(format_->findData(static_cast<int>(kept)));
    preview_->setArea(currentBedArea(options_));
    const OptionDescriptor* right = findOption(options_, "br-x");
    const OptionDescriptor* bottom = findOption(options_, "br-y");
    if (right && bottom && right->constraint == ConstraintKind::Range && bottom->constraint == ConstraintKind::Range)
        preview_->setBedSize(QSizeF(right->range.max - right->range.min, bottom->range.max - bottom->range.min));
    rebuildControls();
    updateButtons();
}

void ScannerPanel::chooseArea(const BedArea& area)
{
    const std::vector<OptionSetting> settings = bedAreaSettings(options_, area);
    if (!deviceReady_ || scanJob_ || settings.empty())
        return;
    optionJob_ = sane::SaneSession::instance().nextJob();
    sane::SaneSession::instance().requestSetOptions(optionJob_, settings);
}

QString ScannerPanel::labelFor(const OptionDescriptor& option) const
{
    if (!showingAdvanced()) {
        if (option.name == "source")
            return tr("Source");
        if (option.name == "mode")
            return tr("Mode");
        if (option.name == "resolution")
            return tr("Resolution");
    }
    return QString::fromStdString(option.title.empty() ? option.name : option.title);
}

void ScannerPanel::rebuildControls()
{
    const QString focused = focusWidget() ? focusWidget()->objectName() : QString();
    auto* form = new QWidget;
    auto* layout = new QFormLayout(form);
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const OptionList shown = filtered(options_, showingAdvanced() ? shownInAdvancedMode : shownInSimpleMode);
    const OptionList ordered = [&] {
        if (showingAdvanced())
            return shown;
        OptionList simple;
        for (const std::string& name : simpleOptionNames()) {
            if (const OptionDescriptor* option = findOption(shown, name))
                simple.push_back(*option);
        }
        return simple;
    }();
    const OptionEdited edited = [this](const OptionDescriptor& option, const OptionValue& value) {
        optionEdited(option, value);
    };
    for (const OptionDescriptor& option : ordered) {
        const OptionControl control = makeOptionControl(option, labelFor(option), edited);
        if (scanJob_)
            control.widget->setEnabled(false);
        if (control.needsLabel) {
            auto* label = new QLabel(labelFor(option));
            label->setTextFormat(Qt::PlainText);
            label->setBuddy(control.widget);
            layout->addRow(label, control.widget);
        } else {
            layout->addRow(control.widget);
        }
    }
    controlsArea_->setWidget(form);
    if (!focused.isEmpty()) {
        if (auto* again = form->findChild<QWidget*>(focused))
            again->setFocus();
    }
}

void ScannerPanel::updateButtons()
{
    const bool scanning = scanJob_ != 0;
    const std::optional<BedArea> area = currentBedArea(options_);
    scanButton_->setEnabled(deviceReady_ && !scanning);
    previewButton_->setEnabled(deviceReady_ && !scanning && area.has_value());
    clearAreaButton_->setEnabled(deviceReady_ && !scanning && area && !area->isWholeBed());
    cancelButton_->setEnabled(scanning);
    format_->setEnabled(!scanning);
    quality_->setEnabled(!scanning && static_cast<ImageFormat>(format_->currentData().toInt()) == ImageFormat::Jpeg);
    modes_->setEnabled(!scanning);
    if (QWidget* form = controlsArea_->widget())
        form->setEnabled(!scanning);
}

void ScannerPanel::startScan()
{
    if (!deviceReady_ || scanJob_ || !device_)
        return;
    ScanRequest request;
    request.folder = downloadsDirectory;
    request.documentName = documentName;
    request.format = static_cast<ImageFormat>(format_->currentData().toInt());
    request.jpegQuality = quality_->value();
    request.deviceTitle = deviceTitle(*device_);
    if (const OptionDescriptor* source = findOption(options_, "source")) {
        if (const auto* value = std::get_if<std::string>(&source->value))
            request.batch = isFeederSource(*value);
    }
    scanJob_ = sane::SaneSession::instance().nextJob();
    previewing_ = false;
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    preview_->clearLiveScan();
    setStatusText(status_, tr("Scanning\u2026"));
    updateButtons();
    sane::SaneSession::instance().requestScan(scanJob_, request);
}

void ScannerPanel::startPreview()
{
    if (!deviceReady_ || scanJob_ || !device_)
        return;
    scanJob_ = sane::SaneSession::instance().nextJob();
    previewing_ = true;
    progress_->setRange(0, 0);
    preview_->clearLiveScan();
    setStatusText(status_, tr("Previewing\u2026"));
    updateButtons();
    sane::SaneSession::instance().requestPreview(scanJob_, deviceTitle(*device_));
}

void ScannerPanel::previewUpdated(int job, const QImage& soFar)
{
    if (job == scanJob_ && previewing_)
        preview_->setPreview(soFar);
}

void ScannerPanel::previewFinished(int job, ScanOutcome outcome, const ScanError& error, const QImage& image)
{
    if (job != scanJob_ || !previewing_)
        return;
    scanJob_ = 0;
    previewing_ = false;
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    if (!image.isNull())
        preview_->setPreview(image);
    setStatusText(status_, outcome == ScanOutcome::Completed   ? tr("Drag on the preview to choose the area to scan.")
                     : outcome == ScanOutcome::Cancelled ? tr("Preview cancelled.")
                                                         : tr("The preview failed."));
    updateButtons();
    if (isError(outcome) && delegate)
        delegate->scannerDeviceViewDidEncounterError(owner_, error);
}

void ScannerPanel::scanImage(int job, const QImage& soFar)
{
    if (job == scanJob_ && !previewing_)
        preview_->setLiveScan(soFar);
}

void ScannerPanel::cancelScan()
{
    if (!scanJob_)
        return;
    setStatusText(status_, tr("Cancelling\u2026"));
    cancelButton_->setEnabled(false);
    sane::SaneSession::instance().cancel(scanJob_);
}

void ScannerPanel::scanProgress(int job, double fraction)
{
    if (job != scanJob_)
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
    if (job != scanJob_)
        return;
    if (delegate)
        delegate->scannerDeviceViewDidScanToURL(owner_, file, nullptr);
}

void ScannerPanel::scanFailed(int job, const ScanError& error)
{
    if (job != scanJob_)
        return;
    if (delegate)
        delegate->scannerDeviceViewDidScanToURL(owner_, {}, &error);
}

void ScannerPanel::scanEnded(int job, ScanOutcome outcome)
{
    if (job != scanJob_ || previewing_)
        return;
    scanJob_ = 0;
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
    if (!device_)
        deviceReady_ = false;
    updateButtons();
}

}
