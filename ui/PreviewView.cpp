#include "ui/PreviewView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ui {

PreviewView::PreviewView(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(tr("Scan area preview"));
    setAccessibleDescription(tr("Drag on the preview to choose the area to scan."));
    setMinimumSize(160, 160);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
}

void PreviewView::setPreview(const QImage& image)
{
    preview_ = image;
    update();
}

void PreviewView::setBedSize(const QSizeF& size)
{
    if (size.width() > 0 && size.height() > 0)
        bedSize_ = size;
    update();
}

void PreviewView::setArea(const std::optional<BedArea>& area)
{
    area_ = area;
    update();
}

void PreviewView::showPage(const QImage& page)
{
    page_ = page;
    update();
}

void PreviewView::hidePage()
{
    if (page_.isNull())
        return;
    page_ = QImage();
    update();
    emit pageHidden();
}

void PreviewView::addLiveRows(const QImage& rows, int firstRow, int totalRows)
{
    if (firstRow == 0)
        hidePage();
    const int height = totalRows > 0 ? totalRows : firstRow + rows.height();
    if (firstRow == 0 || live_.width() != rows.width() || live_.height() < height) {
        // A new page, a copy thinned again, or one taller than there is room for.
        // A page of unknown height grows by doubling, within the room its copy
        // is kept to on the scanner's side.
        const bool growing = totalRows <= 0 && firstRow > 0;
        const int roomHeight = growing ? std::max(height, live_.height() * 2) : height;
        // A new page starts over in the prepared memory; a copy that keeps
        // its earlier rows needs memory of its own to copy them from.
        const bool prepared = firstRow == 0 && !liveRoom_.isNull() &&
                              qint64(rows.width()) * roomHeight * 4 <= liveRoom_.sizeInBytes();
        QImage room = prepared ? QImage(liveRoom_.bits(), rows.width(), roomHeight, rows.width() * 4,
                                        QImage::Format_RGB32)
                               : QImage(rows.width(), roomHeight, QImage::Format_RGB32);
        room.fill(Qt::white);
        if (firstRow > 0 && !live_.isNull()) {
            QPainter keep(&room);
            keep.drawImage(0, 0, live_, 0, 0, live_.width(), firstRow);
        }
        live_ = room;
    }
    QPainter painter(&live_);
    painter.drawImage(0, firstRow, rows);
    painter.end();
    liveHeight_ = height;
    // A page of unknown height changes shape with every row: it is drawn whole.
    if (firstRow == 0 || totalRows <= 0) {
        update();
        return;
    }
    // Only the band the new rows cover is drawn again.
    const QRectF shown = liveRect();
    const double scale = shown.height() / liveHeight_;
    update(QRectF(shown.left(), shown.top() + firstRow * scale, shown.width(), rows.height() * scale + 1)
               .toAlignedRect()
               .adjusted(-1, -1, 1, 1));
}

void PreviewView::prepareLiveScan(int largestWidth, int largestHeight)
{
    if (!liveRoom_.isNull())
        return;
    liveRoom_ = QImage(largestWidth, largestHeight, QImage::Format_RGB32);
    // Written once, so that its pages are the process's before the scan.
    liveRoom_.fill(Qt::white);
}

void PreviewView::clearLiveScan()
{
    hidePage();
    live_ = QImage();
    liveHeight_ = 0;
    update();
}

QRectF PreviewView::bedRect() const
{
    const QSizeF bed = preview_.isNull() ? bedSize_ : QSizeF(preview_.size());
    const QRectF room = QRectF(rect()).adjusted(4, 4, -4, -4);
    const QSizeF fitted = bed.scaled(room.size(), Qt::KeepAspectRatio);
    return QRectF(room.center().x() - fitted.width() / 2, room.center().y() - fitted.height() / 2, fitted.width(),
                  fitted.height());
}

QPointF PreviewView::toBed(const QPointF& point) const
{
    const QRectF bed = bedRect();
    return {std::clamp((point.x() - bed.left()) / bed.width(), 0.0, 1.0),
            std::clamp((point.y() - bed.top()) / bed.height(), 0.0, 1.0)};
}

QRectF PreviewView::toWidget(const BedArea& area) const
{
    const QRectF bed = bedRect();
    return QRectF(bed.left() + area.left * bed.width(), bed.top() + area.top * bed.height(),
                  (area.right - area.left) * bed.width(), (area.bottom - area.top) * bed.height());
}

// Where the running page is drawn: from the top of the chosen area, as wide
// as the area, as tall as the page so far is at that width.
QRectF PreviewView::liveRect() const
{
    const std::optional<BedArea> shown = dragging_ ? dragging_ : area_;
    const QRectF target = toWidget(shown.value_or(BedArea{}));
    const QSizeF part = QSizeF(live_.width(), liveHeight_).scaled(target.size(), Qt::KeepAspectRatio);
    return QRectF(target.topLeft(), QSizeF(target.width(), part.height()));
}

void PreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    if (!page_.isNull()) {
        const QRectF room = QRectF(rect()).adjusted(4, 4, -4, -4);
        const QSizeF fitted = QSizeF(page_.size()).scaled(room.size(), Qt::KeepAspectRatio);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(room.center().x() - fitted.width() / 2, room.center().y() - fitted.height() / 2,
                                 fitted.width(), fitted.height()),
                          page_);
        return;
    }
    const QRectF bed = bedRect();
    painter.fillRect(bed, Qt::white);
    if (!preview_.isNull())
        painter.drawImage(bed, preview_);
    const std::optional<BedArea> shown = dragging_ ? dragging_ : area_;
    if (!live_.isNull())
        painter.drawImage(liveRect(), live_, QRectF(0, 0, live_.width(), liveHeight_));
    if (shown && !shown->isWholeBed()) {
        const QRectF chosen = toWidget(*shown);
        QPainterPath outside;
        outside.addRect(bed);
        outside.addRect(chosen);
        painter.fillPath(outside, QColor(0, 0, 0, 80));
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::DashLine));
        painter.drawRect(chosen);
    }
}

void PreviewView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The bed comes back under the press, and the drag chooses on it as ever.
    hidePage();
    dragStart_ = toBed(event->position());
    dragging_.reset();
}

void PreviewView::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragStart_)
        return;
    const QPointF now = toBed(event->position());
    dragging_ = normalised({dragStart_->x(), dragStart_->y(), now.x(), now.y()});
    update();
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragStart_ || event->button() != Qt::LeftButton)
        return;
    const QPointF end = toBed(event->position());
    const BedArea chosen = normalised({dragStart_->x(), dragStart_->y(), end.x(), end.y()});
    dragStart_.reset();
    dragging_.reset();
    // A click without a drag chooses nothing.
    if (chosen.right - chosen.left < 0.01 || chosen.bottom - chosen.top < 0.01) {
        update();
        return;
    }
    area_ = chosen;
    update();
    emit areaChosen(chosen);
}

}
