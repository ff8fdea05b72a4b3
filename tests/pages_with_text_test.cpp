// Pages whose text is read beside the scanner: when their files appear, which
// text each gets, and what a crashing or slow engine costs them. The stand-in
// helper (text_stand_in.cpp) answers each page with a word naming its mean
// grey, so a text given to the wrong page shows, and only when the test lets
// that page go, so that what shows meanwhile is known.
#include "document_pages.h"
#include "held_pages.h"
#include "test_time.h"

#include "pages/PageOutput.h"
#include "pages/text/TextStage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Holds the stand-in's answers until the test lets them go, one page a byte.
// The stand-ins started while it lives wait at it; once it is gone they
// answer at once.
class Gate {
public:
    Gate()
    {
        ::mkfifo(path_.c_str(), 0600);
        // Read and write: the FIFO never blocks its opening, and never ends while the gate lives.
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd_, 0) << path_;
        ::setenv("KORVI_STAND_IN_GATE", path_.c_str(), 1);
    }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    ~Gate()
    {
        ::unsetenv("KORVI_STAND_IN_GATE");
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    void letGo(int pages = 1)
    {
        const std::string bytes(static_cast<std::size_t>(pages), 'g');
        EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), pages);
    }

private:
    std::string path_ = ::testing::TempDir() + "korvi-gate-" + std::to_string(::getpid());
    int fd_ = -1;
};

struct Told {
    std::mutex mutex;
    std::vector<std::string> saved;  // file names, in the order told
    std::vector<int> missing;
    std::vector<int> read;
    int failures = 0;

    std::size_t savedCount()
    {
        std::lock_guard lock(mutex);
        return saved.size();
    }
    std::size_t readCount()
    {
        std::lock_guard lock(mutex);
        return read.size();
    }

    LaterPageEvents events()
    {
        LaterPageEvents later;
        later.reading = [this](int page) {
            std::lock_guard lock(mutex);
            read.push_back(page);
        };
        later.saved = [this](const fs::path& file) {
            std::lock_guard lock(mutex);
            saved.push_back(file.filename().string());
        };
        later.failed = [this](int) {
            std::lock_guard lock(mutex);
            ++failures;
        };
        later.textMissing = [this](int page) {
            std::lock_guard lock(mutex);
            missing.push_back(page);
        };
        return later;
    }
};

class PagesWithTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!toolsInstalled())
            GTEST_SKIP() << "the PDF tools are not installed";
    }

    ScanRequest request(bool oneFile) const
    {
        ScanRequest request;
        request.folder = folder_.path();
        request.format = ImageFormat::Pdf;
        request.batch = true;
        request.oneFile = oneFile;
        request.textLanguages = "eng";
        return request;
    }

    static void scanGreyPage(PageOutput& output, int grey, bool complete = true)
    {
        ImageLayout layout;
        layout.format = PixelFormat::Gray;
        layout.depth = 8;
        layout.pixelsPerLine = 240;
        layout.bytesPerLine = 240;
        layout.lines = 120;
        layout.resolutionDpi = 100;
        ASSERT_TRUE(output.preparePage());
        ImageEncoder& encoder = output.beginPage(layout);
        const std::vector<std::uint8_t> line(240, static_cast<std::uint8_t>(grey));
        for (int y = 0; y < (complete ? layout.lines : layout.lines / 2); ++y)
            ASSERT_TRUE(encoder.writeLine(line.data()));
        if (!complete)
            return;
        ASSERT_TRUE(encoder.finish());
        fs::path published;
        ASSERT_TRUE(output.endPage(published));
        EXPECT_TRUE(published.empty()) << "a page was named before its text was in";
    }

    // Pages of 200, 150 and 100 grey through the output, each held at the
    // stand-in until the test lets it go, and the run ended.
    static void scanThreeHeld(PageOutput& output, HeldPages& held)
    {
        for (int grey : {200, 150, 100}) {
            held.hold(grey);
            scanGreyPage(output, grey);
        }
        fs::path published;
        ASSERT_TRUE(output.endRun(published));
    }

    // Two helpers at most, whatever the machine: the tests hold them still.
    static constexpr int pool = 2;
    static const char* standIn() { return std::getenv("KORVI_TEXT_STAND_IN"); }

    static void waitForStage(TextStage& stage)
    {
        ASSERT_TRUE(test_time::eventually([&] { return stage.waiting() == 0; }))
            << "the stage never finished its pages";
    }

    // The text of each page, in order.
    std::vector<std::string> pageTexts(const std::string& name) const { return pageTexts(folder_, name); }
    static std::vector<std::string> pageTexts(const ScratchFolder& folder, const std::string& name)
    {
        const fs::path file = folder.path() / name;
        int status = -1;
        run("qpdf --check '" + file.string() + "'", &status);
        EXPECT_EQ(status, 0) << name << " is not a sound PDF";
        const std::string text = run("pdftotext -layout '" + file.string() + "' -");
        std::vector<std::string> pages;
        std::string page;
        for (char c : text) {
            if (c == '\f') {
                pages.push_back(page);
                page.clear();
            } else if (c != '\n' && c != ' ') {
                page += c;
            }
        }
        return pages;
    }

    ScratchFolder folder_;
    Told told_;
    // One helper: the gate lets pages go one a byte, in the order they came.
    TextStage stage_{standIn(), 1};
};

