#include "ui/PreviewPanel.h"

#include "ui/PreviewView.h"
#include "ui/ScannedPagesStrip.h"
#include "sane/DisplayImage.h"
#include "sane/SaneSession.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

namespace {
// Around what was found, so that an edge the preview saw a pixel short is
// still scanned.
constexpr double itemMarginMm = 1;
}

PreviewPanel::PreviewPanel(DeviceJob& job, QWidget* parent)
    : QWidget(parent),
      job_(job),
      view_(new PreviewView),
      previewButton_(new QPushButton(tr("&Preview"))),
      clearAreaButton_(new QPushButton(tr("C&lear area"))),
      eachItem_(new QCheckBox(tr("Scan each i&tem separately"))),
      pages_(new ScannedPagesStrip)
{
    eachItem_->setAccessibleName(tr("Scan each item separately"));
    eachItem_->setToolTip(tr("One file for each thing found on the glass"));
    eachItem_->setVisible(false);
    previewButton_->setAccessibleName(tr("Preview"));
    clearAreaButton_->setAccessibleName(tr("Clear area"));
    clearAreaButton_->setToolTip(tr("Scan the whole bed again"));
    previewButton_->setAutoDefault(true);
    clearAreaButton_->setAutoDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(previewButton_);
    buttons->addWidget(clearAreaButton_);
    buttons->addStretch(1);
    buttons->addWidget(eachItem_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);
    layout->addWidget(pages_);

    auto& session = sane::SaneSession::instance();
    connect(&session, &sane::SaneSession::previewUpdated, this, &PreviewPanel::previewUpdated);
    connect(&session, &sane::SaneSession::previewFinished, this, &PreviewPanel::previewFinished);
    connect(&session, &sane::SaneSession::scanImage, this, &PreviewPanel::scanImage);
    connect(previewButton_, &QPushButton::clicked, this, &PreviewPanel::startPreview);
    connect(clearAreaButton_, &QPushButton::clicked, this, [this] { chooseArea(BedArea{}); });
    connect(view_, &PreviewView::areaChosen, this, &PreviewPanel::chooseArea);
    connect(pages_, &ScannedPagesStrip::pageChosen, this, &PreviewPanel::showPage);
    connect(view_, &PreviewView::pageHidden, this, [this] {
        pages_->forgetChoice();
        view_->setAccessibleDescription(areaDescription_);
    });
}

void PreviewPanel::showPage(const QImage& page, const QString& name)
{
    if (page.isNull()) {
        view_->clearLiveScan();
        return;
    }
    view_->showPage(page);
    // What the view shows, for those who cannot see it.
    view_->setAccessibleDescription(tr("Showing %1. Press on it to choose the area to scan.").arg(name));
}

// Clears what belonged to the previous device. options_ is emptied before describeArea and
// updateButtons, which both read it.
void PreviewPanel::setDevice(const std::string& deviceTitle)
{
    deviceTitle_ = deviceTitle;
    options_.clear();
    view_->setPreview({});
    view_->clearLiveScan();
    view_->setArea(std::nullopt);
    forgetItems();
    describeArea();
    updateButtons();
}

void PreviewPanel::showOptions(const OptionList& options)
{
    // A device is ready and the person has yet to press Scan: the memory
    // for the running scan's picture is taken now. Later than the window's
    // first paint, which it would otherwise hold up.
    if (!liveScanPrepared_) {
        liveScanPrepared_ = true;
        // The view is the timer's context object, so the call is dropped if the view is destroyed
        // within the 300 ms.
        QTimer::singleShot(300, view_, [view = view_] {
            view->prepareLiveScan(DisplayImage::largestWidth, DisplayImage::largestHeight);
        });
    }
    options_ = options;
    view_->setArea(currentBedArea(options_));
    describeArea();
    // The flag is cleared before the paper is asked for again. The options that follow from that
    // request therefore do not trigger another one, even if the device settles on a different
    // area.
    if (std::exchange(keepPaper_, false) && paper_ && !paperSizeMatches(options_, *paper_))
        applySettings(paperSizeSettings(options_, *paper_));
    // A device that reports no bed size leaves the view with the proportions it had.
    if (const std::optional<BedSize> bed = bedSize(options_))
        view_->setBedSize(QSizeF(bed->width, bed->height));
    updateButtons();
}

