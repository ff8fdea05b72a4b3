// The format row's text controls: shown for PDF only, the installed
// languages asked of the real recognition helper (or of stand-ins that fail)
// without holding the window, named and sorted in the window's language, and
// held while the device works.
#include "ui/FormatControls.h"
#include "ui/ScannerDeviceView.h"
#include "test_time.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using ui::FormatControls;

namespace {

const QString searchableName = "Make text searchable";
// The language's choice is named by its label, which the walk cannot see.
const QString languageName = "textLanguage";

QString nameInWalk(const QWidget* widget)
{
    return widget->accessibleName().isEmpty() ? widget->objectName() : widget->accessibleName();
}
const QString noLanguage = "No text recognition language is installed.";
const QString noHelper = "Text recognition is not available: its helper program could not be run.";

std::string realHelper()
{
    const char* path = std::getenv("KORVI_OCR_HELPER");
    return path ? path : Recognizer::defaultHelperPath();
}

// A wait for Qt's test functions, in their milliseconds.
int scaledMs(int ms)
{
    return static_cast<int>(test_time::scaled(std::chrono::milliseconds(ms)).count());
}

QLabel* labelOf(QWidget& root, QWidget* control)
{
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (label->buddy() == control)
            return label;
    }
    return nullptr;
}

QStringList itemTexts(const QComboBox& combo)
{
    QStringList texts;
    for (int i = 0; i < combo.count(); ++i)
        texts << combo.itemText(i);
    return texts;
}

// The window's language for one test: its locale, and its translation where
// the program has one.
class WindowLanguage {
public:
    explicit WindowLanguage(const QString& locale)
    {
        QLocale::setDefault(QLocale(locale));
        if (translator_.load(QLocale(locale), "korvi-scan", "_", KORVI_TEST_TRANSLATIONS))
            QCoreApplication::installTranslator(&translator_);
    }
    ~WindowLanguage()
    {
        QCoreApplication::removeTranslator(&translator_);
        QLocale::setDefault(QLocale::c());
    }

private:
    QTranslator translator_;
};

class TextControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("korvi-format-controls-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        controls.reset();
        fs::remove_all(folder_);
    }

    // Made and shown at once; the languages come later.
    void make(const std::string& helper)
    {
        controls = std::make_unique<FormatControls>(nullptr, helper);
        known = std::make_unique<QSignalSpy>(controls.get(), &FormatControls::languagesKnown);
        controls->show();
        searchable = controls->findChild<QCheckBox*>("textSearchable");
        language = controls->findChild<QComboBox*>("textLanguage");
        ASSERT_NE(searchable, nullptr);
        ASSERT_NE(language, nullptr);
        for (QComboBox* combo : controls->findChildren<QComboBox*>())
            if (combo != language)
                format = combo;
    }

    void makeAndWait(const std::string& helper)
    {
        ASSERT_NO_FATAL_FAILURE(make(helper));
        ASSERT_TRUE(known->wait(scaledMs(30000))) << "the languages never came";
        ASSERT_EQ(known->count(), 1);
    }

    void choose(const QString& text)
    {
        const int index = format->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        format->setCurrentIndex(index);
    }

    std::string script(const std::string& name, const std::string& body)
    {
        const fs::path path = folder_ / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    fs::path folder_;
    std::unique_ptr<FormatControls> controls;
    std::unique_ptr<QSignalSpy> known;
    QCheckBox* searchable = nullptr;
    QComboBox* language = nullptr;
    QComboBox* format = nullptr;
};

}

