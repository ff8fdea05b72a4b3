#include "ui/FormatControls.h"

#include "ui/HeldControls.h"
#include "ui/RecognitionLanguageNames.h"

#include "pages/text/RecognitionLanguages.h"
#include "scan/FormatChoice.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QSpinBox>

#include <algorithm>
#include <utility>

namespace ui {

FormatControls::FormatControls(QWidget* parent, std::string recognitionHelper)
    : QWidget(parent),
      layout_(new QFormLayout(this)),
      format_(new QComboBox),
      quality_(new QSpinBox),
      oneFile_(new QCheckBox(tr("One file for all pages"))),
      searchable_(new QCheckBox(tr("Ma&ke text searchable"))),
      language_(new QComboBox),
      straighten_(new QCheckBox(tr("Straighten pages"))),
      onePicture_(new QCheckBox(tr("Keep each page as one picture"))),
      skipBlank_(new QCheckBox(tr("Skip blank pages"))),
      bothSides_(new QCheckBox(tr("Both sides (turn the stack over)"))),
      recognizer_(std::make_unique<Recognizer>(std::move(recognitionHelper)))
{
    for (ImageFormat format : allImageFormats())
        format_->addItem(QString::fromStdString(displayNameFor(format)), static_cast<int>(format));
    quality_->setRange(10, 100);
    quality_->setValue(defaultJpegQuality);
    quality_->setSuffix(" %");
    quality_->setAccessibleName(tr("Quality"));
    quality_->setToolTip(tr("Higher quality gives larger files."));
    oneFile_->setAccessibleName(oneFile_->text());
    oneFile_->setToolTip(tr("With the feeder, PDF and TIFF can hold every page of the batch in one file."));
    searchable_->setObjectName("textSearchable");
    searchable_->setAccessibleName(tr("Make text searchable"));
    searchable_->setToolTip(tr("Looking for the installed text recognition languages\u2026"));
    language_->setObjectName("textLanguage");
    // Named by its label, like the format: a screen reader then says the
    // chosen language as the choice's value.
    language_->setToolTip(searchable_->toolTip());
    setControlEnabled(searchable_, false);
    setControlEnabled(language_, false);
    skipBlank_->setObjectName("skipBlankPages");
    skipBlank_->setAccessibleName(skipBlank_->text());
    skipBlank_->setToolTip(tr("With the feeder, sheets without ink, such as the blank backs of letters, are "
                              "not saved."));
    bothSides_->setObjectName("bothSides");
    bothSides_->setAccessibleName(bothSides_->text());
    bothSides_->setToolTip(tr("For a feeder that reads one side: Scan reads the fronts, then, with the stack "
                              "turned over, the backs, and the file holds the pages in reading order."));
    straighten_->setObjectName("straightenPages");
    straighten_->setAccessibleName(straighten_->text());
    straighten_->setToolTip(searchable_->toolTip());
    setControlEnabled(straighten_, false);
    onePicture_->setObjectName("onePicturePages");
    onePicture_->setAccessibleName(onePicture_->text());
    onePicture_->setToolTip(tr("Pages stay as scanned, one picture each, instead of their text, photographs "
                               "and paper kept apart; files are larger."));

    layout_->setContentsMargins(0, 0, 0, 0);
    auto* formatLabel = new QLabel(tr("&Format"));
    formatLabel->setBuddy(format_);
    layout_->addRow(formatLabel, format_);
    auto* qualityLabel = new QLabel(tr("&Quality"));
    qualityLabel->setBuddy(quality_);
    layout_->addRow(qualityLabel, quality_);
    layout_->addRow(oneFile_);
    layout_->addRow(bothSides_);
    layout_->addRow(skipBlank_);
    layout_->addRow(searchable_);
    auto* languageLabel = new QLabel(tr("Text lan&guage"));
    languageLabel->setBuddy(language_);
    layout_->addRow(languageLabel, language_);
    layout_->addRow(straighten_);
    layout_->addRow(onePicture_);
    connect(format_, &QComboBox::currentIndexChanged, this, &FormatControls::showTextControls);
    connect(format_, &QComboBox::currentIndexChanged, this, &FormatControls::formatChanged);
    // Both sides go into one file: the choice follows that one.
    connect(oneFile_, &QCheckBox::toggled, this, &FormatControls::formatChanged);
    showTextControls();

    // The answer is posted to this object, which joins the thread before it
    // goes; the posting thread never outlives it.
    search_ = std::thread([this, recognizer = recognizer_.get()] {
        LanguageListResult result = recognizer->installedLanguages();
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)] { languagesFound(result); }, Qt::QueuedConnection);
    });
}

