#include "ui/ScannerPanel.h"

#include "ui/DestinationControls.h"
#include "ui/FormatControls.h"
#include "ui/MnemonicClick.h"
#include "ui/OptionsForm.h"
#include "ui/PreviewPanel.h"
#include "ui/ScanReport.h"
#include "ui/StatusLine.h"
#include "sane/SaneSession.h"
#include "scan/DeviceClassification.h"
#include "scan/FormatChoice.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace ui {

namespace {
// The values are tab indexes, so they must match the order of the addTab calls in the constructor.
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
      controls_(new OptionsForm([this](const OptionDescriptor& option,
                                       const OptionValue& value) { optionEdited(option, value); },
                                [this](PaperSize size) {
                                    job_.canStartWork() ? preview_->choosePaper(size) : refuseEdit();
                                })),
      preview_(new PreviewPanel(job_)),
      destination_(new DestinationControls),
      format_(new FormatControls),
      status_(newStatusLine(tr("Scanner status"))),
      progress_(new QProgressBar),
      cancelButton_(new QPushButton(tr("&Cancel"))),
      scanButton_(new QPushButton(tr("&Scan")))
{
    deviceTitle_->setTextFormat(Qt::PlainText);
    QFont bold = deviceTitle_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    deviceTitle_->setFont(bold);
    deviceTitle_->setAccessibleName(tr("Scanner"));

    modes_->addTab(tr("S&imple"));
    modes_->addTab(tr("&Advanced"));
    modes_->setAccessibleName(tr("Display mode"));
    modes_->setExpanding(false);

    progress_->setAccessibleName(tr("Scan progress"));
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    cancelButton_->setAccessibleName(tr("Cancel"));
    scanButton_->setAccessibleName(tr("Scan"));
    // Return presses the focused button, as on Linux desktops.
    cancelButton_->setAutoDefault(true);
    scanButton_->setAutoDefault(true);
    clickOnMnemonic(*cancelButton_);
    clickOnMnemonic(*scanButton_);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &ScannerPanel::cancelScan);

    connect(format_, &FormatControls::formatChanged, this, &ScannerPanel::updateButtons);

    auto* actions = new QHBoxLayout;
    actions->addWidget(progress_, 1);
    actions->addWidget(cancelButton_);
    actions->addWidget(scanButton_);

    auto* settingsColumn = new QVBoxLayout;
    settingsColumn->addWidget(modes_);
    settingsColumn->addWidget(controls_, 1);
    settingsColumn->addWidget(format_);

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
    report_ = new ScanReport(
        job_, {status_, progress_, destination_, scanButton_, preview_->pages()},
        [this](const std::filesystem::path& file, const ScanError* error) {
            if (delegate)
                delegate->scannerDeviceViewDidScanToURL(owner_, file, error);
        },
        [this] { updateButtons(); }, this);
    connect(preview_, &PreviewPanel::previewStarted, this, &ScannerPanel::previewStarted);
    connect(preview_, &PreviewPanel::previewEnded, this, &ScannerPanel::previewEnded);
    connect(scanButton_, &QPushButton::clicked, this, &ScannerPanel::startScan);
    connect(cancelButton_, &QPushButton::clicked, this, &ScannerPanel::cancelScan);
    connect(modes_, &QTabBar::currentChanged, this, [this] { showControls(); });
    connect(controls_, &OptionsForm::controlsReplaced, this, &ScannerPanel::orderTabStops);

    orderTabStops();
    setDevice(nullptr);
}

void ScannerPanel::setDisplayModes(bool simple, bool advanced)
{
    simpleMode_ = simple;
    advancedMode_ = advanced;
    modes_->setTabEnabled(SimpleTab, simple);
    modes_->setTabEnabled(AdvancedTab, advanced);
    // The tabs are shown only when there is a choice. With simple false and advanced true, the bar
    // is hidden and the advanced tab becomes current; a change of index refills the form through
    // currentChanged.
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
    // Fronts waiting for their backs are kept: the backs will not come from another device.
    if (report_->awaitingBacks())
        report_->completeHeldDocument();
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
    // An answer that job_ does not accept is dropped before it can touch the status or the
    // options.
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
    // The delegate hears of the error last, when the status and buttons already show the outcome,
    // since it may run code of its own.
    reportError(error);
}

void ScannerPanel::optionEdited(const OptionDescriptor& option, const OptionValue& value)
{
    if (!job_.canStartWork()) {
        refuseEdit();
        return;
    }
    preview_->optionEdited(option.name);
    const int job = session().nextJob();
    // As in setDevice, the job is recorded before the request. options_ is left alone here: the
    // new values arrive with optionsChanged, or with optionFailed if the edit did not succeed.
    job_.optionsRequested(job);
    session().requestSetOption(job, option, value);
}

// The unnamed flag is not needed, because the whole list is replaced whatever changed in it.
void ScannerPanel::optionsChanged(int job, const OptionList& options, bool)
{
    if (job_.acceptOptions(job))
        optionsArrived(options);
}

void ScannerPanel::optionFailed(int job, const ScanError& error, const OptionList& options)
{
    if (!job_.acceptOptionFailure(job))
        return;
    // A failure carries a list too; showing it replaces the value the person tried to set with the
    // one reported.
    optionsArrived(options);
    reportError(error);
}

void ScannerPanel::optionsArrived(const OptionList& options)
{
    // Stored first, because showControls and updateButtons read options_. The preview must have
    // the list before showControls, which asks it for the paper size.
    options_ = options;
    format_->keepFormatFor(options_);
    preview_->showOptions(options_);
    showControls();
    updateButtons();
}