TEST_F(PagesWithTextTest, EachPageIsNamedWhenItsOwnTextIsIn)
{
    Gate gate;
    const ScanRequest files = request(false);
    const auto output = makePageOutput(files, &stage_, told_.events());
    for (int grey : {200, 150, 100})
        scanGreyPage(*output, grey);
    fs::path published;
    ASSERT_TRUE(output->endRun(published));
    EXPECT_TRUE(published.empty());
    // The scanner is through and the engine has given no text: nothing shows yet.
    EXPECT_TRUE(folder_.names().empty());
    gate.letGo();
    ASSERT_TRUE(test_time::eventually([&] { return told_.savedCount() == 1; }));
    EXPECT_EQ(folder_.names(), std::vector<std::string>{"scan.pdf"}) << "a page was named before its text was in";
    gate.letGo(2);
    waitForStage(stage_);
    const std::vector<std::string> names{"scan-2.pdf", "scan-3.pdf", "scan.pdf"};
    EXPECT_EQ(folder_.names(), names);
    EXPECT_EQ(told_.saved, (std::vector<std::string>{"scan.pdf", "scan-2.pdf", "scan-3.pdf"}));
    EXPECT_EQ(told_.read, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pageTexts("scan.pdf"), std::vector<std::string>{"grey200"});
    EXPECT_EQ(pageTexts("scan-2.pdf"), std::vector<std::string>{"grey150"});
    EXPECT_EQ(pageTexts("scan-3.pdf"), std::vector<std::string>{"grey100"});
}

TEST_F(PagesWithTextTest, OneFileIsCompletedAfterItsLastPagesText)
{
    Gate gate;
    const ScanRequest document = request(true);
    const auto output = makePageOutput(document, &stage_, told_.events());
    for (int grey : {200, 150, 100})
        scanGreyPage(*output, grey);
    // A page cut short by a cancel or a jam leaves the document as before.
    scanGreyPage(*output, 90, false);
    fs::path published;
    ASSERT_TRUE(output->endRun(published));
    EXPECT_TRUE(published.empty());
    EXPECT_TRUE(folder_.names().empty());
    // Two pages' text in, the engine at the last page's: the file still waits.
    gate.letGo(2);
    ASSERT_TRUE(test_time::eventually([&] { return told_.readCount() == 3; }));
    EXPECT_TRUE(folder_.names().empty());
    gate.letGo();
    waitForStage(stage_);
    EXPECT_EQ(told_.saved, std::vector<std::string>{"scan.pdf"});
    EXPECT_EQ(pageTexts("scan.pdf"), (std::vector<std::string>{"grey200", "grey150", "grey100"}));
}