TEST_F(TextControls, AreShownForPdfOnlyOffAtFirstAndKeptAcrossFormats)
{
    WindowLanguage german("de_DE");
    makeAndWait(realHelper());
    EXPECT_FALSE(searchable->isChecked());
    QLabel* languageLabel = labelOf(*controls, language);
    ASSERT_NE(languageLabel, nullptr);
    for (const char* name : {"PNG", "JPEG", "TIFF", "PDF"}) {
        SCOPED_TRACE(name);
        choose(name);
        const bool pdf = std::string(name) == "PDF";
        EXPECT_EQ(searchable->isVisible(), pdf);
        EXPECT_EQ(language->isVisible(), pdf);
        EXPECT_EQ(languageLabel->isVisible(), pdf);
    }

    // What the next scan is asked for, and what a change of format keeps.
    struct Case {
        const char* format;
        bool checked;
        const char* language;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"PDF", false, "Deutsch", ""},
        {"PDF", true, "Deutsch", "deu"},
        {"PNG", true, "Deutsch", ""},
        {"TIFF", true, "Französisch", ""},
        {"PDF", true, "Französisch", "fra"},
        {"JPEG", false, "Englisch", ""},
        {"PDF", false, "Englisch", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.format) + (test.checked ? " checked " : " unchecked ") + test.language);
        choose("PDF");
        searchable->setChecked(test.checked);
        language->setCurrentIndex(language->findText(test.language));
        ASSERT_GE(language->currentIndex(), 0);
        choose(test.format);
        EXPECT_EQ(controls->textLanguages(), test.expected);
        choose("PDF");
        EXPECT_EQ(searchable->isChecked(), test.checked);
        EXPECT_EQ(language->currentText(), test.language);
    }
}

TEST_F(TextControls, NameTheInstalledLanguagesInTheWindowsLanguageSortedByName)
{
    // With several installed, Automatic comes first and is chosen; it tries
    // the window's own language first.
    struct Case {
        const char* locale;
        QStringList names;  // the installed ones the tests rely on, in the order shown
        QString first;
        std::string automatic;  // what the helper is asked for
    };
    const std::vector<Case> cases{
        {"de_DE", {"Automatisch", "Deutsch", "Englisch", "Franz\u00F6sisch"}, "Automatisch", "deu,eng,fra"},
        {"fr_FR", {"Automatique", "allemand", "anglais", "fran\u00E7ais"}, "Automatique", "fra,eng,deu"},
        {"en_GB", {"Automatic", "English", "French", "German"}, "Automatic", "eng,deu,fra"},
        // No Japanese is installed: English is tried first.
        {"ja_JP", {"Automatic", "English", "French", "German"}, "Automatic", "eng,deu,fra"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.locale);
        WindowLanguage window(test.locale);
        makeAndWait(realHelper());
        const QStringList shown = itemTexts(*language);
        QStringList relied;
        for (const QString& name : shown)
            if (test.names.contains(name))
                relied << name;
        EXPECT_EQ(relied, test.names) << shown.join(", ").toStdString();
        for (const QString& name : shown) {
            EXPECT_NE(name, "Orientation and script detection");
            EXPECT_NE(name, "osd");
        }
        EXPECT_EQ(language->currentText(), test.first);
        EXPECT_EQ(language->currentIndex(), 0);
        choose("PDF");
        searchable->setChecked(true);
        EXPECT_EQ(controls->textLanguages(), test.automatic);
        searchable->setChecked(false);
        EXPECT_TRUE(searchable->isEnabled());
        EXPECT_TRUE(language->isEnabled());
        EXPECT_FALSE(searchable->toolTip().isEmpty());
        EXPECT_NE(searchable->toolTip(), QCoreApplication::translate("ui::FormatControls", noLanguage.toUtf8()));
    }
}

