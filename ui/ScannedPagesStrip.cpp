#include "ui/ScannedPagesStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

namespace ui {

namespace {
constexpr int copyRole = Qt::UserRole;
}

ScannedPagesStrip::ScannedPagesStrip(QWidget* parent)
    : QWidget(parent), title_(new QLabel(tr("Scanne&d pages"))), list_(new QListWidget), skipped_(new QLabel)
{
    title_->setBuddy(list_);
    list_->setAccessibleName(tr("Scanned pages"));
    list_->setViewMode(QListView::IconMode);
    list_->setFlow(QListView::LeftToRight);
    list_->setWrapping(false);
    list_->setMovement(QListView::Static);
    list_->setResizeMode(QListView::Adjust);
    list_->setUniformItemSizes(true);
    list_->setIconSize(PageCopy::iconSize);
    list_->setGridSize(
        QSize(PageCopy::iconSize.width() + 56, PageCopy::iconSize.height() + 2 * fontMetrics().height() + 8));
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setWordWrap(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setFixedHeight(list_->gridSize().height() + list_->horizontalScrollBar()->sizeHint().height() +
                          2 * list_->frameWidth() + 4);
    skipped_->setTextFormat(Qt::PlainText);
    skipped_->setVisible(false);

    auto* heading = new QHBoxLayout;
    heading->addWidget(title_);
    heading->addStretch(1);
    heading->addWidget(skipped_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(heading);
    layout->addWidget(list_);
    setVisible(false);

    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) { choose(item); });
    connect(list_, &QListWidget::itemClicked, this, &ScannedPagesStrip::choose);
}

void ScannedPagesStrip::scanBegun(int job, ScannedPages::Into into)
{
    pages_.scanBegun(job, into);
    scanning_ = true;
    savedThisScan_ = false;
}

void ScannedPagesStrip::pageKept(int job, const QImage& copy)
{
    pages_.pageKept(job, keepPageCopy(copy));
}

void ScannedPagesStrip::pageSkipped(int job)
{
    pages_.pageSkipped(job);
    showSkipped();
}

void ScannedPagesStrip::showSkipped()
{
    const int skipped = pages_.skipped();
    // English has no plural of its own without a translation: its one is chosen here.
    skipped_->setText(skipped == 1 ? tr("1 blank page skipped") : tr("%n blank pages skipped", nullptr, skipped));
    skipped_->setVisible(skipped > 0);
    list_->setAccessibleDescription(skipped > 0 ? skipped_->text() : QString());
    setVisible(list_->count() > 0 || skipped > 0);
}

void ScannedPagesStrip::fileSaved(int job, const std::filesystem::path& file)
{
    std::vector<ScannedPages::Named> named = pages_.fileSaved(job, file);
    if (named.empty())
        return;
    QListWidgetItem* last = nullptr;
    for (ScannedPages::Named& page : named) {
        last = new QListWidgetItem(page.name);
        last->setToolTip(page.name);
        if (!page.copy.isNull())
            last->setIcon(QIcon(QPixmap::fromImage(std::move(page.copy.icon))));
        last->setData(copyRole, static_cast<int>(copies_.size()));
        copies_.push_back(std::move(page.copy));
        list_->addItem(last);
    }
    setVisible(true);
    savedThisScan_ = true;
    // The newest page is the one chosen; while a scan runs the view keeps
    // drawing the page being read, and shows this one at the scan's end.
    const QSignalBlocker quiet(list_);
    list_->setCurrentItem(last);
    list_->scrollToItem(last);
    if (!scanning_)
        choose(last);
}

void ScannedPagesStrip::scanEnded(int job, bool documentWaits)
{
    pages_.scanEnded(job, documentWaits);
    scanning_ = false;
    if (std::exchange(savedThisScan_, false))
        choose(list_->currentItem());
}

void ScannedPagesStrip::choose(QListWidgetItem* item)
{
    if (!item)
        return;
    const PageCopy& copy = copies_[static_cast<std::size_t>(item->data(copyRole).toInt())];
    emit pageChosen(copy.image(), item->text());
}

void ScannedPagesStrip::forgetChoice()
{
    const QSignalBlocker quiet(list_);
    list_->clearSelection();
}

int ScannedPagesStrip::count() const
{
    return list_->count();
}

QString ScannedPagesStrip::nameAt(int row) const
{
    const QListWidgetItem* item = list_->item(row);
    return item ? item->text() : QString();
}

qsizetype ScannedPagesStrip::bytes() const
{
    qsizetype bytes = pages_.waitingBytes();
    for (const PageCopy& copy : copies_)
        bytes += copy.bytes();
    return bytes;
}

}
