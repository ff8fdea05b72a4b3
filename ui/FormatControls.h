#pragma once
#include "pages/text/Recognizer.h"
#include "scan/ImageFormat.h"
#include "scan/OptionModel.h"

#include <QWidget>

#include <memory>
#include <string>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QSpinBox;

namespace ui {

// How the scans are written: the format, the quality of JPEG pages (a PDF's
// too), whether a feeder batch becomes one document, whether a PDF's text is
// made searchable, in which language, and whether its pages stay one picture
// each. Each applies to the next scan, and is held while the device works.
//
// The installed text languages are asked of the recognition helper once, on
// a thread of their own, so that a slow or broken helper never holds the
// window; until they are known, and when none is, the text controls stay
// disabled and their tooltip says why.
class FormatControls : public QWidget {
    Q_OBJECT
public:
    explicit FormatControls(QWidget* parent = nullptr,
                            std::string recognitionHelper = Recognizer::defaultHelperPath());
    // Ends a language search still running at once.
    ~FormatControls() override;

    ImageFormat format() const;
    int jpegQuality() const;
    bool oneFile() const;
    // The engine's code of the language the pages' text is read in ("deu"),
    // or for Automatic the choice of them the helper picks from for each
    // page ("eng,deu,fra"); empty when no text is to be read (not asked
    // for, or not a PDF).
    std::string textLanguages() const;
    // Whether the pages are to be straightened: checked, for a PDF.
    bool straighten() const;
    // Whether a feeder's blank sheets are left out.
    bool skipBlank() const;
    // Whether each grey or colour page is kept as one picture: checked, for
    // a PDF.
    bool onePicturePages() const;
    // Whether one PDF of the feeder's pages is made of both sides of the
    // stack, read in two passes: checked, for a PDF in one file, from a
    // feeder that reads one side (one that reads both needs no second pass).
    bool bothSides() const;
    // The chosen format unless the device's settings give pages it cannot hold.
    void keepFormatFor(const OptionList& options);
    void updateEnabled(bool working, bool feeder, bool feederReadsBothSides = false);
    std::vector<QWidget*> tabStops() const;

signals:
    void formatChanged();
    // The search for the installed languages has ended, found some or not.
    void languagesKnown();

private:
    void showTextControls();
    void languagesFound(const LanguageListResult& result);

    QFormLayout* layout_;
    QComboBox* format_;
    QSpinBox* quality_;
    QCheckBox* oneFile_;
    QCheckBox* searchable_;
    QComboBox* language_;
    QCheckBox* straighten_;
    QCheckBox* onePicture_;
    QCheckBox* skipBlank_;
    QCheckBox* bothSides_;
    bool feederReadsBothSides_ = false;

    std::unique_ptr<Recognizer> recognizer_;
    std::thread search_;
};

}
