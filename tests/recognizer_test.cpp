// The recognition client against the real helper and engine, with pages of
// real text rendered here at 300 dpi, and against stand-in helpers that
// crash, hang or answer garbage. Whatever a helper does, the call returns a
// clear failure, and the next page is read again.
#include "pages/RecognitionProtocol.h"
#include "pages/Recognizer.h"
#include "TestPages.h"
#include "test_time.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace test_pages;
using test_time::processState;
using test_time::scaled;

namespace {

// A small page of real text, quick to read, for the runs after a failure.
const RenderedPage& smallPage()
{
    // Rendered on first use and then kept. It must not become a global: fonts need the
    // QGuiApplication, which exists only once main runs.
    static const RenderedPage page = render("Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich", 300);
    return page;
}

const GreyImage& smallGrey()
{
    static const GreyImage grey = greyCopy(smallPage().image, 300);
    return grey;
}

// Larger than any pipe holds, so that its sending takes the helper's reading.
const GreyImage& letterGrey()
{
    static const GreyImage grey = greyCopy(render(kGermanLetter, 300).image, 300);
    return grey;
}

// Shows that a recognizer works, mostly after a failure. An ASSERT in here ends only this
// function, and the calling test goes on.
void expectSmallPageRead(Recognizer& recognizer)
{
    const RecognitionResult result = recognizer.recognize(smallGrey(), "deu");
    ASSERT_TRUE(result.ok()) << result.error;
    // The small page has ten words, so 0.97 asks for all of them: nine would give 0.9.
    EXPECT_GE(shareFound(smallPage(), result), 0.97);
}

// Gives each test a folder of its own for helper scripts and removes it afterwards with everything
// in it.
class StandInHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps two test runs at the same time out of each other's folder.
        folder_ = fs::temp_directory_path() / ("korvi-ocr-test-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A helper that misbehaves as script says on its first start, and is the
    // real one afterwards.
    std::string helperThatFirst(const std::string& name, const std::string& script)
    {
        const fs::path path = folder_ / name;
        // The marker that tells the first start from later ones. The script creates it before it
        // misbehaves, so a first start that is killed halfway still counts.
        const fs::path used = folder_ / (name + ".used");
        // The unnamed stream is closed at the end of the statement, so the whole script is on disk
        // before it is made executable and started. On later starts exec replaces the shell by the
        // real helper, which keeps the process id the recognizer knows.
        std::ofstream(path) << "#!/bin/sh\n"
                            << "if [ ! -e '" << used.string() << "' ]; then\n"
                            << "  : > '" << used.string() << "'\n"
                            << script << "\n"
                            << "  exit 0\n"
                            << "fi\n"
                            << "exec '" << realHelper() << "'\n";
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    fs::path folder_;
};

// The bytes of a page's request: a stand-in reads them before it answers.
std::size_t requestSize(const GreyImage& page)
{
    return 4 + 4 + 4 + 3 + 12 + page.pixels.size();  // "deu"
}

std::string readRequest()
{
    return "  head -c " + std::to_string(requestSize(smallGrey())) + " >/dev/null";
}

// Where the page is when the test acts on its helper, which holds still
// there by its own doing until the test has acted: still on its way (the
// helper stops as it starts), or sent whole (it takes the whole request,
// then stops). A helper continued is the real one and reads the page.
enum class Held { WhileSent, WhileRead };

const char* nameOf(Held held)
{
    return held == Held::WhileSent ? "while the page is sent" : "while the page is read";
}

class HeldHelper : public StandInHelpers {
protected:
    // Starts reading the letter on a thread of its own, with a helper that
    // then holds still as `held` says; only what the test does ends the call.
    void startHeld(Held held)
    {
        held_ = -1;
        const std::string kept = (folder_ / "request").string();
        std::ostringstream script;
        if (held == Held::WhileSent)
            script << "  kill -STOP $$\n  exec '" << realHelper() << "'";
        else
            script << "  head -c " << requestSize(letterGrey()) << " > '" << kept << "'\n  kill -STOP $$\n  exec '"
                   << realHelper() << "' < '" << kept << "'";
        recognizer_ = std::make_unique<Recognizer>(
            helperThatFirst(held == Held::WhileSent ? "held-while-sent" : "held-while-read", script.str()));
        recognizer_->setPageTimeLimit(scaled(2min));
        call_ = std::async(std::launch::async, [this] { return recognizer_->recognize(letterGrey(), "deu"); });
        Recognizer& recognizer = *recognizer_;
        if (test_time::eventually([&] {
                const pid_t pid = recognizer.helperProcess();
                return pid > 0 && processState(pid) == 'T';
            }))
            held_ = recognizer.helperProcess();
    }

    // The call's result once it has ended; a helper still held is let go
    // first, so that a call that did not end fails the test instead of
    // hanging it.
    RecognitionResult endOfCall()
    {
        const bool ended = call_.wait_for(scaled(10s)) == std::future_status::ready;
        if (!ended && held_ > 0) {
            // Not reaped, since the call is still running: still the helper.
            ::kill(held_, SIGCONT);
            recognizer_->cancel();
        }
        EXPECT_TRUE(ended) << "the call went on";
        return call_.get();
    }

    void TearDown() override
    {
        if (call_.valid()) {
            recognizer_->cancel();
            call_.wait();
        }
        recognizer_.reset();
        StandInHelpers::TearDown();
    }

    std::unique_ptr<Recognizer> recognizer_;
    std::future<RecognitionResult> call_;
    pid_t held_ = -1;
};

}  // namespace

TEST(RecognizerTest, GermanAndFrenchLettersAreReadWithTheirBoxes)
{
    RealRecognizer recognizer;
    const RenderedPage german = render(kGermanLetter, 300);
    const RecognitionResult germanResult = recognizer.recognize(greyCopy(german.image, 300), "deu");
    ASSERT_TRUE(germanResult.ok()) << germanResult.error;
    EXPECT_EQ(germanResult.page.width, german.image.width());
    EXPECT_EQ(germanResult.page.resolutionDpi, 300);
    EXPECT_GE(shareFound(german, germanResult), 0.97);
    for (const RecognizedLine& line : germanResult.page.lines) {
        // Straight text: the baseline runs level, near the bottom of the letters.
        EXPECT_NEAR(line.baselineSlope, 0, 0.005);
        EXPECT_GT(line.baselineY, line.box.top + (line.box.bottom - line.box.top) / 2);
        EXPECT_LE(line.baselineY, line.box.bottom);
    }

    // At 400 dpi the grey copy is made smaller; the boxes are in its pixels.
    const RenderedPage french = render(kFrenchLetter, 400);
    const GreyImage frenchGrey = greyCopy(french.image, 400);
    EXPECT_EQ(frenchGrey.width, french.image.width() * 3 / 4);
    const pid_t helper = recognizer.helperProcess();
    const RecognitionResult frenchResult = recognizer.recognize(frenchGrey, "fra");
    ASSERT_TRUE(frenchResult.ok()) << frenchResult.error;
    EXPECT_EQ(recognizer.helperProcess(), helper) << "the helper is kept between pages";
    EXPECT_GE(shareFound(french, frenchResult), 0.97);
}

TEST(RecognizerTest, AskewLinesKeepTheirSlopeInTheBaseline)
{
    const double degrees = 1.6;
    const RenderedPage page = render(kGermanLetter, 300, degrees);
    RealRecognizer recognizer;
    const RecognitionResult result = recognizer.recognize(greyCopy(page.image, 300), "deu");
    ASSERT_TRUE(result.ok()) << result.error;
    ASSERT_GE(result.page.lines.size(), 5u);
    std::size_t words = 0;
    for (const RecognizedLine& line : result.page.lines) {
        words += line.words.size();
        if (line.words.size() < 3)
            continue;  // a short last line says little about its slope
        EXPECT_NEAR(line.baselineSlope, std::tan(degrees * M_PI / 180), 0.006);
        // The baseline runs under the line's first word, not through it.
        const RecognizedWord& first = line.words.front();
        const double under = line.baselineY + line.baselineSlope * (first.box.left - line.box.left);
        EXPECT_GT(under, first.box.top + (first.box.bottom - first.box.top) / 2) << first.text;
        EXPECT_LE(under, first.box.bottom + 2) << first.text;
    }
    EXPECT_GE(words, page.words.size() * 97 / 100);
}

TEST(RecognizerTest, TheInstalledLanguagesAreListed)
{
    RealRecognizer recognizer;
    const LanguageListResult list = recognizer.installedLanguages();
    ASSERT_TRUE(list.ok()) << list.error;
    for (const char* language : {"eng", "deu", "fra"})
        EXPECT_NE(std::find(list.languages.begin(), list.languages.end(), language), list.languages.end()) << language;
}

TEST(RecognizerTest, AMissingLanguageIsRefusedAndTheHelperStays)
{
    RealRecognizer recognizer;
    const RecognitionResult missing = recognizer.recognize(smallGrey(), "xyz");
    EXPECT_EQ(missing.failure, RecognitionFailure::Refused) << missing.error;
    EXPECT_NE(missing.error.find("xyz"), std::string::npos) << missing.error;
    const pid_t helper = recognizer.helperProcess();
    EXPECT_GT(helper, 0);
    expectSmallPageRead(recognizer);
    EXPECT_EQ(recognizer.helperProcess(), helper);

    GreyImage wrongSize = smallGrey();
    wrongSize.pixels.pop_back();
    EXPECT_EQ(recognizer.recognize(wrongSize, "deu").failure, RecognitionFailure::BadPage);
    EXPECT_EQ(recognizer.recognize(smallGrey(), "deu; rm").failure, RecognitionFailure::BadPage);
}

TEST_F(HeldHelper, CancelEndsTheRunningPageAtOnce)
{
    for (const Held held : {Held::WhileSent, Held::WhileRead}) {
        SCOPED_TRACE(nameOf(held));
        startHeld(held);
        ASSERT_GT(held_, 0) << "the helper never held still";
        recognizer_->cancel();
        const RecognitionResult cancelled = endOfCall();
        EXPECT_EQ(cancelled.failure, RecognitionFailure::Cancelled) << cancelled.error;
        EXPECT_EQ(recognizer_->helperProcess(), -1);
        expectSmallPageRead(*recognizer_);
    }
}

TEST_F(HeldHelper, AHelperKilledMidPageFailsAndTheNextPageIsRead)
{
    for (const Held held : {Held::WhileSent, Held::WhileRead}) {
        SCOPED_TRACE(nameOf(held));
        startHeld(held);
        ASSERT_GT(held_, 0) << "the helper never held still";
        ::kill(held_, SIGKILL);
        const RecognitionResult killed = endOfCall();
        EXPECT_EQ(killed.failure, RecognitionFailure::Crashed) << killed.error;
        EXPECT_EQ(recognizer_->helperProcess(), -1);
        expectSmallPageRead(*recognizer_);
    }

    // Killed while it waits between pages: the next page costs nothing.
    const pid_t waiting = recognizer_->helperProcess();
    ASSERT_GT(waiting, 0);
    ::kill(waiting, SIGKILL);
    ASSERT_TRUE(test_time::eventually([&] { return processState(waiting) == 'Z'; }));
    expectSmallPageRead(*recognizer_);
    EXPECT_NE(recognizer_->helperProcess(), waiting);
}

TEST_F(StandInHelpers, EachMisbehaviourIsAClearFailureAndTheNextPageIsRead)
{
    struct Case {
        const char* name;
        std::string script;
        RecognitionFailure failure;
        RecognitionOptions options = {};
    };
    const std::vector<Case> cases = {
        {"crashes-mid-page", "  head -c 1000 >/dev/null; kill -KILL $$", RecognitionFailure::Crashed},
        {"dies-before-answering", readRequest() + "; exit 1", RecognitionFailure::Crashed},
        {"half-an-answer", readRequest() + "; printf 'KRA1\\020\\000\\000\\000\\001\\000'",
         RecognitionFailure::Crashed},
        {"hangs-without-reading", "  exec sleep 600", RecognitionFailure::TimedOut},
        {"hangs-after-reading", readRequest() + "; exec sleep 600", RecognitionFailure::TimedOut},
        {"answers-text", readRequest() + "; echo 'Segmentation fault (core dumped)'; exec sleep 600",
         RecognitionFailure::Garbage},
        {"promises-4-GiB", readRequest() + "; printf 'KRA1\\377\\377\\377\\377'; exec sleep 600",
         RecognitionFailure::Garbage},
        {"counts-4-billion-lines",
         readRequest() + "; printf 'KRA1\\010\\000\\000\\000\\001\\000\\000\\000\\377\\377\\377\\377'; exec sleep 600",
         RecognitionFailure::Garbage},
        {"answers-languages-for-a-page",
         readRequest() + "; printf 'KRA1\\010\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000'; exec sleep 600",
         RecognitionFailure::Garbage},
        {"answers-a-turn-for-a-page",
         readRequest() + "; printf 'KRA1\\020\\000\\000\\000\\003\\000\\000\\000\\000\\000\\000\\000"
                         "\\000\\000\\000\\000\\377\\000\\000\\000'; exec sleep 600",
         RecognitionFailure::Garbage},
        {"answers-an-unturned-page-to-straighten",
         readRequest() + "; printf 'KRA1\\010\\000\\000\\000\\001\\000\\000\\000\\000\\000\\000\\000'; exec sleep 600",
         RecognitionFailure::Garbage, {.straighten = true}},
        {"turns-a-page-four-quarter-turns",
         readRequest() + "; printf 'KRA1\\024\\000\\000\\000\\004\\000\\000\\000\\004\\000\\000\\000"
                         "\\000\\000\\000\\000\\377\\000\\000\\000\\000\\000\\000\\000'; exec sleep 600",
         RecognitionFailure::Garbage, {.straighten = true}},
    };
    for (const Case& c : cases) {
        Recognizer recognizer(helperThatFirst(c.name, c.script));
        // Short only where the stand-in hangs for good, so that a slow
        // stand-in is never taken for a hanging one.
        const bool hangs = c.failure == RecognitionFailure::TimedOut;
        recognizer.setPageTimeLimit(hangs ? 1500ms : scaled(2min));
        const auto started = std::chrono::steady_clock::now();
        const RecognitionResult failed = recognizer.recognize(smallGrey(), "deu", c.options);
        EXPECT_EQ(failed.failure, c.failure) << c.name << ": " << failed.error;
        EXPECT_TRUE(failed.turn.isIdentity()) << c.name;
        EXPECT_FALSE(failed.error.empty()) << c.name;
        EXPECT_TRUE(failed.page.lines.empty()) << c.name;
        // Each failure is known as it happens (a hang: as its limit passes),
        // not only when some longer limit runs out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, scaled(10s)) << c.name;
        EXPECT_EQ(recognizer.helperProcess(), -1) << c.name << ": the helper is not kept after a failure";
        recognizer.setPageTimeLimit(scaled(2min));
        expectSmallPageRead(recognizer);
    }
}

TEST_F(StandInHelpers, TheHelperRunsWithOneEngineThread)
{
    // The stand-in answers with its OMP_THREAD_LIMIT as the reason for a
    // refusal (one byte long), whatever the window's own setting is.
    ::setenv("OMP_THREAD_LIMIT", "4", 1);
    // The answer has 9 bytes (\011): the status 2 for a failure, a reason length of 1, and the one
    // character the second printf adds. The variable is set to 4 before the helper starts, so a
    // value merely inherited would show up as 4.
    Recognizer recognizer(helperThatFirst(
        "tells-its-limit", readRequest() + "; printf 'KRA1\\011\\000\\000\\000\\002\\000\\000\\000\\001\\000\\000\\000'; "
                                           "printf %s \"$OMP_THREAD_LIMIT\"; exec sleep 600"));
    const RecognitionResult result = recognizer.recognize(smallGrey(), "deu");
    ::unsetenv("OMP_THREAD_LIMIT");
    EXPECT_EQ(result.failure, RecognitionFailure::Refused) << result.error;
    // The helper's reason stands at the end of the message, so its last character is the limit the
    // script saw.
    EXPECT_EQ(result.error.back(), '1') << result.error;
}

TEST_F(StandInHelpers, TheHelperInheritsNoneOfTheWindowsFiles)
{
    // A scan being written, opened as carelessly as it could be.
    const int scan = ::open((folder_ / "scan.pdf").c_str(), O_CREAT | O_WRONLY, 0600);
    // Numbers 0 to 2 are the standard streams, which the helper has open in any case; only a
    // higher number tells whether the file was passed on.
    ASSERT_GE(scan, 3);
    // The script looks up the scan's descriptor number among its own open files, $$ being its
    // process id, and sends y or n as a reason of one byte.
    Recognizer recognizer(helperThatFirst(
        "looks-for-the-scan",
        readRequest() + "; printf 'KRA1\\011\\000\\000\\000\\002\\000\\000\\000\\001\\000\\000\\000'; "
                        "if [ -e /proc/$$/fd/" + std::to_string(scan) + " ]; then printf y; else printf n; fi; exec sleep 600"));
    const RecognitionResult result = recognizer.recognize(smallGrey(), "deu");
    ::close(scan);
    // Checked first, because the last character of the error is the script's answer only if the
    // script got to answer.
    EXPECT_EQ(result.failure, RecognitionFailure::Refused) << result.error;
    EXPECT_EQ(result.error.back(), 'n') << "the helper holds the scan's file open";
}

TEST(RecognizerTest, AHelperThatIsMissingCannotStart)
{
    Recognizer recognizer("/nonexistent/korvi-scan-ocr");
    const RecognitionResult result = recognizer.recognize(smallGrey(), "deu");
    // A path that cannot be run is told apart from a helper that starts and then dies, and the
    // message names the path.
    EXPECT_EQ(result.failure, RecognitionFailure::NotStarted);
    EXPECT_NE(result.error.find("/nonexistent/korvi-scan-ocr"), std::string::npos) << result.error;
}

int main(int argc, char** argv)
{
    // Has to exist before the first test renders a page and to outlive the last one, so it is
    // created here and stays until RUN_ALL_TESTS has returned.
    QGuiApplication application(argc, argv);  // fonts for the rendered pages
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
