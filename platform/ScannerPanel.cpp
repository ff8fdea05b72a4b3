/*
 * Shows the chosen scanner's options and runs scans with them. The panel sends numbered requests
 * to open, set an option or scan to the shared session, and its slots ignore replies whose number
 * is not the one kept in openJob_, optionJob_ or scanJob_. Zero in these fields means no job. Each
 * reply about options replaces options_ as a whole, and the form is then rebuilt from it. While
 * scanJob_ is set, edits and further scans are refused, and only scanEnded() clears it.
 */
#include "platform/ScannerPanel.h"

#include "platform/ScannerControls.h"
#include "scan/DeviceClassification.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

namespace platform {

namespace {
// The values are tab indexes and must follow the order of the addTab calls.
enum ModeTab { SimpleTab = 0, AdvancedTab = 1 };
}

ScannerPanel::ScannerPanel(ScannerDeviceView& owner)
    : owner_(owner),
      deviceTitle_(new QLabel),
      modes_(new QTabBar),
      controlsArea_(new QScrollArea),
      format_(new QComboBox),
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

    // Each entry carries its enum value as data, which startScan() casts back, so the order of the
    // entries does not matter.
    for (ImageFormat format : allImageFormats())
        format_->addItem(QString::fromStdString(displayNameFor(format)), static_cast<int>(format));
    format_->setAccessibleName(tr("Format"));

    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setAccessibleName(tr("Scanner status"));
    progress_->setAccessibleName(tr("Scan progress"));
    // Progress is kept in thousandths of a page.
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    cancelButton_->setAccessibleName(tr("Cancel"));
    scanButton_->setAccessibleName(tr("Scan"));

    auto* formatRow = new QFormLayout;
    auto* formatLabel = new QLabel(tr("Format"));
    formatLabel->setBuddy(format_);
    formatRow->addRow(formatLabel, format_);

    auto* actions = new QHBoxLayout;
    actions->addWidget(progress_, 1);
    actions->addWidget(cancelButton_);
    actions->addWidget(scanButton_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 4);
    layout->addWidget(deviceTitle_);
    layout->addWidget(modes_);
    layout->addWidget(controlsArea_, 1);
    layout->addLayout(formatRow);
    layout->addWidget(status_);
    layout->addLayout(actions);

    auto& session = SaneSession::instance();
    connect(&session, &SaneSession::deviceOpened, this, &ScannerPanel::deviceOpened);
    connect(&session, &SaneSession::deviceOpenFailed, this, &ScannerPanel::deviceOpenFailed);
    connect(&session, &SaneSession::optionsChanged, this, &ScannerPanel::optionsChanged);
    connect(&session, &SaneSession::optionFailed, this, &ScannerPanel::optionFailed);
    connect(&session, &SaneSession::scanProgress, this, &ScannerPanel::scanProgress);
    connect(&session, &SaneSession::pageScanned, this, &ScannerPanel::pageScanned);
    connect(&session, &SaneSession::scanFailed, this, &ScannerPanel::scanFailed);
    connect(&session, &SaneSession::scanEnded, this, &ScannerPanel::scanEnded);
    connect(scanButton_, &QPushButton::clicked, this, &ScannerPanel::startScan);
    connect(cancelButton_, &QPushButton::clicked, this, &ScannerPanel::cancelScan);
    // Connected after the tabs are added, because adding the first one already changes the current
    // index.
    connect(modes_, &QTabBar::currentChanged, this, [this] { rebuildControls(); });

    // Sets up the texts, form and buttons for the state without a scanner.
    setDevice(nullptr);
}

void ScannerPanel::setDisplayModes(bool simple, bool advanced)
{
    simpleMode_ = simple;
    advancedMode_ = advanced;
    modes_->setTabEnabled(SimpleTab, simple);
    modes_->setTabEnabled(AdvancedTab, advanced);
    // The tab bar appears only when there is a choice; with both modes allowed, the panel starts
    // in Simple.
    modes_->setVisible(simple && advanced);
    modes_->setCurrentIndex(simple ? SimpleTab : AdvancedTab);
}

bool ScannerPanel::showingAdvanced() const
{
    return modes_->currentIndex() == AdvancedTab;
}

void ScannerPanel::setDevice(const ScannerDevice* device)
{
    // scanJob_ keeps its number until scanEnded() arrives, so pages finished before the cancel are
    // still reported and no new scan can start in between.
    if (scanJob_)
        SaneSession::instance().cancel(scanJob_);
    // Drops the old scanner's options at once, so its controls do not linger while the next one
    // opens. Resetting optionJob_ makes late replies to its edits go unheeded.
    options_.clear();
    deviceReady_ = false;
    optionJob_ = 0;
    if (device) {
        device_ = *device;
        deviceTitle_->setText(QString::fromStdString(deviceTitle(*device)));
        status_->setText(tr("Opening the scanner\u2026"));
        // If the user picks another scanner before this one has opened, the number moves on and
        // the earlier reply is ignored.
        openJob_ = SaneSession::instance().nextJob();
        SaneSession::instance().requestOpen(openJob_, *device);
    } else {
        device_.reset();
        openJob_ = 0;
        deviceTitle_->setText(tr("No scanner selected"));
        status_->setText(tr("Choose a scanner in the list."));
        SaneSession::instance().requestClose();
    }
    rebuildControls();
    updateButtons();
}

void ScannerPanel::deviceOpened(int job, const OptionList& options)
{
    if (job != openJob_)
        return;
    options_ = options;
    deviceReady_ = true;
    status_->setText(tr("Ready to scan."));
    rebuildControls();
    updateButtons();
}

