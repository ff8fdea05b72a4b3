/*
 * Checks the arithmetic that places the browser, the scanner view and the insert button in a
 * window, with plain numbers instead of real views. Frames are built from a content size, then
 * carried through resizes by masks, and the button is placed anew when its caption changes width.
 * The vertical axis starts at the bottom until topLeftOrigin flips it. Resizing works on the
 * difference between two sizes, so the old size passed in must be the one the frame was laid out
 * for.
 */
#include "scan/FrameLayout.h"

#include <gtest/gtest.h>

using namespace ScanWindowLayout;

namespace {
constexpr FrameSize fitted{62, 30};
}

TEST(ScanWindowLayout, FramesAtConstructionFollowTheWindowSize)
{
    const FrameSize content{960, 620};
    EXPECT_EQ(browserFrame(content), (Frame{0, 48, 240, 572}));
    EXPECT_EQ(scannerFrame(content), (Frame{240, 48, 720, 572}));
    // The right margin is 16: 960 - 16 = 944, less the button's width.
    EXPECT_EQ(insertButtonFrame(content, fitted), (Frame{944 - 62, 10, 62, 30}));
}

TEST(ScanWindowLayout, ResizingTo800By500MovesAndStretchesAsTheMasksSay)
{
    const FrameSize from{960, 620};
    const FrameSize to{800, 500};
    // The height changes by 500 - 620 = -120, so 572 becomes 452.
    EXPECT_EQ(autoresized(browserFrame(from), browserMask, from, to), (Frame{0, 48, 240, 452}));
    EXPECT_EQ(autoresized(scannerFrame(from), scannerMask, from, to), (Frame{240, 48, 560, 452}));
    EXPECT_EQ(autoresized(insertButtonFrame(from, fitted), insertButtonMask, from, to),
              (Frame{784 - 62, 10, 62, 30}));
}

TEST(ScanWindowLayout, ResizingThereAndBackRestoresEveryFrame)
{
    const FrameSize from{960, 620};
    const std::vector<std::pair<Frame, unsigned>> views{
        {browserFrame(from), browserMask},
        {scannerFrame(from), scannerMask},
        {insertButtonFrame(from, fitted), insertButtonMask},
    };
    for (const auto& [original, mask] : views) {
        Frame frame = original;
        FrameSize current = from;
        for (FrameSize size : {FrameSize{1200, 900}, FrameSize{300, 100}, FrameSize{960, 620}}) {
            // Each step starts from the last result, so a loss at 300 by 100 would still show at
            // the end.
            frame = autoresized(frame, mask, current, size);
            current = size;
        }
        EXPECT_EQ(frame, original) << "mask " << mask;
    }
}

TEST(ScanWindowLayout, RepinKeepsTheRightMarginWhenTheCaptionWidens)
{
    const Frame nine{960 - 80 - 16, 10, 80, 30};
    const Frame tenFitted{nine.x, nine.y, 88, 30};  // wider caption, origin unchanged by the fit
    // Unmoved, the right edge would lie at 864 + 88 = 952 instead of 944.
    const Frame ten = repinnedInsertButton(960, tenFitted);
    EXPECT_EQ(ten, (Frame{960 - 88 - 16, 10, 88, 30}));
    EXPECT_EQ(ten.x + ten.width, nine.x + nine.width);
    EXPECT_EQ(nine.x - ten.x, 8);
}

TEST(ScanWindowLayout, RepinUsesTheWidthAtTheTimeOfTheScan)
{
    const Frame fittedAfterResize{684, 10, 70, 30};
    EXPECT_EQ(repinnedInsertButton(800, fittedAfterResize), (Frame{714, 10, 70, 30}));
}

TEST(ScanWindowLayout, AVeryLongCaptionMayReachPastTheLeftEdge)
{
    EXPECT_EQ(insertButtonFrame({960, 620}, {1200, 30}).x, -256);
}

TEST(Autoresizing, FlexibleMarginsAndSizesShareTheChange)
{
    using namespace Autoresizing;
    const FrameSize from{100, 100};
    const FrameSize to{200, 100};
    const Frame frame{20, 0, 40, 10};  // margins 20 and 40
    // The change of 100 is shared in proportion to the flexible parts: with both margins free, the
    // left one gets 100 * 20 / 60.
    const std::vector<std::tuple<unsigned, Frame>> cases{
        {NotSizable, {20, 0, 40, 10}},
        {MinXMargin, {120, 0, 40, 10}},
        {MaxXMargin, {20, 0, 40, 10}},
        {WidthSizable, {20, 0, 140, 10}},
        {MinXMargin | MaxXMargin, {20 + 100.0 * 20 / 60, 0, 40, 10}},
        {MinXMargin | WidthSizable | MaxXMargin, {20 + 100.0 * 20 / 100, 0, 40 + 100.0 * 40 / 100, 10}},
    };
    for (const auto& [mask, expected] : cases)
        EXPECT_EQ(autoresized(frame, mask, from, to), expected) << "mask " << mask;
}

TEST(TopLeftOrigin, FlipsTheVerticalAxisOnce)
{
    EXPECT_EQ(topLeftOrigin({0, 48, 240, 572}, 620), (Frame{0, 0, 240, 572}));
    // 620 - 10 - 30 = 580.
    EXPECT_EQ(topLeftOrigin({882, 10, 62, 30}, 620), (Frame{882, 580, 62, 30}));
}
