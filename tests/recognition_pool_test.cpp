// The pool of recognition helpers behind the text stage: how many the
// machine gets, that they start as pages need them and go when idle or with
// the stage. Pages are held still in the stand-in helper (text_stand_in.cpp).
#include "held_pages.h"
#include "test_time.h"

#include "pages/text/RecognitionPool.h"
#include "pages/text/TextStage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t MiB = 1ull << 20;

TEST(RecognitionPoolTest, TheCoresLessOneWithinTheMemoryBudget)
{
    struct Case {
        int cores;
        std::uint64_t available;
        int scanning;
        int scannerIdle;  // the scanner's core is free once the scan has ended
    } cases[] = {
        {15, 22000 * MiB, 8, 8},  // never more than eight
        {8, 22000 * MiB, 7, 8},
        {4, 22000 * MiB, 3, 4},   // the scanner and the window keep a core
        {2, 8000 * MiB, 1, 2},
        {1, 8000 * MiB, 1, 1},    // at least one, and no more than the cores
        {16, 2048 * MiB, 3, 3},   // an eighth of 2 GiB holds three of 80 MiB
        {16, 100 * MiB, 1, 1},
        {0, 0, 8, 8},             // nothing known limits nothing
        {6, 0, 5, 6},
    };
    for (const Case& c : cases) {
        const recognition_pool::PoolSize size = recognition_pool::helpersFor(c.cores, c.available);
        EXPECT_EQ(size.scanning, c.scanning) << c.cores << " cores, " << c.available / MiB << " MiB";
        EXPECT_EQ(size.scannerIdle, c.scannerIdle) << c.cores << " cores, " << c.available / MiB << " MiB";
    }
    const recognition_pool::PoolSize here = recognition_pool::helpersForThisMachine();
    EXPECT_GE(here.scanning, 1);
    EXPECT_GE(here.scannerIdle, here.scanning);
    EXPECT_LE(here.scannerIdle, recognition_pool::maxHelpers);
    // A pool sized by hand grows by one, never past the most.
    EXPECT_EQ(recognition_pool::PoolSize(1).scannerIdle, 2);
    EXPECT_EQ(recognition_pool::PoolSize(recognition_pool::maxHelpers).scannerIdle, recognition_pool::maxHelpers);
}

