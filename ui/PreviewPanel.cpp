#include "ui/PreviewPanel.h"

#include "ui/PreviewView.h"
#include "sane/SaneSession.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

PreviewPanel::PreviewPanel(DeviceJob& job, QWidget* parent)
    : QWidget(parent),
      job_(job),
      view_(new PreviewView),
      previewButton_(new QPushButton(tr("Preview"))),
      clearAreaButton_(new QPushButton(tr("Clear area")))
{
    previewButton_->setAccessibleName(tr("Preview"));
    clearAreaButton_->setAccessibleName(tr("Clear area"));
    clearAreaButton_->setToolTip(tr("Scan the whole bed again"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(previewButton_);
    buttons->addWidget(clearAreaButton_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);

    auto& session = sane::SaneSession::instance();
    connect(&session, &sane::SaneSession::previewUpdated, this, &PreviewPanel::previewUpdated);
    connect(&session, &sane::SaneSession::previewFinished, this, &PreviewPanel::previewFinished);
    connect(&session, &sane::SaneSession::scanImage, this, &PreviewPanel::scanImage);
    connect(previewButton_, &QPushButton::clicked, this, &PreviewPanel::startPreview);
    connect(clearAreaButton_, &QPushButton::clicked, this, [this] { chooseArea(BedArea{}); });
    connect(view_, &PreviewView::areaChosen, this, &PreviewPanel::chooseArea);
}

void PreviewPanel::setDevice(const std::string& deviceTitle)
{
    deviceTitle_ = deviceTitle;
    options_.clear();
    view_->setPreview({});
    view_->clearLiveScan();
    view_->setArea(std::nullopt);
    updateButtons();
}

void PreviewPanel::showOptions(const OptionList& options)
{
    options_ = options;
    view_->setArea(currentBedArea(options_));
    if (const std::optional<BedSize> bed = bedSize(options_))
        view_->setBedSize(QSizeF(bed->width, bed->height));
    updateButtons();
}

void PreviewPanel::clearLiveScan()
{
    view_->clearLiveScan();
}

void PreviewPanel::updateButtons()
{
    const std::optional<BedArea> area = currentBedArea(options_);
    const bool free = job_.canStartWork();
    previewButton_->setEnabled(free && area.has_value());
    clearAreaButton_->setEnabled(free && area && !area->isWholeBed());
}

void PreviewPanel::startPreview()
{
    auto& session = sane::SaneSession::instance();
    const int job = session.nextJob();
    if (!job_.startWork(DeviceJob::Work::Previewing, job))
        return;
    view_->clearLiveScan();
    emit previewStarted();
    session.requestPreview(job, deviceTitle_);
}

void PreviewPanel::chooseArea(const BedArea& area)
{
    const std::vector<OptionSetting> settings = bedAreaSettings(options_, area);
    if (!job_.canStartWork() || settings.empty())
        return;
    auto& session = sane::SaneSession::instance();
    const int job = session.nextJob();
    job_.optionsRequested(job);
    session.requestSetOptions(job, settings);
}

void PreviewPanel::previewUpdated(int job, const QImage& soFar)
{
    if (job_.isPreview(job))
        view_->setPreview(soFar);
}

void PreviewPanel::previewFinished(int job, ScanOutcome outcome, const ScanError& error, const QImage& image)
{
    if (!job_.isPreview(job))
        return;
    job_.finishWork(job);
    if (!image.isNull())
        view_->setPreview(image);
    emit previewEnded(outcome, error);
}

void PreviewPanel::scanImage(int job, const QImage& soFar)
{
    if (job_.isScan(job))
        view_->setLiveScan(soFar);
}

}
