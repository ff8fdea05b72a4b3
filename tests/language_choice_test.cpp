// "Automatic": each page read through the real helper in the installed
// language it is written in, whatever order the choice comes in, upright or
// fed upside down, and a page in a language that is not installed read in
// the closest one without failing.
#include "pages/Recognizer.h"
#include "TestPages.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>

using namespace test_pages;

namespace {

const char* const kEnglishLetter =
    "Dear Mr Thompson, thank you for your letter of last week about the repairs to the roof of the "
    "community hall. The committee has agreed that the work should begin before the winter, and we "
    "would be grateful if you could send us a written estimate of the cost. Please let us know which "
    "days your workers would need access to the building. Yours sincerely, Margaret Whitfield";

// Spanish is not installed with the tests' languages.
const char* const kSpanishLetter =
    "Estimada señora García, le agradecemos su carta del mes pasado sobre la reunión de vecinos. "
    "El ayuntamiento ha decidido que la plaza será renovada durante el verano y que los árboles "
    "antiguos serán protegidos. Esperamos que esta decisión responda a sus preguntas. Atentamente, "
    "José Martínez";

struct Sheet {
    const char* name;
    const char* text;
    const char* language;
};

const Sheet kSheets[] = {
    {"German", kGermanLetter, "deu"},
    {"French", kFrenchLetter, "fra"},
    {"English", kEnglishLetter, "eng"},
};

}  // namespace

TEST(LanguageChoiceTest, EachPageIsReadInItsOwnLanguageWhateverTheOrder)
{
    Recognizer recognizer(realHelper());
    for (const Sheet& sheet : kSheets) {
        const RenderedPage page = render(sheet.text, 300);
        const GreyImage grey = greyCopy(page.image, 300);
        // Each language first in turn: the first wins only a tie.
        for (const char* choice : {"deu,eng,fra", "eng,fra,deu", "fra,deu,eng"}) {
            SCOPED_TRACE(std::string(sheet.name) + " from " + choice);
            const RecognitionResult result = recognizer.recognize(grey, choice);
            ASSERT_TRUE(result.ok()) << result.error;
            EXPECT_EQ(result.page.language, sheet.language);
            EXPECT_GE(shareFound(page, result), 0.97);
        }
    }
}

TEST(LanguageChoiceTest, PagesAsTheyLayAreChosenForAsTheyRead)
{
    Recognizer recognizer(realHelper());
    // Askew and not straightened: the lines looked at are not cut across.
    for (const double degrees : {-3.0, 2.5}) {
        SCOPED_TRACE(degrees);
        const RenderedPage askew = render(kGermanLetter, 300, degrees);
        const RecognitionResult result = recognizer.recognize(greyCopy(askew.image, 300), "eng,fra,deu");
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.page.language, "deu");
    }

    const RenderedPage page = render(kFrenchLetter, 300);
    RenderedPage fed = page;
    fed.image = turned(page.image, 2, 0);
    const RecognitionResult result = recognizer.recognize(greyCopy(fed.image, 300), "eng,deu,fra", {true});
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.turn.quarterTurns, 2);
    EXPECT_EQ(result.page.language, "fra");
    EXPECT_GE(shareFound(page, result), 0.97);
}

TEST(LanguageChoiceTest, WhatNoCandidateFitsIsStillRead)
{
    Recognizer recognizer(realHelper());
    // The closest language reads the page about as well as the best of them
    // chosen by hand.
    const RenderedPage spanish = render(kSpanishLetter, 300);
    const GreyImage grey = greyCopy(spanish.image, 300);
    const RecognitionResult closest = recognizer.recognize(grey, "eng,deu,fra");
    ASSERT_TRUE(closest.ok()) << closest.error;
    double best = 0;
    for (const char* language : {"eng", "deu", "fra"}) {
        const RecognitionResult chosen = recognizer.recognize(grey, language);
        ASSERT_TRUE(chosen.ok()) << chosen.error;
        best = std::max(best, shareFound(spanish, chosen));
    }
    EXPECT_GE(shareFound(spanish, closest), best - 0.05) << closest.page.language;

    // A candidate whose data is missing is passed over, not the page.
    const RenderedPage german = render(kGermanLetter, 300);
    const RecognitionResult missing = recognizer.recognize(greyCopy(german.image, 300), "xyz,eng,deu");
    ASSERT_TRUE(missing.ok()) << missing.error;
    EXPECT_EQ(missing.page.language, "deu");
    EXPECT_EQ(recognizer.recognize(greyCopy(german.image, 300), "xyz,qqq").failure, RecognitionFailure::Refused);

    // No line to look at: the first candidate.
    QImage blank(2480, 3508, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const RecognitionResult empty = recognizer.recognize(greyCopy(blank, 300), "fra,eng");
    ASSERT_TRUE(empty.ok()) << empty.error;
    EXPECT_EQ(empty.page.language, "fra");
    EXPECT_TRUE(empty.page.lines.empty());
}

TEST(LanguageChoiceTest, AHandChosenLanguageIsReadAsChosen)
{
    Recognizer recognizer(realHelper());
    const RenderedPage german = render(kGermanLetter, 300);
    const RecognitionResult result = recognizer.recognize(greyCopy(german.image, 300), "eng");
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.page.language, "eng");
    const RecognitionResult both = recognizer.recognize(greyCopy(german.image, 300), "deu+eng");
    ASSERT_TRUE(both.ok()) << both.error;
    EXPECT_EQ(both.page.language, "deu+eng");
    EXPECT_GE(shareFound(german, both), 0.97);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication application(argc, argv);  // fonts for the rendered pages
    return RUN_ALL_TESTS();
}
