#pragma once
#include "scan/DeviceJob.h"
#include "scan/ItemFinder.h"
#include "scan/OptionModel.h"
#include "scan/ScanArea.h"
#include "scan/ScanError.h"
#include "scan/ScanOutcome.h"

#include <QImage>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QPushButton;

namespace ui {

class PreviewView;
class ScannedPagesStrip;

struct ItemArea {
    BedArea area;
    ItemCut cut;
};

// The preview half of the scanner view: a quick scan of the whole bed, the
// area chosen on it, and the running scan drawn into that area; under it the
// pages scanned in this run, any of which the view shows large when chosen.
class PreviewPanel : public QWidget {
    Q_OBJECT
public:
    // The job state is the scanner view's: a preview and a scan share the device.
    PreviewPanel(DeviceJob& job, QWidget* parent = nullptr);

    void setDevice(const std::string& deviceTitle);
    void showOptions(const OptionList& options);
    void clearLiveScan();
    void updateButtons();
    // The area as a paper size, kept until the person drags an area of their
    // own or sets an edge by hand.
    void choosePaper(PaperSize size);
    std::optional<PaperSize> paper() const { return paper_; }
    // Another option is being set: a device may reset its area when the
    // source, mode or resolution changes, and the paper is then set again.
    void optionEdited(const std::string& name);
    std::vector<QWidget*> tabStops() const;
    // What the last preview found on a flatbed's glass and made the area,
    // in words; empty when it found nothing it was sure of.
    QString foundText() const { return foundText_; }
    // With "Scan each item separately" chosen, each item's own area in
    // reading order, and how it is cut level from that area; else empty.
    std::vector<ItemArea> itemAreas() const;
    ScannedPagesStrip* pages() const { return pages_; }

signals:
    void previewStarted();
    void previewEnded(ScanOutcome outcome, const ScanError& error);

private:
    void startPreview();
    void applySettings(const std::vector<OptionSetting>& settings);
    void describeArea();
    void chooseArea(const BedArea& area);
    void previewUpdated(int job, const QImage& soFar);
    void previewFinished(int job, ScanOutcome outcome, const ScanError& error, const QImage& image);
    void scanImage(int job, const QImage& rows, int firstRow, int totalRows);
    void findItems(const QImage& preview);
    void forgetItems();
    void showPage(const QImage& page, const QString& name);

    DeviceJob& job_;
    std::string deviceTitle_;
    OptionList options_;
    PreviewView* view_;
    QPushButton* previewButton_;
    QPushButton* clearAreaButton_;
    QCheckBox* eachItem_;
    ScannedPagesStrip* pages_;
    // What the view's description says of the area, while it shows the bed.
    QString areaDescription_;
    std::vector<GlassItem> items_;
    QString foundText_;
    std::optional<PaperSize> paper_;
    bool keepPaper_ = false;
    bool liveScanPrepared_ = false;
};

}
