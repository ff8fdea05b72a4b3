/*
 * Checks the small copy of a page that is built line by line while the page arrives. Synthetic
 * lines go in through addLine, and the copy comes out either whole from image() or piecewise from
 * takeNewRows(). The step says how many page lines and pixels one row and column stand for; with
 * it, each sample of the copy is compared with the page sample it was taken from. Pages of known
 * height keep one step, while pages of unknown height are thinned to a larger step as they outgrow
 * their room.
 */
#include "sane/DisplayImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A page whose every sample tells where it came from, so a row and column of
// the small copy can be traced back to its line and pixel of the page.
std::uint8_t patternAt(int line, int pixel, int channel)
{
    return static_cast<std::uint8_t>(line * 7 + pixel * 3 + channel * 50);
}

std::vector<std::uint8_t> lineOf(const ImageLayout& layout, int line)
{
    std::vector<std::uint8_t> bytes(layout.bytesPerLine, 0);
    for (int pixel = 0; pixel < layout.pixelsPerLine; ++pixel) {
        for (int channel = 0; channel < layout.channels(); ++channel) {
            const int sample = pixel * layout.channels() + channel;
            const std::uint8_t value = patternAt(line, pixel, channel);
            if (layout.depth == 16) {
                // The value sits in the high byte and a fixed 0x5a in the low one, so a copy made
                // from the wrong byte shows up at once.
                const std::uint16_t wide = static_cast<std::uint16_t>(value << 8 | 0x5a);
                std::memcpy(bytes.data() + sample * 2, &wide, 2);
            } else if (layout.depth == 1) {
                // Values from 128 up set their bit, highest bit first: sample 10 lands in byte 1
                // under the mask 0x20. The buffer starts zeroed, so clear bits need no writing.
                if (value & 0x80)
                    bytes[sample / 8] |= static_cast<std::uint8_t>(0x80 >> (sample % 8));
            } else {
                bytes[sample] = value;
            }
        }
    }
    return bytes;
}

ImageLayout layoutOf(PixelFormat format, int depth, int pixels, int lines)
{
    ImageLayout layout;
    layout.format = format;
    layout.depth = depth;
    layout.pixelsPerLine = pixels;
    layout.lines = lines;
    layout.bytesPerLine = static_cast<int>(layout.packedBytesPerLine()) + 3;  // padding, as devices send
    return layout;
}

std::uint8_t expectedSample(const ImageLayout& layout, int line, int pixel, int channel)
{
    const std::uint8_t value = patternAt(line, pixel, channel);
    if (layout.depth == 1)
        return (value & 0x80) ? 0 : 255;  // a set bit is black
    return value;
}

// Every row and column of the copy holds the page's line and pixel it stands for.
void expectTracesBack(const DisplayImage& display, const ImageLayout& layout)
{
    // Rows are reached through constScanLine below because QImage may pad them to a multiple of
    // four bytes. A failed ASSERT leaves just this function; the calling test goes on.
    const QImage image = display.image();
    const int step = display.step();
    const int channels = layout.channels();
    for (int row = 0; row < image.height(); ++row) {
        const std::uint8_t* samples = image.constScanLine(row);
        for (int column = 0; column < image.width(); ++column) {
            for (int channel = 0; channel < channels; ++channel) {
                ASSERT_EQ(samples[column * channels + channel],
                          expectedSample(layout, row * step, column * step, channel))
                    << "row " << row << " column " << column << " channel " << channel << " step " << step;
            }
        }
    }
}

struct Case {
    // Becomes part of the test's name through the generator at the end, so it must be unique and
    // hold no blanks or punctuation.
    const char* name;
    PixelFormat format;
    int depth;
};

class DisplayImageFormats : public ::testing::TestWithParam<Case> {};