FormatControls::~FormatControls()
{
    if (search_.joinable()) {
        recognizer_->cancel();
        search_.join();
    }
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

std::string FormatControls::textLanguages() const
{
    if (format() != ImageFormat::Pdf || !searchable_->isChecked())
        return {};
    return language_->currentData().toString().toStdString();
}

bool FormatControls::skipBlank() const
{
    return skipBlank_->isChecked();
}

bool FormatControls::bothSides() const
{
    return bothSides_->isChecked() && !feederReadsBothSides_ && twoSidedDocumentFor(format(), true, oneFile());
}

bool FormatControls::straighten() const
{
    return format() == ImageFormat::Pdf && straighten_->isChecked();
}

bool FormatControls::onePicturePages() const
{
    return format() == ImageFormat::Pdf && onePicture_->isChecked();
}

void FormatControls::keepFormatFor(const OptionList& options)
{
    const ImageFormat kept = formatForSettings(format(), options);
    if (kept != format())
        format_->setCurrentIndex(format_->findData(static_cast<int>(kept)));
}

void FormatControls::updateEnabled(bool working, bool feeder, bool feederReadsBothSides)
{
    feederReadsBothSides_ = feeder && feederReadsBothSides;
    // A PDF holds grey and colour pages as JPEG.
    setControlEnabled(quality_, format() == ImageFormat::Jpeg || format() == ImageFormat::Pdf);
    setControlEnabled(oneFile_, oneFileForBatch(format(), feeder, true));
    setControlEnabled(skipBlank_, feeder);
    setControlEnabled(bothSides_, !feederReadsBothSides_ && twoSidedDocumentFor(format(), feeder, oneFile()));
    for (QWidget* control : tabStops())
        holdControl(control, working);
}

std::vector<QWidget*> FormatControls::tabStops() const
{
    return {format_, quality_, oneFile_, bothSides_, skipBlank_, searchable_, language_, straighten_, onePicture_};
}

void FormatControls::showTextControls()
{
    // Only a PDF holds text or layers; the choices are kept while other
    // formats hide them.
    const bool pdf = format() == ImageFormat::Pdf;
    layout_->setRowVisible(searchable_, pdf);
    layout_->setRowVisible(language_, pdf);
    layout_->setRowVisible(straighten_, pdf);
    layout_->setRowVisible(onePicture_, pdf);
    layout_->setRowVisible(bothSides_, pdf);
}

void FormatControls::languagesFound(const LanguageListResult& result)
{
    search_.join();
    // The helper found the languages with the engine loaded; nothing more is
    // asked of it here, so it goes now rather than idle while the window lives.
    recognizer_.reset();
    const std::vector<std::string> codes = result.ok() ? choosableLanguages(result.languages)
                                                       : std::vector<std::string>();
    // Measuring how a page lay needs the helper, not a language.
    if (result.ok()) {
        straighten_->setToolTip(tr("Turn pages that went in upside down or on their side upright, and draw "
                                   "pages that lay askew level."));
        setControlEnabled(straighten_, true);
    } else {
        straighten_->setToolTip(tr("Straightening is not available: the recognition helper could not be run."));
    }
    if (codes.empty()) {
        const QString reason = result.ok()
            ? tr("No text recognition language is installed.")
            : tr("Text recognition is not available: its helper program could not be run.");
        searchable_->setToolTip(reason);
        language_->setToolTip(reason);
        emit languagesKnown();
        return;
    }

    struct Named {
        QString name;
        std::string code;
    };
    std::vector<Named> named;
    for (const std::string& code : codes)
        named.push_back({recognitionLanguageName(code), code});
    QCollator collator{QLocale()};
    std::stable_sort(named.begin(), named.end(),
                     [&collator](const Named& a, const Named& b) { return collator.compare(a.name, b.name) < 0; });
    const std::string preferred = preferredLanguage(codes, QLocale().name().toStdString());
    const std::string automatic = automaticLanguages(codes, preferred);
    if (!automatic.empty())
        language_->addItem(tr("Automatic"), QString::fromStdString(automatic));
    for (const Named& language : named)
        language_->addItem(language.name, QString::fromStdString(language.code));
    language_->setCurrentIndex(!automatic.empty() ? 0
                                                  : std::max(0, language_->findData(QString::fromStdString(preferred))));

    searchable_->setToolTip(tr("Read the text of each PDF page, so that it can be searched and copied."));
    language_->setToolTip(!automatic.empty() ? tr("The language the pages are written in. Automatic reads each page "
                                                 "in the installed language it is written in.")
                                            : tr("The language the pages are written in."));
    setControlEnabled(searchable_, true);
    setControlEnabled(language_, true);
    emit languagesKnown();
}

}
