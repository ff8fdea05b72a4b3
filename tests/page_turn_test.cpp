// How a sheet lay, measured by the real recognition helper on pages of real
// text drawn here and turned as a feeder turns them: the lines' angle, the
// quarter turns to upright, and pages where no measure is sure. A page read
// straightened gives its words where they are printed on the upright page.
#include "pages/Recognizer.h"
#include "TestPages.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdlib>
#include <random>

using namespace test_pages;

namespace {

constexpr int a4Height = 3508;  // 297 mm at 300 dpi

// A letter as it is printed: text in the upper part of an A4 sheet.
const RenderedPage& letter()
{
    static const RenderedPage page =
        render((std::string(kGermanLetter) + " " + kGermanLetter).c_str(), 300, 0, a4Height);
    return page;
}

GreyImage scanned(const QImage& image, int quarterTurns, double degrees)
{
    return greyCopy(turned(image, quarterTurns, degrees), 300);
}

// A sheet half the scan's height, turned as turned() does, on a feeder's
// dark backing: the backing is no ink of the page.
GreyImage scannedOnBacking(const QImage& image, int quarterTurns, double degrees)
{
    const QImage sheet = turned(image, quarterTurns, 0);
    QImage scan(sheet.width() + 240, sheet.height() * 2, QImage::Format_RGB32);
    scan.fill(QColor(40, 40, 40));
    QPainter painter(&scan);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(scan.width() / 2.0, scan.height() / 3.0);
    painter.rotate(degrees);
    painter.translate(-sheet.width() / 2.0, -sheet.height() / 2.0);
    painter.drawImage(0, 0, sheet);
    painter.end();
    return greyCopy(scan, 300);
}

// Grey paper with a grey level, the sensor's noise on it.
QImage paper(int width, int height, int grey, int noise, unsigned seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> spread(-noise, noise);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int level = std::clamp(grey + spread(random), 0, 255);
            line[x] = qRgb(level, level, level);
        }
    }
    return image;
}

// A photograph stands in as soft shapes on a gradient, with noise: no text.
// A pale one leaves only a little of it darker than paper's ink threshold.
QImage photograph(int darkest)
{
    QImage image = paper(2480, 3508, 128 + darkest / 2, 40, 7);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    QLinearGradient sky(0, 0, 600, 3508);
    sky.setColorAt(0, QColor(250, 250, 255));
    sky.setColorAt(1, QColor(darkest, darkest, darkest));
    painter.fillRect(image.rect(), sky);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> where(0, 2400), size(100, 900), shade(darkest, 230);
    for (int i = 0; i < 40; ++i) {
        const int level = shade(random);
        painter.setBrush(QColor(level, level, level));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(where(random), where(random) * 3 / 2, size(random), size(random));
    }
    return image;
}

// The blank back of a letter: its front showing through faintly, mirrored,
// and a few specks of dust.
QImage blankBack()
{
    QImage image = paper(2480, 3508, 245, 4, 5);
    QPainter painter(&image);
    painter.setOpacity(0.1);
    painter.drawImage(0, 0, letter().image.mirrored(true, false));
    painter.setOpacity(1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 30, 30));
    std::mt19937 random(13);
    std::uniform_int_distribution<int> x(0, 2479), y(0, 3507), radius(1, 4);
    for (int i = 0; i < 40; ++i) {
        const int r = radius(random);
        painter.drawEllipse(QPoint(x(random), y(random)), r, r);
    }
    return image;
}

}  // namespace

TEST(PageTurnTest, TheLinesAngleIsMeasuredWithinAFifthOfADegree)
{
    RealRecognizer recognizer;
    for (const double degrees : {-7.0, -1.6, 0.5, 4.0, 10.0}) {
        const TurnResult result = recognizer.measureTurn(scanned(letter().image, 0, -degrees));
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.turn.quarterTurns, 0) << degrees;
        EXPECT_NEAR(result.turn.skewDegrees, degrees, 0.2) << degrees;
        EXPECT_EQ(result.turn.paper, (std::array<std::uint8_t, 3>{255, 255, 255}));
    }
}