TEST_P(DisplayImageFormats, SmallCopyOfAKnownPageSamplesItsLinesAndPixels)
{
    const ImageLayout layout = layoutOf(GetParam().format, GetParam().depth, 333, 250);
    DisplayImage display(layout, 100, 100);
    // The 20 lines past the stated 250 must neither add rows nor disturb the ones already there.
    for (int line = 0; line < layout.lines + 20; ++line)  // a device sending more than it said
        display.addLine(lineOf(layout, line).data());
    const QImage image = display.image();
    // The larger of two needs wins: 333 pixels in 100 columns need a step of 4, 250 lines in 100
    // rows just 3. Sizes then round down, 333 / 4 to 83 and 250 / 4 to 62, so the remainder at the
    // right and bottom edges gets no column or row.
    EXPECT_EQ(display.step(), 4);  // 333 px into 100 columns
    EXPECT_EQ(image.width(), 83);
    EXPECT_EQ(image.height(), 62);
    EXPECT_EQ(image.format(),
              layout.format == PixelFormat::Rgb ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    expectTracesBack(display, layout);
}

TEST_P(DisplayImageFormats, PageOfUnknownHeightStaysWithinItsRoomHoweverLong)
{
    const ImageLayout layout = layoutOf(GetParam().format, GetParam().depth, 180, -1);
    DisplayImage display(layout, 90, 60);
    for (int line = 0; line < 5000; ++line) {
        display.addLine(lineOf(layout, line).data());
        const QImage image = display.image();
        ASSERT_LE(image.width(), 90);
        ASSERT_LE(image.height(), 60);
        if (line == 100 || line == 4999)
            expectTracesBack(display, layout);
    }
    // Still the shape of the page: each row and column stands for the same
    // number of lines and pixels.
    const QImage image = display.image();
    const int step = display.step();
    // At a step of 64 the 5000 lines would still need 79 rows, more than the 60 allowed, so the
    // real step lies above this bound. The height rounds up, unlike that of a page of known
    // height, because a row exists as soon as its first line has come.
    EXPECT_GE(step, 64);
    EXPECT_EQ(image.width(), 180 / step);
    EXPECT_EQ(image.height(), (5000 + step - 1) / step);
    EXPECT_EQ(display.linesSeen(), 5000);
}

// What the screen is given, put together as a view would, is the copy itself:
// no row missed or given twice, a thinned copy given again from the top.
TEST_P(DisplayImageFormats, NewRowsPutTogetherMakeTheWholeCopy)
{
    for (const int lines : {250, -1}) {
        const ImageLayout layout = layoutOf(GetParam().format, GetParam().depth, 180, lines);
        DisplayImage display(layout, 90, 60);
        QImage assembled;
        int restarts = 0;
        const auto take = [&] {
            const DisplayRows fresh = display.takeNewRows();
            if (fresh.rows.isNull())
                return;
            EXPECT_EQ(fresh.totalRows, lines > 0 ? display.image().height() : -1);
            // A batch starting at row 0 means that what was given before no longer holds, so the
            // view has to drop it. Any other batch must join on exactly where the last one ended.
            if (fresh.firstRow == 0) {
                ++restarts;
                assembled = QImage();
            }
            ASSERT_EQ(fresh.firstRow, assembled.isNull() ? 0 : assembled.height());
            QImage grown(fresh.rows.width(), fresh.firstRow + fresh.rows.height(), fresh.rows.format());
            for (int row = 0; row < fresh.firstRow; ++row)
                std::memcpy(grown.scanLine(row), assembled.constScanLine(row), grown.bytesPerLine());
            for (int row = 0; row < fresh.rows.height(); ++row)
                std::memcpy(grown.scanLine(fresh.firstRow + row), fresh.rows.constScanLine(row), grown.bytesPerLine());
            assembled = grown;
        };
        for (int line = 0; line < 2000; ++line) {
            display.addLine(lineOf(layout, line).data());
            // Taking every seventh line mixes empty batches with filled ones, and is frequent
            // enough that no two thinnings fall between two takes, which would hide a restart from
            // the count.
            if (line % 7 == 0)
                take();
        }
        take();
        EXPECT_TRUE(display.takeNewRows().rows.isNull());  // nothing is given twice
        const QImage whole = display.image();
        // A copy of known height has its full size from the start, so it is cropped to the rows
        // handed out before comparing.
        const QImage expected = lines > 0 ? whole.copy(0, 0, whole.width(), assembled.height()) : whole;
        ASSERT_EQ(assembled.size(), expected.size()) << "lines " << lines;
        EXPECT_EQ(assembled, expected) << "lines " << lines;
        // The first batch counts as one start. With unknown height the step then grows 2, 4, 8,
        // 16, 32, 64, as 2000 lines at a step of 32 would need 63 rows: five thinnings, six
        // starts.
        EXPECT_EQ(restarts, lines > 0 ? 1 : 6) << "a copy thinned five times starts over five times";
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, DisplayImageFormats,
                         ::testing::Values(Case{"colour8", PixelFormat::Rgb, 8}, Case{"grey8", PixelFormat::Gray, 8},
                                           Case{"grey16", PixelFormat::Gray, 16},
                                           Case{"colour16", PixelFormat::Rgb, 16},
                                           Case{"lineArt", PixelFormat::Gray, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}