void ScannerPanel::deviceOpenFailed(int job, const ScanError& error)
{
    if (job != openJob_)
        return;
    status_->setText(tr("The scanner could not be opened."));
    // deviceReady_ has been false since setDevice(), so the Scan button stays disabled.
    updateButtons();
    if (delegate)
        delegate->scannerDeviceViewDidEncounterError(owner_, error);
}

void ScannerPanel::optionEdited(const OptionDescriptor& option, const OptionValue& value)
{
    if (!deviceReady_ || scanJob_)
        return;
    // Only the reply to the latest edit is shown. After two quick edits the first reply no longer
    // matches, and the second brings the whole list anyway.
    optionJob_ = SaneSession::instance().nextJob();
    SaneSession::instance().requestSetOption(optionJob_, option, value);
}

void ScannerPanel::optionsChanged(int job, const OptionList& options, bool)
{
    if (job != optionJob_ || !deviceReady_)
        return;
    options_ = options;
    rebuildControls();
}

void ScannerPanel::optionFailed(int job, const ScanError& error, const OptionList& options)
{
    if (job != optionJob_ || !deviceReady_)
        return;
    // A refused edit also comes with a list of options; rebuilding from it replaces the value the
    // user entered in the control.
    options_ = options;
    rebuildControls();
    if (delegate)
        delegate->scannerDeviceViewDidEncounterError(owner_, error);
}

// Simple mode gives three common options translated labels. Otherwise the label is the device's
// own title, or the option name where the title is empty.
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
    // Rebuilding destroys the control that has the focus, so its object name is noted here and
    // looked up in the new form. This works only while a control keeps the same name from one form
    // to the next.
    const QString focused = focusWidget() ? focusWidget()->objectName() : QString();
    auto* form = new QWidget;
    auto* layout = new QFormLayout(form);
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const OptionList shown = filtered(options_, showingAdvanced() ? shownInAdvancedMode : shownInSimpleMode);
    // Advanced mode keeps the order of the filtered list. Simple mode follows simpleOptionNames()
    // and skips names the device does not offer.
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
    // The scroll area owns its widget and deletes the previous form here, so pointers to old
    // controls must not be kept.
    controlsArea_->setWidget(form);
    if (!focused.isEmpty()) {
        if (auto* again = form->findChild<QWidget*>(focused))
            again->setFocus();
    }
}

void ScannerPanel::updateButtons()
{
    const bool scanning = scanJob_ != 0;
    scanButton_->setEnabled(deviceReady_ && !scanning);
    cancelButton_->setEnabled(scanning);
    format_->setEnabled(!scanning);
    modes_->setEnabled(!scanning);
    // Disabling the form blocks all the controls in it with one call.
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
    request.deviceTitle = deviceTitle(*device_);
    // There is no separate batch setting: a source recognised as a feeder turns it on. Without a
    // source option holding text, the request keeps its default.
    if (const OptionDescriptor* source = findOption(options_, "source")) {
        if (const auto* value = std::get_if<std::string>(&source->value))
            request.batch = isFeederSource(*value);
    }
    // Set before updateButtons() and the request, since the buttons depend on it and replies are
    // matched against it.
    scanJob_ = SaneSession::instance().nextJob();
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    status_->setText(tr("Scanning\u2026"));
    updateButtons();
    SaneSession::instance().requestScan(scanJob_, request);
}

void ScannerPanel::cancelScan()
{
    if (!scanJob_)
        return;
    status_->setText(tr("Cancelling\u2026"));
    // The job is still running at this point. The button stays off until scanEnded() brings the
    // final outcome.
    cancelButton_->setEnabled(false);
    SaneSession::instance().cancel(scanJob_);
}

void ScannerPanel::scanProgress(int job, double fraction)
{
    if (job != scanJob_)
        return;
    // A range of 0 to 0 turns the bar into a busy indicator, for pages of unknown length.
    if (fraction < 0) {
        progress_->setRange(0, 0);
    } else {
        // Restores the range in case the bar was in its busy state; a fraction of 0.25 then shows
        // as 250.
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
    // A null error tells the delegate that the page was saved.
    if (delegate)
        delegate->scannerDeviceViewDidScanToURL(owner_, file, nullptr);
}

void ScannerPanel::scanFailed(int job, const ScanError& error)
{
    if (job != scanJob_)
        return;
    // The same callback reports failures, with an empty path and the error. scanJob_ stays set,
    // because the job ends in scanEnded().
    if (delegate)
        delegate->scannerDeviceViewDidScanToURL(owner_, {}, &error);
}

void ScannerPanel::scanEnded(int job, ScanOutcome outcome)
{
    if (job != scanJob_)
        return;
    scanJob_ = 0;
    progress_->setRange(0, 1000);
    // The bar ends full only for a finished page or batch; a cancelled or failed scan drops it
    // back to zero.
    progress_->setValue(outcome == ScanOutcome::Completed || outcome == ScanOutcome::FeederEmpty ? 1000 : 0);
    switch (outcome) {
    case ScanOutcome::Completed:
        status_->setText(tr("Scan complete."));
        break;
    case ScanOutcome::FeederEmpty:
        status_->setText(tr("All pages in the feeder are scanned."));
        break;
    case ScanOutcome::Cancelled:
        status_->setText(tr("Scan cancelled."));
        break;
    // Takes all remaining outcomes, among them a feeder that held no sheets at the first page.
    default:
        status_->setText(tr("The scan failed."));
        break;
    }
    if (!device_)
        deviceReady_ = false;
    updateButtons();
}

}
