#pragma once
#include "scan/ImageFormat.h"
#include "scan/OptionModel.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace ui {

// How the scans are written: the format, the quality of JPEG pages (a PDF's
// too), and whether a feeder batch becomes one document. Each applies to the
// next scan, and is held while the device works.
class FormatControls : public QWidget {
    Q_OBJECT
public:
    explicit FormatControls(QWidget* parent = nullptr);

    ImageFormat format() const;
    int jpegQuality() const;
    bool oneFile() const;
    // The chosen format unless the device's settings give pages it cannot hold.
    void keepFormatFor(const OptionList& options);
    void updateEnabled(bool working, bool feeder);
    std::vector<QWidget*> tabStops() const;

signals:
    void formatChanged();

private:
    QComboBox* format_;
    QSpinBox* quality_;
    QCheckBox* oneFile_;
};

}