TEST_F(TextControls, StayDisabledWithTheReasonWhenNoLanguageCanBeOffered)
{
    // Engine data with no language of its own, only orientation detection.
    const fs::path onlyOrientation = folder_ / "tessdata";
    fs::create_directories(onlyOrientation);
    for (const char* data : {"/usr/share/tesseract-ocr/5/tessdata/osd.traineddata",
                                 "/usr/share/tesseract-ocr/4.00/tessdata/osd.traineddata"})
        if (fs::exists(data))
            fs::create_symlink(data, onlyOrientation / "osd.traineddata");
    ASSERT_TRUE(fs::exists(onlyOrientation / "osd.traineddata")) << "no orientation data installed";
    const fs::path empty = folder_ / "empty";
    fs::create_directories(empty);

    struct Case {
        const char* what;
        std::string helper;
        std::string tessdata;
        QString reason;
    };
    const std::vector<Case> cases{
        {"only orientation data", realHelper(), onlyOrientation.string(), noLanguage},
        {"no language data at all", realHelper(), empty.string(), noLanguage},
        {"no helper", (folder_ / "missing").string(), "", noHelper},
        {"a helper that dies", script("dies", "exit 1"), "", noHelper},
        {"a helper that answers garbage", script("garbage", "head -c 8 >/dev/null; echo garbage; sleep 5"), "",
         noHelper},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        if (!test.tessdata.empty())
            ::setenv("TESSDATA_PREFIX", test.tessdata.c_str(), 1);
        makeAndWait(test.helper);
        ::unsetenv("TESSDATA_PREFIX");
        choose("PDF");
        EXPECT_TRUE(searchable->isVisible());
        EXPECT_FALSE(searchable->isEnabled());
        EXPECT_EQ(searchable->toolTip(), test.reason);
        EXPECT_FALSE(language->isEnabled());
        EXPECT_EQ(language->count(), 0);
        // The device's work ending gives the controls back no state they never had.
        controls->updateEnabled(true, false);
        controls->updateEnabled(false, false);
        EXPECT_FALSE(searchable->isEnabled());
        EXPECT_FALSE(language->isEnabled());
        EXPECT_EQ(controls->textLanguages(), "");
    }
}

TEST_F(TextControls, AHelperThatHangsHoldsNeitherTheWindowNorItsClosing)
{
    const fs::path pidFile = folder_ / "helper.pid";
    ASSERT_NO_FATAL_FAILURE(make(script("hangs", "echo $$ > '" + pidFile.string() + "'\nexec sleep 120")));
    choose("PDF");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }, scaledMs(10000)));
    // The window answers while the helper hangs, and says what it waits for.
    QTest::qWait(200);
    EXPECT_EQ(known->count(), 0);
    EXPECT_FALSE(searchable->isEnabled());
    EXPECT_TRUE(searchable->toolTip().startsWith("Looking for the installed text recognition languages"));
    choose("PNG");
    EXPECT_FALSE(searchable->isVisible());

    pid_t helper = 0;
    std::ifstream(pidFile) >> helper;
    ASSERT_GT(helper, 0);
    // The helper's own time limit for the list is 30 s; closing waits for
    // none of it.
    const auto closing = std::chrono::steady_clock::now();
    controls.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(15));
    // Killed and reaped as the controls went: no such process is left.
    EXPECT_EQ(::kill(helper, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(TextControls, AreHeldWhileTheDeviceWorksAndGivenBackAfter)
{
    // Held before the languages are known: their arrival frees nothing.
    ASSERT_NO_FATAL_FAILURE(make(realHelper()));
    choose("PDF");
    controls->updateEnabled(true, false);
    ASSERT_TRUE(known->wait(scaledMs(30000)));
    EXPECT_GT(language->count(), 0);
    EXPECT_FALSE(searchable->isEnabled());
    EXPECT_FALSE(language->isEnabled());
    controls->updateEnabled(false, false);
    EXPECT_TRUE(searchable->isEnabled());
    EXPECT_TRUE(language->isEnabled());

    searchable->setChecked(true);
    controls->updateEnabled(true, false);
    EXPECT_FALSE(searchable->isEnabled());
    EXPECT_FALSE(language->isEnabled());
    EXPECT_TRUE(searchable->isChecked());
    controls->updateEnabled(false, false);
    EXPECT_TRUE(searchable->isEnabled());
    EXPECT_TRUE(language->isEnabled());
}

TEST_F(TextControls, AreReachedByTabAndByTheirMnemonics)
{
    WindowLanguage english("en_US");
    makeAndWait(realHelper());
    choose("PDF");
    controls->updateEnabled(false, true);
    const std::vector<QWidget*> stops = controls->tabStops();
    EXPECT_NE(std::find(stops.begin(), stops.end(), searchable), stops.end());
    EXPECT_NE(std::find(stops.begin(), stops.end(), language), stops.end());

    controls->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controls.get()));
    format->setFocus();
    QStringList walk;
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walk << nameInWalk(QApplication::focusWidget());
    }
    EXPECT_EQ(walk, QStringList({"Quality", "One file for all pages", "Skip blank pages", searchableName, languageName,
                               "Straighten pages"}));

    format->setFocus();
    QTest::keyClick(controls.get(), Qt::Key_G, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), language);
    QTest::keyClick(controls.get(), Qt::Key_K, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return searchable->isChecked(); }, scaledMs(10000)));
    EXPECT_EQ(QApplication::focusWidget(), searchable);
    EXPECT_EQ(controls->textLanguages(), "eng,deu,fra");
}

