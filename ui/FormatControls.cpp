/*
 * Offers the file format, the JPEG quality and the choice of one file for a whole batch. The owner
 * reads the values through the getters, calls keepFormatFor() with the device's options, and calls
 * updateEnabled() when the work state or the feeder changes. A change of format is passed on as
 * formatChanged().
 */
#include "ui/FormatControls.h"

#include "ui/HeldControls.h"

#include "scan/FormatChoice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>

namespace ui {

FormatControls::FormatControls(QWidget* parent)
    : QWidget(parent),
      format_(new QComboBox),
      quality_(new QSpinBox),
      oneFile_(new QCheckBox(tr("One file for all pages")))
{
    // The enum value travels as item data, so format() does not depend on the order of the list.
    for (ImageFormat format : allImageFormats())
        format_->addItem(QString::fromStdString(displayNameFor(format)), static_cast<int>(format));
    quality_->setRange(10, 100);
    quality_->setValue(defaultJpegQuality);
    quality_->setSuffix(" %");
    quality_->setAccessibleName(tr("Quality"));
    quality_->setToolTip(tr("Higher quality gives larger files."));
    oneFile_->setAccessibleName(oneFile_->text());
    oneFile_->setToolTip(tr("With the feeder, PDF and TIFF can hold every page of the batch in one file."));

    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* formatLabel = new QLabel(tr("&Format"));
    formatLabel->setBuddy(format_);
    layout->addRow(formatLabel, format_);
    auto* qualityLabel = new QLabel(tr("&Quality"));
    qualityLabel->setBuddy(quality_);
    layout->addRow(qualityLabel, quality_);
    layout->addRow(oneFile_);
    // Connected after the list is filled, because adding the first item already changes the
    // current index.
    connect(format_, &QComboBox::currentIndexChanged, this, &FormatControls::formatChanged);
}

ImageFormat FormatControls::format() const
{
    return static_cast<ImageFormat>(format_->currentData().toInt());
}

int FormatControls::jpegQuality() const
{
    return quality_->value();
}

bool FormatControls::oneFile() const
{
    return oneFile_->isChecked();
}

void FormatControls::keepFormatFor(const OptionList& options)
{
    const ImageFormat kept = formatForSettings(format(), options);
    if (kept != format())
        format_->setCurrentIndex(format_->findData(static_cast<int>(kept)));
}

void FormatControls::updateEnabled(bool working, bool feeder)
{
    // A PDF holds grey and colour pages as JPEG.
    setControlEnabled(quality_, format() == ImageFormat::Jpeg || format() == ImageFormat::Pdf);
    // Each control's own state is set before the hold. On a control still held it is just
    // remembered, and the release below then applies it in one step.
    setControlEnabled(oneFile_, oneFileForBatch(format(), feeder, true));
    for (QWidget* control : tabStops())
        holdControl(control, working);
}

std::vector<QWidget*> FormatControls::tabStops() const
{
    // updateEnabled() holds exactly these controls, so a new one has to be listed here to be
    // disabled during work.
    return {format_, quality_, oneFile_};
}

}
