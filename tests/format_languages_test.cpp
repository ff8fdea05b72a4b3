// The format row's text languages: asked of the real recognition helper (or
// of stand-ins that fail) without holding the window, and named and sorted
// in the window's language.
#include "format_controls_fixture.h"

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

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
