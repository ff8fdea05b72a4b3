// The grey copy recognition reads: every layout a scanner sends becomes 8-bit
// grey at no more than 300 dpi, line by line.
#include "pages/text/RecognitionImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

ImageLayout layoutOf(PixelFormat format, int depth, int width, int lines, double dpi)
{
    ImageLayout layout;
    layout.format = format;
    layout.depth = depth;
    layout.pixelsPerLine = width;
    layout.lines = lines;
    layout.resolutionDpi = dpi;
    layout.bytesPerLine = static_cast<int>(layout.packedBytesPerLine());
    return layout;
}

GreyImage copyOf(const ImageLayout& layout, const std::vector<std::vector<std::uint8_t>>& lines)
{
    RecognitionImage image(layout);
    EXPECT_TRUE(image.valid());
    for (const auto& line : lines)
        image.addLine(line.data());
    return image.finish();
}

}  // namespace

TEST(RecognitionImageTest, EachDepthAndColourBecomesGrey)
{
    const std::uint16_t high = 0xc8ff;  // 200 in the high byte, busy below
    std::vector<std::uint8_t> sixteenGrey(4);
    std::memcpy(sixteenGrey.data(), &high, 2);
    std::memcpy(sixteenGrey.data() + 2, &high, 2);
    std::vector<std::uint8_t> sixteenColour(12, 0);
    const std::uint16_t red = 0xff00;
    std::memcpy(sixteenColour.data(), &red, 2);  // first pixel pure red, second black

    struct Case {
        const char* what;
        ImageLayout layout;
        std::vector<std::uint8_t> line;
        std::vector<std::uint8_t> grey;
    };
    const std::vector<Case> cases = {
        {"8-bit grey", layoutOf(PixelFormat::Gray, 8, 3, 1, 300), {0, 128, 255}, {0, 128, 255}},
        {"8-bit colour", layoutOf(PixelFormat::Rgb, 8, 3, 1, 300), {255, 255, 255, 255, 0, 0, 0, 0, 255}, {255, 76, 28}},
        {"16-bit grey", layoutOf(PixelFormat::Gray, 16, 2, 1, 300), sixteenGrey, {200, 200}},
        {"16-bit colour", layoutOf(PixelFormat::Rgb, 16, 2, 1, 300), sixteenColour, {76, 0}},
        // A set bit is black, the first pixel in the high bit; 10 pixels end mid-byte.
        {"line art", layoutOf(PixelFormat::Gray, 1, 10, 1, 300), {0b10100000, 0b01000000}, {0, 255, 0, 255, 255, 255, 255, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        const GreyImage grey = copyOf(c.layout, {c.line});
        EXPECT_EQ(grey.width, static_cast<int>(c.grey.size())) << c.what;
        EXPECT_EQ(grey.height, 1) << c.what;
        EXPECT_EQ(grey.resolutionDpi, 300) << c.what;
        EXPECT_EQ(grey.pixels, c.grey) << c.what;
    }
}

TEST(RecognitionImageTest, FinePagesAreAveragedDownTo300Dpi)
{
    // 600 dpi line art, a checkerboard of single pixels with one black 2x2
    // block: the checkerboard averages to mid grey, the block to black.
    const int width = 8;
    std::vector<std::vector<std::uint8_t>> lines;
    for (int y = 0; y < 4; ++y) {
        std::uint8_t bits = y % 2 ? 0b01010101 : 0b10101010;
        if (y < 2)
            bits |= 0b11000000;
        lines.push_back({bits});
    }
    GreyImage grey = copyOf(layoutOf(PixelFormat::Gray, 1, width, 4, 600), lines);
    EXPECT_EQ(grey.width, 4);
    EXPECT_EQ(grey.height, 2);
    EXPECT_EQ(grey.resolutionDpi, 300);
    EXPECT_EQ(grey.pixels, (std::vector<std::uint8_t>{0, 128, 128, 128, 128, 128, 128, 128}));

    // 400 dpi: a ratio that is no whole number still covers the whole page.
    std::vector<std::vector<std::uint8_t>> white(400, std::vector<std::uint8_t>(300, 255));
    grey = copyOf(layoutOf(PixelFormat::Gray, 8, 300, 400, 400), white);
    EXPECT_EQ(grey.width, 225);
    EXPECT_EQ(grey.height, 300);
    EXPECT_NEAR(grey.resolutionDpi, 300, 0.01);
    ASSERT_EQ(grey.pixels.size(), 225u * 300u);
    for (std::uint8_t value : grey.pixels)
        ASSERT_EQ(value, 255);
}

TEST(RecognitionImageTest, PagesOfUnknownOrShortHeightKeepTheRowsTheyHad)
{
    std::vector<std::vector<std::uint8_t>> lines(7, std::vector<std::uint8_t>(6, 0));
    GreyImage grey = copyOf(layoutOf(PixelFormat::Gray, 8, 6, -1, 600), lines);
    EXPECT_EQ(grey.width, 3);
    EXPECT_EQ(grey.height, 4);  // the last, half-covered row too
    EXPECT_EQ(grey.pixels, std::vector<std::uint8_t>(12, 0));

    // A scan cut short after 3 of 10 lines at 300 dpi.
    grey = copyOf(layoutOf(PixelFormat::Gray, 8, 6, 10, 300), {lines.begin(), lines.begin() + 3});
    EXPECT_EQ(grey.height, 3);
    EXPECT_EQ(grey.pixels.size(), 18u);

    RecognitionImage none(layoutOf(PixelFormat::Gray, 8, 6, 10, 300));
    EXPECT_EQ(none.finish().pixels.size(), 0u);
    EXPECT_FALSE(RecognitionImage(layoutOf(PixelFormat::Gray, 4, 6, 10, 300)).valid());
}

TEST(RecognitionImageTest, PagesLargerThanRecognitionTakesKeepNoCopy)
{
    // Known at the start: too wide at 300 dpi even after reduction.
    RecognitionImage wide(layoutOf(PixelFormat::Gray, 8, 40000, 10, 300));
    EXPECT_TRUE(wide.tooLarge());
    EXPECT_EQ(wide.finish().pixels.size(), 0u);

    // Known only as it grows: a roll of paper from a hand scanner, at 600 dpi.
    RecognitionImage roll(layoutOf(PixelFormat::Gray, 8, 4, -1, 600));
    const std::vector<std::uint8_t> line(4, 0);
    for (int y = 0; y < 2 * 32768 - 1; ++y)
        roll.addLine(line.data());
    EXPECT_FALSE(roll.tooLarge());
    for (int y = 0; y < 3; ++y)
        roll.addLine(line.data());
    EXPECT_TRUE(roll.tooLarge());
    const GreyImage none = roll.finish();
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
    EXPECT_TRUE(none.pixels.empty());
}