void PreviewPanel::clearLiveScan()
{
    view_->clearLiveScan();
}

// Depends on the options, the job state and the items found, so it has to run after a change to
// any of them.
void PreviewPanel::updateButtons()
{
    const std::optional<BedArea> area = currentBedArea(options_);
    const bool free = job_.canStartWork();
    previewButton_->setEnabled(free && area.has_value());
    // There is nothing to clear when the area is already the whole bed.
    clearAreaButton_->setEnabled(free && area && !area->isWholeBed());
    // Items lie on the glass: a feeder's pages have a preview of their own.
    eachItem_->setVisible(items_.size() >= 2 && !feederChosen(options_));
}

// Nothing on screen is touched until the job state has accepted the work, so a refused start
// leaves the old preview and items standing.
void PreviewPanel::startPreview()
{
    auto& session = sane::SaneSession::instance();
    const int job = session.nextJob();
    // The number is registered before the request goes out; previewUpdated and previewFinished
    // ignore a job that is not the current preview.
    if (!job_.startWork(DeviceJob::Work::Previewing, job))
        return;
    view_->clearLiveScan();
    forgetItems();
    emit previewStarted();
    session.requestPreview(job, deviceTitle_);
}

void PreviewPanel::describeArea()
{
    // What the frame on the preview shows, for those who cannot see it.
    const std::optional<AreaExtent> area = areaExtent(options_);
    const auto describe = [this](const QString& text) {
        areaDescription_ = text;
        if (!view_->showsPage())
            view_->setAccessibleDescription(text);
    };
    if (!area) {
        describe(tr("No scan area to choose."));
        return;
    }
    const QString unit = QString::fromStdString(unitSymbol(area->unit));
    const auto number = [](double value) { return QString::number(value, 'f', value == std::floor(value) ? 0 : 1); };
    describe(tr("Scan area %1 × %2 %5, %3 %5 from the left and %4 %5 from the top. "
                "Drag to choose another.")
                 .arg(number(area->width), number(area->height), number(area->left), number(area->top), unit));
}

std::vector<QWidget*> PreviewPanel::tabStops() const
{
    return {previewButton_, clearAreaButton_, eachItem_, pages_->list()};
}

std::vector<ItemArea> PreviewPanel::itemAreas() const
{
    std::vector<ItemArea> areas;
    const std::optional<BedSize> bed = bedSize(options_);
    if (eachItem_->isHidden() || !eachItem_->isChecked() || !bed)
        return areas;
    for (const GlassItem& item : items_) {
        const BedArea area = itemArea(item, *bed, itemMarginMm);
        areas.push_back({area, itemCut(item, area, *bed)});
    }
    return areas;
}

// Serves drags, the clear button and the items found. Each sets an area that is no longer the
// chosen paper, so the paper is forgotten.
void PreviewPanel::chooseArea(const BedArea& area)
{
    paper_.reset();
    applySettings(bedAreaSettings(options_, area));
}

void PreviewPanel::choosePaper(PaperSize size)
{
    paper_ = size;
    applySettings(paperSizeSettings(options_, size));
}

// Must be called before the options resulting from the edit reach showOptions, which uses up
// keepPaper_. With a paper chosen, editing "mode" sets the flag and the paper is checked again;
// editing an edge drops the paper and leaves the flag off.
void PreviewPanel::optionEdited(const std::string& name)
{
    const bool edge = std::find(areaOptionNames.begin(), areaOptionNames.end(), name) != areaOptionNames.end() ||
                      name == "page-width" || name == "page-height";
    if (edge)
        paper_.reset();
    keepPaper_ = paper_.has_value();
}