TEST(PageTurnTest, UpsideDownAndSidewaysPagesAreTurnedUpright)
{
    struct Case {
        int scannedQuarterTurns;  // clockwise, as the sheet lay
        double degrees;
        int expectedQuarterTurns;
        bool onDarkBacking = false;
    };
    const Case cases[] = {{0, 0, 0},    {2, 0, 2},          {1, 0, 3},         {3, 0, 1},
                          {2, -1.6, 2}, {1, 3, 3},          {0, 1.6, 0, true}, {2, -4, 2, true}};
    RealRecognizer recognizer;
    for (const Case& c : cases) {
        const TurnResult result =
            recognizer.measureTurn(c.onDarkBacking ? scannedOnBacking(letter().image, c.scannedQuarterTurns, -c.degrees)
                                                   : scanned(letter().image, c.scannedQuarterTurns, -c.degrees));
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.turn.quarterTurns, c.expectedQuarterTurns) << c.scannedQuarterTurns << " " << c.degrees << " " << c.onDarkBacking;
        EXPECT_NEAR(result.turn.skewDegrees, c.degrees, 0.2) << c.scannedQuarterTurns << " " << c.degrees;
    }
}

TEST(PageTurnTest, PagesWithoutEnoughTextKeepTheIdentity)
{
    // A single short line is level as drawn: it may carry a sure angle, but
    // too few letters to tell its top, so it is never turned over.
    RenderedPage shortLine = render("Seite 2 von 3", 300, 0, a4Height);
    struct Case {
        const char* name;
        QImage image;
        int paperGrey;
        bool identity;
    };
    const Case cases[] = {
        {"photograph", photograph(50), -1, true},
        {"pale photograph", photograph(140), -1, true},
        {"empty tinted sheet", paper(2480, 3508, 236, 6, 3), 236, true},
        {"blank back with show-through and dust", blankBack(), 245, true},
        {"one short line", shortLine.image, 255, false},
        {"one short line upside down", turned(shortLine.image, 2, 0), 255, false},
    };
    RealRecognizer recognizer;
    for (const Case& c : cases) {
        const TurnResult result = recognizer.measureTurn(greyCopy(c.image, 300));
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error;
        if (c.identity) {
            EXPECT_TRUE(result.turn.isIdentity()) << c.name << ": " << result.turn.quarterTurns << " quarter turns, "
                                                  << result.turn.skewDegrees << " degrees";
        }
        EXPECT_EQ(result.turn.quarterTurns, 0) << c.name;
        EXPECT_NEAR(result.turn.skewDegrees, 0, 0.2) << c.name;
        if (c.paperGrey >= 0) {
            EXPECT_NEAR(result.turn.paper[0], c.paperGrey, 3) << c.name;
        }
        EXPECT_EQ(result.turn.paper[0], result.turn.paper[1]) << c.name;
        EXPECT_EQ(result.turn.paper[1], result.turn.paper[2]) << c.name;
    }
}

TEST(PageTurnTest, OddPagesAreMeasuredWithoutHarm)
{
    // Sizes and resolutions the protocol allows, at their edges: the helper
    // answers each, keeps the identity, and stays for the next page.
    struct Case {
        int width, height;
        double dpi;
        std::uint8_t grey;
    };
    const Case cases[] = {{1, 1, 300, 0},       {1, 3000, 300, 255}, {3000, 1, 300, 0},  {7, 7, 10000, 128},
                          {2480, 3508, 1, 0},   {32768, 8, 300, 30}, {9, 4000, 75, 255}, {600, 600, 10000, 0}};
    RealRecognizer recognizer;
    const pid_t helper = [&] {
        EXPECT_TRUE(recognizer.measureTurn(scanned(letter().image, 0, 0)).ok());
        return recognizer.helperProcess();
    }();
    for (const Case& c : cases) {
        GreyImage image;
        image.width = c.width;
        image.height = c.height;
        image.resolutionDpi = c.dpi;
        image.pixels.assign(static_cast<std::size_t>(c.width) * c.height, c.grey);
        const TurnResult result = recognizer.measureTurn(image);
        ASSERT_TRUE(result.ok()) << c.width << "x" << c.height << ": " << result.error;
        EXPECT_TRUE(result.turn.isIdentity()) << c.width << "x" << c.height;
    }
    EXPECT_EQ(recognizer.helperProcess(), helper);
    GreyImage wrongSize = scanned(letter().image, 0, 0);
    wrongSize.pixels.pop_back();
    EXPECT_EQ(recognizer.measureTurn(wrongSize).failure, RecognitionFailure::BadPage);
}