void ScannerPanel::showControls()
{
    controls_->showOptions(options_, showingAdvanced(), preview_->paper());
}

void ScannerPanel::refuseEdit()
{
    // Deferred: the control that reported the edit is still at work.
    QTimer::singleShot(0, this, [this] {
        // options_ never took the refused value, so filling the form from it again puts the
        // earlier setting back. With the panel as its context, the timer does nothing once the
        // panel is gone.
        showControls();
        setStatusText(status_, tr("Options can be changed when the scanner is done."));
    });
}

void ScannerPanel::orderTabStops()
{
    // Controls made later join the end of the window's tab order; the chain
    // is laid again in the order the panel shows them.
    std::vector<QWidget*> stops = preview_->tabStops();
    stops.push_back(modes_);
    for (QWidget* control : controls_->tabStops())
        stops.push_back(control);
    for (QWidget* control : format_->tabStops())
        stops.push_back(control);
    stops.push_back(cancelButton_);
    stops.push_back(scanButton_);
    // Each call links one neighbour to the next: for stops A, B, C it sets A to B, then B to C.
    // The pairs must be laid in this order for the chain to hold.
    for (std::size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void ScannerPanel::updateButtons()
{
    const bool working = job_.working() || report_->waitingForText();
    // Between a two-sided stack's passes Scan reads the backs and Cancel
    // keeps the fronts alone; the settings of the document stay as they are.
    const bool betweenPasses = !working && report_->awaitingBacks();
    // A person who started the work with the keyboard can stop it with the
    // next key: the focus goes to Cancel before Scan, Preview or the setting
    // it was on is disabled under it, and back to Scan afterwards. Left to
    // itself, the focus of a disabled control would wander to the next stop
    // wherever that is.
    QWidget* focused = QApplication::focusWidget();
    if (working) {
        cancelButton_->setEnabled(true);
        if (focused && (focused == scanButton_ || preview_->isAncestorOf(focused) ||
                        controls_->isAncestorOf(focused) || format_->isAncestorOf(focused)))
            cancelButton_->setFocus();
        scanButton_->setEnabled(false);
    } else {
        scanButton_->setEnabled(job_.canStartWork());
        if (focused == cancelButton_ && scanButton_->isEnabled() && !betweenPasses)
            scanButton_->setFocus();
        cancelButton_->setEnabled(betweenPasses);
    }
    // The settings are disabled while the device works, so that none invites
    // a change it would refuse: the format row, and in simple mode the
    // options, a handful of controls whose few state changes a screen reader
    // works through before the outcome's announcement (setStatusText).
    controls_->setEditable(!working && !betweenPasses);
    format_->updateEnabled(working || betweenPasses, feederChosen(options_), bothSidesFeederChosen(options_));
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
    request.format = format_->format();
    request.jpegQuality = format_->jpegQuality();
    request.deviceTitle = deviceTitle(*device_);
    request.batch = feederChosen(options_);
    request.oneFile = format_->oneFile();
    request.textLanguages = format_->textLanguages();
    request.straighten = format_->straighten();
    request.onePicturePages = format_->onePicturePages();
    request.skipBlank = request.batch && format_->skipBlank();
    if (format_->bothSides() && twoSidedDocumentFor(request.format, request.batch, request.oneFile))
        request.sides = report_->awaitingBacks() ? ScanRequest::Sides::Backs : ScanRequest::Sides::Fronts;
    // Each item's area in turn, reported as a feeder's pages are; each is a
    // file of its own.
    for (const ItemArea& item : preview_->itemAreas()) {
        std::vector<OptionSetting> settings = bedAreaSettings(options_, item.area);
        if (!settings.empty())
            request.itemAreas.push_back({std::move(settings), item.cut});
    }
    if (!request.itemAreas.empty()) {
        request.batch = true;
        request.oneFile = false;
        request.skipBlank = false;
        request.sides = ScanRequest::Sides::One;
    }
    const int job = session().nextJob();
    if (!job_.startWork(DeviceJob::Work::Scanning, job))
        return;
    preview_->clearLiveScan();
    updateButtons();
    report_->begin(request);
    session().requestScan(job, request);
}

void ScannerPanel::previewStarted()
{
    // An empty range makes the bar a busy indicator, as a preview gives no measure of progress
    // here; previewEnded restores 0 to 1000.
    progress_->setRange(0, 0);
    updateButtons();
    setStatusText(status_, tr("Previewing\u2026"));
}

void ScannerPanel::previewEnded(ScanOutcome outcome, const ScanError& error)
{
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    updateButtons();
    const QString found = preview_->foundText();
    // The preview's own text is used only after a completed preview that has one. Completed with
    // an empty text gives the hint to drag; a cancelled preview says so even if a text exists.
    setStatusText(status_, outcome == ScanOutcome::Completed && !found.isEmpty() ? found
                     : outcome == ScanOutcome::Completed ? tr("Drag on the preview to choose the area to scan.")
                     : outcome == ScanOutcome::Cancelled ? tr("Preview cancelled.")
                                                         : tr("The preview failed."));
    if (isError(outcome))
        reportError(error);
}

void ScannerPanel::cancelScan()
{
    if (report_->waitingForText()) {
        report_->skipText();
        if (job_.working())
            session().cancel(job_.workJob());
        return;
    }
    if (!job_.working()) {
        if (report_->awaitingBacks())
            report_->completeHeldDocument();
        return;
    }
    // Cancel stays enabled: disabling it would throw the focus out of the
    // panel, and a second press asks again for the same thing.
    setStatusText(status_, tr("Cancelling\u2026"));
    session().cancel(job_.workJob());
}

}
