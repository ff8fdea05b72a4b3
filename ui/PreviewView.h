#pragma once
#include "scan/ScanArea.h"

#include <QImage>
#include <QWidget>

#include <optional>

namespace ui {

// The whole bed as the last preview saw it, the chosen area on it, and the
// running scan drawn into that area as its lines arrive. Dragging chooses a
// new area. In their place it can show a page scanned earlier, large, until
// the next page arrives, a scan or preview starts, or the person presses on
// it to choose an area again.
class PreviewView : public QWidget {
    Q_OBJECT
public:
    explicit PreviewView(QWidget* parent = nullptr);

    void setPreview(const QImage& image);
    // The bed's proportions, for drawing it before any preview exists.
    void setBedSize(const QSizeF& size);
    void setArea(const std::optional<BedArea>& area);
    // Rows of the running page's small copy from firstRow on; row 0 starts
    // the copy again. totalRows is its whole height, or -1 when the page's
    // height is not known.
    void addLiveRows(const QImage& rows, int firstRow, int totalRows);
    void clearLiveScan();
    // Takes and clears, while the window waits for the person, the memory a
    // running page's copy of this size is drawn into; otherwise the first
    // page pays for it as its first rows arrive.
    void prepareLiveScan(int largestWidth, int largestHeight);
    bool hasPreview() const { return !preview_.isNull(); }
    void showPage(const QImage& page);
    bool showsPage() const { return !page_.isNull(); }

signals:
    void areaChosen(const BedArea& area);
    // The page shown gave way to the bed.
    void pageHidden();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    QSize sizeHint() const override { return {320, 320}; }

private:
    QRectF bedRect() const;
    QPointF toBed(const QPointF& point) const;
    QRectF toWidget(const BedArea& area) const;
    QRectF liveRect() const;
    void hidePage();

    QImage preview_;
    QImage page_;
    QSizeF bedSize_{210, 297};
    // Kept in the screen's own pixel format, so that drawing it converts nothing.
    QImage live_;
    // The memory a new page's copy is drawn into when it fits; live_ may
    // point into it, so it is never drawn over while a copy is kept.
    QImage liveRoom_;
    int liveHeight_ = 0;
    std::optional<BedArea> area_;
    std::optional<QPointF> dragStart_;
    std::optional<BedArea> dragging_;
};

}
