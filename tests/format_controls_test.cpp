// The format row's controls in use: the text controls and the one-picture
// pages shown for PDF only and held while the device works, reached from the
// keyboard, and both sides offered for the feeder there is.
#include "format_controls_fixture.h"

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
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walk << nameInWalk(QApplication::focusWidget());
    }
    EXPECT_EQ(walk, QStringList({"Quality", "One file for all pages", "Skip blank pages", searchableName, languageName,
                               "Straighten pages", onePictureName}));

    format->setFocus();
    QTest::keyClick(controls.get(), Qt::Key_G, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), language);
    QTest::keyClick(controls.get(), Qt::Key_K, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return searchable->isChecked(); }, scaledMs(10000)));
    EXPECT_EQ(QApplication::focusWidget(), searchable);
    EXPECT_EQ(controls->textLanguages(), "eng,deu,fra");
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
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walk << nameInWalk(QApplication::focusWidget());
    }
    // No scanner, no feeder: one file for all pages is no stop.
    EXPECT_EQ(walk, QStringList({"Quality", searchableName, languageName, "Straighten pages", onePictureName}));
}

// Layering needs nothing of the helper, so the box is there before the
// languages are known; what the next scan is asked for follows the format, and
// the choice outlives a change of format and the device's work, as the text
// controls' does.
TEST_F(TextControls, OnePicturePagesFollowThePdfFormatAndAreKept)
{
    WindowLanguage english("en_US");
    ASSERT_NO_FATAL_FAILURE(make(realHelper()));
    auto* onePicture = controls->findChild<QCheckBox*>("onePicturePages");
    ASSERT_NE(onePicture, nullptr);
    EXPECT_EQ(onePicture->accessibleName(), onePictureName);
    EXPECT_FALSE(onePicture->toolTip().isEmpty());
    choose("PDF");
    EXPECT_FALSE(onePicture->isChecked());
    EXPECT_FALSE(controls->onePicturePages());
    EXPECT_TRUE(onePicture->isVisible());
    EXPECT_TRUE(onePicture->isEnabled());

    struct Case {
        const char* format;
        bool checked;
        bool asked;
    };
    const std::vector<Case> cases{
        {"PDF", true, true},   {"PNG", true, false},  {"JPEG", true, false},
        {"TIFF", true, false}, {"PDF", false, false}, {"TIFF", false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.format) + (test.checked ? " checked" : " unchecked"));
        choose("PDF");
        onePicture->setChecked(test.checked);
        choose(test.format);
        EXPECT_EQ(onePicture->isVisible(), std::string(test.format) == "PDF");
        EXPECT_EQ(controls->onePicturePages(), test.asked);
        choose("PDF");
        EXPECT_EQ(onePicture->isChecked(), test.checked);
    }

    onePicture->setChecked(true);
    for (bool feeder : {false, true}) {
        SCOPED_TRACE(feeder ? "feeder" : "flatbed");
        controls->updateEnabled(true, feeder);
        EXPECT_FALSE(onePicture->isEnabled());
        controls->updateEnabled(false, feeder);
        EXPECT_TRUE(onePicture->isEnabled());
        EXPECT_TRUE(controls->onePicturePages());
    }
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

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