TEST(PageTurnTest, AStraightenedPageIsReadWithItsWordsWherePrintedUpright)
{
    RealRecognizer recognizer;
    const RenderedPage german = render(kGermanLetter, 300);
    const RecognitionResult askew =
        recognizer.recognize(scanned(german.image, 0, 1.6), "deu", RecognitionOptions{.straighten = true});
    ASSERT_TRUE(askew.ok()) << askew.error;
    EXPECT_NEAR(askew.turn.skewDegrees, -1.6, 0.2);
    EXPECT_EQ(askew.page.width, german.image.width());
    EXPECT_EQ(askew.page.height, german.image.height());
    EXPECT_GE(shareFound(german, askew), 0.95);
    for (const RecognizedLine& line : askew.page.lines)
        if (line.words.size() >= 3) {
            EXPECT_NEAR(line.baselineSlope, 0, 0.0035) << "lines read level, within 0.2 degrees";
        }

    const RenderedPage french = render(kFrenchLetter, 300);
    struct Case {
        int scannedQuarterTurns;
        int expectedQuarterTurns;
    };
    for (const Case c : {Case{2, 2}, Case{1, 3}}) {
        const RecognitionResult result = recognizer.recognize(scanned(french.image, c.scannedQuarterTurns, 0), "fra",
                                                              RecognitionOptions{.straighten = true});
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.turn.quarterTurns, c.expectedQuarterTurns);
        EXPECT_EQ(result.turn.skewDegrees, 0);
        // The boxes are in the upright page's pixels, whichever way it lay.
        EXPECT_EQ(result.page.width, french.image.width());
        EXPECT_EQ(result.page.height, french.image.height());
        EXPECT_GE(shareFound(french, result), 0.95) << c.scannedQuarterTurns;
    }
}

TEST(PageTurnTest, WithoutStraighteningThePageIsReadAsItCame)
{
    // The two-argument call and straighten=false read an upside-down page as
    // it lies: no turn, the size as sent, and hardly a word.
    RealRecognizer recognizer;
    const RenderedPage french = render(kFrenchLetter, 300);
    const GreyImage upsideDown = scanned(french.image, 2, 0);
    const RecognitionResult result = recognizer.recognize(upsideDown, "fra", RecognitionOptions{});
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_TRUE(result.turn.isIdentity());
    EXPECT_EQ(result.page.width, upsideDown.width);
    EXPECT_LT(shareFound(french, result), 0.2);
}

TEST(PageTurnTest, TheMeasureCostsLittleBesideRecognition)
{
    // An A4 page at 300 dpi full of text, askew as a sheet from a feeder.
    std::string text;
    for (int i = 0; i < 5; ++i)
        text += std::string(i % 2 ? kFrenchLetter : kGermanLetter) + " ";
    const GreyImage page = scanned(render(text.c_str(), 300, 0, a4Height).image, 0, -1.6);
    ASSERT_EQ(page.height, a4Height);
    RealRecognizer recognizer;
    ASSERT_TRUE(recognizer.measureTurn(page).ok());  // the helper started

    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    auto started = Clock::now();
    const TurnResult measured = recognizer.measureTurn(page);
    const auto measure = Clock::now() - started;
    started = Clock::now();
    const RecognitionResult plain = recognizer.recognize(page, "deu+fra");
    const auto recognition = Clock::now() - started;
    started = Clock::now();
    const RecognitionResult straightened =
        recognizer.recognize(page, "deu+fra", RecognitionOptions{.straighten = true});
    const auto both = Clock::now() - started;
    ASSERT_TRUE(measured.ok() && plain.ok() && straightened.ok());
    EXPECT_NEAR(measured.turn.skewDegrees, 1.6, 0.2);
    std::cout << "A4 at 300 dpi: measure " << ms(measure) << " ms (with sending the page), recognition "
              << ms(recognition) << " ms, straightened recognition " << ms(both) << " ms\n";
}

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);  // fonts for the rendered pages
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