// Does nothing while the device is busy or when there is nothing to set. Callers are not told, so
// they must not count on the area having changed.
void PreviewPanel::applySettings(const std::vector<OptionSetting>& settings)
{
    if (!job_.canStartWork() || settings.empty())
        return;
    auto& session = sane::SaneSession::instance();
    const int job = session.nextJob();
    // The job state learns the number before the session is asked, so it knows the job by the time
    // an answer comes.
    job_.optionsRequested(job);
    session.requestSetOptions(job, settings);
}

// Rows from an earlier preview may still arrive after a new one has started; the job test drops
// them.
void PreviewPanel::previewUpdated(int job, const QImage& soFar)
{
    if (job_.isPreview(job))
        view_->setPreview(soFar);
}

void PreviewPanel::previewFinished(int job, ScanOutcome outcome, const ScanError& error, const QImage& image)
{
    if (!job_.isPreview(job))
        return;
    // Must come before findItems: the area it chooses goes through applySettings, which does
    // nothing until the device is free for work.
    job_.finishWork(job);
    // A preview that was stopped or failed still shows the picture it got, but only a completed
    // one is searched for items.
    if (!image.isNull())
        view_->setPreview(image);
    if (outcome == ScanOutcome::Completed && !image.isNull())
        findItems(image);
    updateButtons();
    // Sent last, so that a listener can already read foundText() and itemAreas().
    emit previewEnded(outcome, error);
}

// Sets items_, foundText_ and the scan area together, or leaves all three alone when a condition
// is not met.
void PreviewPanel::findItems(const QImage& preview)
{
    // Only where the area is in millimetres over the whole bed the preview
    // shows; a feeder's page is not lying on the glass.
    const std::optional<AreaExtent> extent = areaExtent(options_);
    const std::optional<BedSize> bed = bedSize(options_);
    if (feederChosen(options_) || !bed || !extent || extent->unit != OptionUnit::Millimetre)
        return;
    // The finder is given one or three bytes per pixel, so any other format is converted first.
    // `pixels` has to live through the call, which gets a bare pointer to its data.
    const QImage pixels = preview.format() == QImage::Format_Grayscale8 || preview.format() == QImage::Format_RGB888
                              ? preview
                              : preview.convertToFormat(QImage::Format_RGB888);
    // The row length is passed separately because QImage pads its rows to four bytes: 101 RGB
    // pixels take 303 bytes in a row of 304.
    const GlassFinding found =
        findGlassItems({pixels.constBits(), pixels.width(), pixels.height(), static_cast<int>(pixels.bytesPerLine()),
                        pixels.format() == QImage::Format_Grayscale8 ? 1 : 3},
                       *bed);
    if (found.verdict != GlassVerdict::Items)
        return;
    items_ = found.items;
    // Without the margin, so that the text gives the size of what was found. Edges are fractions
    // of the bed: 0.1 to 0.6 of a 210 mm width is 105 mm.
    const BedArea all = enclosingArea(items_, *bed, 0);
    const auto mm = [](double v) { return QString::number(std::lround(v)); };
    const QString width = mm((all.right - all.left) * bed->width), height = mm((all.bottom - all.top) * bed->height);
    foundText_ = items_.size() == 1
                     ? tr("Area set to the paper found: %1 × %2 mm").arg(width, height)
                     : tr("Area set to the %1 items found: %2 × %3 mm").arg(QString::number(items_.size()), width, height);
    // The area to scan does get the margin, unlike the size in the text.
    chooseArea(enclosingArea(items_, *bed, itemMarginMm));
}

// Hides the check box but leaves its tick, so the choice still holds when a later preview finds
// several items.
void PreviewPanel::forgetItems()
{
    items_.clear();
    foundText_.clear();
    eachItem_->setVisible(false);
}

// Live rows are drawn only for the current scan; those of another job are dropped.
void PreviewPanel::scanImage(int job, const QImage& rows, int firstRow, int totalRows)
{
    if (job_.isScan(job))
        view_->addLiveRows(rows, firstRow, totalRows);
}

}