TEST(RecognitionPoolTest, AHelperReadingAmongManyLanguagesCountsForMore)
{
    const std::uint64_t one = recognition_pool::helperBytesFor("eng");
    EXPECT_EQ(one, recognition_pool::helperBytes);
    EXPECT_GT(recognition_pool::helperBytesFor("eng+fra"), one);
    EXPECT_EQ(recognition_pool::helperBytesFor("eng,deu,fra"), recognition_pool::helperBytesFor("eng+deu+fra"));
    struct Case {
        std::uint64_t budget;
        const char* languages;
        int helpers;
    } cases[] = {
        {4 * one, "eng", 4},
        {4 * one, "eng,deu,fra,spa,ita,nld", 2},  // six engines each
        {one / 2, "eng", 1},                      // at least one
        {0, "eng,deu,fra", 7},                    // nothing known limits nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(recognition_pool::helpersWithin(c.budget, c.languages, 7), c.helpers) << c.languages;
}

class PoolTest : public ::testing::Test {
protected:

    // A plain page of one grey, read in the stand-in's language.
    TextPage page(int grey, RecognitionResult* got = nullptr)
    {
        TextPage page;
        page.image.width = 40;
        page.image.height = 30;
        page.image.resolutionDpi = 100;
        page.image.pixels.assign(40 * 30, static_cast<std::uint8_t>(grey));
        page.languages = "eng";
        page.done = [got](const RecognitionResult& result) {
            if (got)
                *got = result;
        };
        return page;
    }

    static void waitUntil(const std::function<bool()>& reached, const char* what)
    {
        ASSERT_TRUE(test_time::eventually(reached)) << what;
    }

    const char* standIn_ = std::getenv("KORVI_TEXT_STAND_IN");
};

TEST_F(PoolTest, HelpersStartAsPagesNeedThemAndGoWhenIdle)
{
    HeldPages held;
    TextStage stage(standIn_, 4, 50ms);
    EXPECT_TRUE(stage.helperProcesses().empty()) << "no helper before a page needs one";
    held.hold(200);
    RecognitionResult first;
    stage.read(page(200, &first));
    const HeldPage holding = held.next();
    ASSERT_EQ(holding.grey, 200);
    // A busy helper is never taken for idle.
    EXPECT_EQ(stage.helperProcesses(), std::vector<pid_t>{holding.helper});
    held.let(200);
    waitUntil([&] { return stage.waiting() == 0; }, "the page's text to come");
    EXPECT_TRUE(first.ok()) << first.error;
    waitUntil([&] { return stage.helperProcesses().empty() && !HeldPages::alive(holding.helper); },
              "the idle helper to go");
    // A page after that starts a fresh one.
    RecognitionResult second;
    stage.read(page(150, &second));
    waitUntil([&] { return stage.waiting() == 0; }, "the next page's text to come");
    ASSERT_TRUE(second.ok()) << second.error;
    ASSERT_EQ(second.page.lines.size(), 1u);
    EXPECT_EQ(second.page.lines[0].words[0].text, "grey150");
}

TEST_F(PoolTest, NoHelperOutlivesTheStage)
{
    HeldPages held;
    std::vector<pid_t> helpers;
    bool told = false;
    {
        TextStage stage(standIn_, 2);
        for (int grey : {200, 150}) {
            held.hold(grey);
            TextPage given = page(grey);
            given.done = [&told](const RecognitionResult&) { told = true; };
            stage.read(std::move(given));
        }
        for (int i = 0; i < 2; ++i)
            helpers.push_back(held.next().helper);
        EXPECT_NE(helpers[0], helpers[1]);
    }
    for (const pid_t helper : helpers)
        EXPECT_FALSE(HeldPages::alive(helper)) << helper;
    EXPECT_FALSE(told) << "a page was completed by a stage going away";
}

TEST_F(PoolTest, TheBudgetHoldsFewerHelpersForPagesReadAmongManyLanguages)
{
    // Room for two helpers of one language, and for one of six.
    const std::uint64_t budget = 2 * recognition_pool::helperBytes;
    struct Case {
        const char* languages;
        std::size_t helpers;
    } cases[] = {{"eng", 2}, {"eng,deu,fra,spa,ita,nld", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.languages);
        HeldPages held;
        TextStage stage(standIn_, 4, 30000ms, budget);
        for (int grey : {200, 150}) {
            held.hold(grey);
            TextPage given = page(grey);
            given.languages = c.languages;
            stage.read(std::move(given));
        }
        std::vector<HeldPage> holding{held.next()};
        if (c.helpers == 2)
            holding.push_back(held.next());
        EXPECT_EQ(stage.helperProcesses().size(), c.helpers);
        held.let(holding.front().grey);
        if (c.helpers == 1) {
            EXPECT_EQ(held.next().helper, holding.front().helper) << "the second page waited for the one helper";
        }
        held.let(holding.front().grey == 200 ? 150 : 200);
        waitUntil([&] { return stage.waiting() == 0; }, "the pages' text to come");
    }
}

TEST_F(PoolTest, TheScannersCoreGoesToTheWaitingPagesUntilTheNextScanStarts)
{
    HeldPages held;
    // No helper goes for being idle here: only the limit makes one go.
    TextStage stage(standIn_, 1, std::chrono::hours(1));
    for (int grey : {200, 150, 100}) {
        held.hold(grey);
        stage.read(page(grey));
    }
    const HeldPage first = held.next();
    ASSERT_EQ(first.grey, 200);
    held.let(200);
    // While the scan runs, the one helper takes the pages in turn.
    const HeldPage second = held.next();
    ASSERT_EQ(second.grey, 150);
    EXPECT_EQ(second.helper, first.helper) << "a second helper started while the scan ran";
    stage.setScannerIdle(true);
    const HeldPage third = held.next();
    ASSERT_EQ(third.grey, 100) << "no second helper for the page waiting once the scan ended";
    EXPECT_NE(third.helper, first.helper);
    EXPECT_EQ(stage.helperProcesses().size(), 2u);

    // The next scan: both helpers are busy, and the first to finish goes.
    stage.setScannerIdle(false);
    held.hold(120);
    stage.read(page(120));
    held.let(150);
    waitUntil([&] { return !HeldPages::alive(first.helper); }, "the helper over the limit to go");
    held.let(100);
    const HeldPage fourth = held.next();
    ASSERT_EQ(fourth.grey, 120);
    EXPECT_EQ(fourth.helper, third.helper) << "the page did not wait for the one helper left";
    EXPECT_EQ(stage.helperProcesses(), std::vector<pid_t>{third.helper});
    held.let(120);
    waitUntil([&] { return stage.waiting() == 0; }, "the pages' text to come");
}

TEST_F(PoolTest, IdleHelpersOverTheLimitGoWhenTheNextScanStarts)
{
    HeldPages held;
    TextStage stage(standIn_, 1, std::chrono::hours(1));
    stage.setScannerIdle(true);
    for (int grey : {200, 150}) {
        held.hold(grey);
        stage.read(page(grey));
    }
    const HeldPage a = held.next();
    const HeldPage b = held.next();
    ASSERT_NE(a.helper, b.helper);
    held.let(a.grey);
    held.let(b.grey);
    waitUntil([&] { return stage.waiting() == 0; }, "the pages' text to come");
    stage.setScannerIdle(false);
    waitUntil([&] { return stage.helperProcesses().size() == 1; }, "one idle helper to go");
    // The one kept still reads: the page is not lost to the one that went.
    RecognitionResult got;
    stage.read(page(90, &got));
    waitUntil([&] { return stage.waiting() == 0; }, "the next page's text to come");
    ASSERT_EQ(got.page.lines.size(), 1u) << got.error;
    EXPECT_EQ(got.page.lines[0].words[0].text, "grey90");
}

}  // namespace