TEST_F(TextControls, OneInstalledLanguageIsOfferedAloneAndChosen)
{
    WindowLanguage english("en_US");
    const fs::path onlyGerman = folder_ / "tessdata";
    fs::create_directories(onlyGerman);
    for (const char* data : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata"})
        for (const char* file : {"deu.traineddata", "osd.traineddata"})
            if (fs::exists(fs::path(data) / file) && !fs::exists(onlyGerman / file))
                fs::create_symlink(fs::path(data) / file, onlyGerman / file);
    ASSERT_TRUE(fs::exists(onlyGerman / "deu.traineddata")) << "no German data installed";
    ::setenv("TESSDATA_PREFIX", onlyGerman.c_str(), 1);
    makeAndWait(realHelper());
    ::unsetenv("TESSDATA_PREFIX");
    EXPECT_EQ(itemTexts(*language), QStringList{"German"}) << "no Automatic with nothing to choose from";
    choose("PDF");
    searchable->setChecked(true);
    EXPECT_EQ(controls->textLanguages(), "deu");
}

// The scanner view finds the helper where the program is built, and lays
// the text controls in its tab order between the format row and its buttons.
TEST(ScannerViewTextControls, FindTheBuiltHelperAndFollowTheFormatInTheTabOrder)
{
    WindowLanguage english("en_US");
    ui::ScannerDeviceView view;
    QWidget* window = view.widget();
    window->show();
    auto* searchable = window->findChild<QCheckBox*>("textSearchable");
    auto* language = window->findChild<QComboBox*>("textLanguage");
    ASSERT_NE(searchable, nullptr);
    ASSERT_NE(language, nullptr);
    EXPECT_FALSE(searchable->isVisible());
    QComboBox* format = nullptr;
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->text() == "&Format")
            format = qobject_cast<QComboBox*>(label->buddy());
    ASSERT_NE(format, nullptr);
    format->setCurrentIndex(format->findText("PDF"));
    EXPECT_TRUE(searchable->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return searchable->isEnabled(); }, scaledMs(30000)))
        << searchable->toolTip().toStdString();
    EXPECT_EQ(language->currentData().toString(), "eng,deu,fra");

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    format->setFocus();
    QStringList walk;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walk << nameInWalk(QApplication::focusWidget());
    }
    // No scanner, no feeder: one file for all pages is no stop.
    EXPECT_EQ(walk, QStringList({"Quality", searchableName, languageName, "Straighten pages"}));
}

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// A stack turned over by hand is for a feeder that reads one side: a feeder
// that reads both already gives each sheet's back after its front, and a
// second pass would read every side twice.
TEST_F(TextControls, BothSidesIsOfferedOnlyForAFeederThatReadsOneSide)
{
    ASSERT_NO_FATAL_FAILURE(make(realHelper()));
    choose("PDF");
    auto* bothSides = controls->findChild<QCheckBox*>("bothSides");
    ASSERT_NE(bothSides, nullptr);
    QCheckBox* oneFile = nullptr;
    for (QCheckBox* box : controls->findChildren<QCheckBox*>())
        if (box->text().contains("One file"))
            oneFile = box;
    ASSERT_NE(oneFile, nullptr);
    controls->updateEnabled(false, true);
    oneFile->setChecked(true);
    bothSides->setChecked(true);

    struct Case {
        bool feeder;
        bool readsBothSides;
        bool offered;
    };
    for (const Case& c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        controls->updateEnabled(false, c.feeder, c.readsBothSides);
        EXPECT_EQ(bothSides->isEnabled(), c.offered) << c.feeder << c.readsBothSides;
        if (c.feeder) {
            EXPECT_EQ(controls->bothSides(), c.offered) << c.readsBothSides;
        }
        EXPECT_TRUE(bothSides->isChecked()) << "the choice is kept for the next feeder";
    }
}