TEST_F(PagesWithTextTest, AHelperThatDiesCostsOnlyThatPagesText)
{
    for (const bool oneFile : {true, false}) {
        SCOPED_TRACE(oneFile ? "one file" : "a file per page");
        ScratchFolder folder;
        Told told;
        ScanRequest asked = request(oneFile);
        asked.folder = folder.path();
        const auto output = makePageOutput(asked, &stage_, told.events());
        // The stand-in dies on a page this dark, like an engine that crashes.
        for (int grey : {200, 20, 100})
            scanGreyPage(*output, grey);
        fs::path published;
        ASSERT_TRUE(output->endRun(published));
        waitForStage(stage_);
        EXPECT_EQ(told.missing, std::vector<int>{2}) << "the missing text is told once, for its page";
        EXPECT_EQ(told.failures, 0);
        // The helper is started again for the page after.
        if (oneFile) {
            EXPECT_EQ(folder.names(), std::vector<std::string>{"scan.pdf"});
            EXPECT_EQ(pageTexts(folder, "scan.pdf"), (std::vector<std::string>{"grey200", "", "grey100"}));
        } else {
            EXPECT_EQ(folder.names(), (std::vector<std::string>{"scan-2.pdf", "scan-3.pdf", "scan.pdf"}));
            EXPECT_EQ(pageTexts(folder, "scan.pdf"), std::vector<std::string>{"grey200"});
            EXPECT_EQ(pageTexts(folder, "scan-2.pdf"), std::vector<std::string>{""});
            EXPECT_EQ(pageTexts(folder, "scan-3.pdf"), std::vector<std::string>{"grey100"});
        }
    }
}

TEST_F(PagesWithTextTest, PagesGivenUpAreSavedWithoutTextAtOnce)
{
    // An engine that never answers unless the test lets it: only the skip
    // can end these pages.
    Gate gate;
    const ScanRequest files = request(false);
    const auto output = makePageOutput(files, &stage_, told_.events());
    for (int grey : {200, 150, 100})
        scanGreyPage(*output, grey);
    fs::path published;
    ASSERT_TRUE(output->endRun(published));
    // The engine is at the first page.
    ASSERT_TRUE(test_time::eventually([&] { return told_.readCount() == 1; }));
    stage_.skipWaiting();
    waitForStage(stage_);
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"scan-2.pdf", "scan-3.pdf", "scan.pdf"}));
    EXPECT_TRUE(told_.missing.empty()) << "text given up on purpose is no failure";
    for (const std::string& name : folder_.names())
        EXPECT_EQ(pageTexts(name), std::vector<std::string>{""}) << name;

    // The stage reads the next pages as usual.
    gate.letGo();
    const auto later = makePageOutput(files, &stage_, told_.events());
    scanGreyPage(*later, 120);
    ASSERT_TRUE(later->endRun(published));
    waitForStage(stage_);
    EXPECT_EQ(pageTexts("scan-4.pdf"), std::vector<std::string>{"grey120"});
}

TEST_F(PagesWithTextTest, PagesReadSideBySideTakeTheirTextInScanOrder)
{
    for (const bool oneFile : {false, true}) {
        SCOPED_TRACE(oneFile ? "one file" : "a file per page");
        ScratchFolder folder;
        Told told;
        HeldPages held;
        TextStage stage(standIn(), pool);
        ScanRequest asked = request(oneFile);
        asked.folder = folder.path();
        const auto output = makePageOutput(asked, &stage, told.events());
        ASSERT_NO_FATAL_FAILURE(scanThreeHeld(*output, held));
        // The first two pages are in two helpers at once; the third waits for one.
        const HeldPage first = held.next();
        const HeldPage second = held.next();
        EXPECT_EQ(std::set<int>({first.grey, second.grey}), std::set<int>({200, 150}));
        ASSERT_NE(first.helper, second.helper);
        const std::vector<pid_t> helpers = stage.helperProcesses();
        EXPECT_EQ(std::set<pid_t>({first.helper, second.helper}), std::set<pid_t>(helpers.begin(), helpers.end()));
        const pid_t secondPage = first.grey == 150 ? first.helper : second.helper;
        // The second page's text comes first; its helper goes on to the third.
        held.let(150);
        const HeldPage third = held.next();
        EXPECT_EQ(third.grey, 100);
        EXPECT_EQ(third.helper, secondPage) << "a helper that answers well is kept";
        EXPECT_TRUE(folder.names().empty()) << "a page was named before the page scanned before it";
        {
            std::lock_guard lock(told.mutex);
            EXPECT_TRUE(told.saved.empty());
            EXPECT_EQ(told.read, std::vector<int>{1}) << "news of a page came before the page scanned before it";
        }
        held.let(100);
        held.let(200);
        waitForStage(stage);
        EXPECT_EQ(told.read, (std::vector<int>{1, 2, 3}));
        EXPECT_TRUE(told.missing.empty());
        if (oneFile) {
            EXPECT_EQ(told.saved, std::vector<std::string>{"scan.pdf"});
            EXPECT_EQ(pageTexts(folder, "scan.pdf"), (std::vector<std::string>{"grey200", "grey150", "grey100"}));
        } else {
            EXPECT_EQ(told.saved, (std::vector<std::string>{"scan.pdf", "scan-2.pdf", "scan-3.pdf"}));
            EXPECT_EQ(pageTexts(folder, "scan.pdf"), std::vector<std::string>{"grey200"});
            EXPECT_EQ(pageTexts(folder, "scan-2.pdf"), std::vector<std::string>{"grey150"});
            EXPECT_EQ(pageTexts(folder, "scan-3.pdf"), std::vector<std::string>{"grey100"});
        }
    }
}

TEST_F(PagesWithTextTest, AHelperKilledBesideAnotherCostsOnlyItsPage)
{
    HeldPages held;
    TextStage stage(standIn(), pool);
    const ScanRequest document = request(true);
    const auto output = makePageOutput(document, &stage, told_.events());
    ASSERT_NO_FATAL_FAILURE(scanThreeHeld(*output, held));
    const HeldPage first = held.next();
    const HeldPage second = held.next();
    ASSERT_NE(first.helper, second.helper);
    held.let(150, 'k');
    // A fresh helper takes the next page in the dead one's place.
    const HeldPage third = held.next();
    EXPECT_EQ(third.grey, 100);
    EXPECT_NE(third.helper, first.helper);
    EXPECT_NE(third.helper, second.helper);
    held.let(100);
    held.let(200);
    waitForStage(stage);
    EXPECT_EQ(told_.missing, std::vector<int>{2});
    EXPECT_EQ(told_.saved, std::vector<std::string>{"scan.pdf"});
    EXPECT_EQ(pageTexts("scan.pdf"), (std::vector<std::string>{"grey200", "", "grey100"}));
}

TEST_F(PagesWithTextTest, GivingUpEndsEveryHelpersPageAndKeepsTextAlreadyIn)
{
    HeldPages held;
    TextStage stage(standIn(), pool);
    const ScanRequest files = request(false);
    const auto output = makePageOutput(files, &stage, told_.events());
    ASSERT_NO_FATAL_FAILURE(scanThreeHeld(*output, held));
    const HeldPage first = held.next();
    const HeldPage second = held.next();
    // The second page's text is in, waiting for the first page's.
    held.let(150);
    const HeldPage third = held.next();
    ASSERT_EQ(third.grey, 100);
    stage.skipWaiting();
    waitForStage(stage);
    EXPECT_EQ(told_.saved, (std::vector<std::string>{"scan.pdf", "scan-2.pdf", "scan-3.pdf"}));
    EXPECT_TRUE(told_.missing.empty()) << "text given up on purpose is no failure";
    EXPECT_EQ(pageTexts("scan.pdf"), std::vector<std::string>{""});
    EXPECT_EQ(pageTexts("scan-2.pdf"), std::vector<std::string>{"grey150"});
    EXPECT_EQ(pageTexts("scan-3.pdf"), std::vector<std::string>{""});
    // Nor is a held helper left behind.
    for (const pid_t helper : {first.helper, second.helper})
        EXPECT_FALSE(HeldPages::alive(helper)) << helper;

    const auto later = makePageOutput(files, &stage, told_.events());
    scanGreyPage(*later, 120);
    fs::path published;
    ASSERT_TRUE(later->endRun(published));
    waitForStage(stage);
    EXPECT_EQ(pageTexts("scan-4.pdf"), std::vector<std::string>{"grey120"});
}

}  // namespace
