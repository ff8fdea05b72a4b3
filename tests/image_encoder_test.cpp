#include "scan/ImageEncoder.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 37;  // not a multiple of 8: line art ends in a partial byte
constexpr int kHeight = 11;
constexpr int kPadding = 5;
constexpr double kDpi = 300;
constexpr int kDotsPerMeterAt300Dpi = 11811;

// Smooth in the high byte (so JPEG keeps it), busy in the low byte (so a
// 16-bit byte-order mistake shows).
std::uint16_t sampleAt(int x, int y, int channel, int width, int height)
{
    return static_cast<std::uint16_t>(x * 40000 / width + y * 20000 / height + channel * 2000 + (x * 7 + y * 13) % 256);
}

// Irregular, so inverted or mirrored bits within a byte show.
bool blackAt(int x, int y)
{
    return (x * 3 + y) % 7 < 3;
}

ImageLayout layoutFor(PixelFormat format, int depth, int width, int lines)
{
    ImageLayout layout;
    layout.format = format;
    layout.depth = depth;
    layout.pixelsPerLine = width;
    layout.bytesPerLine = (width * layout.channels() * depth + 7) / 8 + kPadding;
    layout.lines = lines;
    layout.resolutionDpi = kDpi;
    return layout;
}

// A raw scanner line; the unused bits and padding bytes are set so that
// reading them would show.
std::vector<std::uint8_t> rawLine(const ImageLayout& layout, int y, int height)
{
    std::vector<std::uint8_t> line(static_cast<std::size_t>(layout.bytesPerLine), 0xA5);
    const int samples = layout.pixelsPerLine * layout.channels();
    if (layout.depth == 1) {
        std::fill(line.begin(), line.begin() + (samples + 7) / 8, 0xFF);
        for (int x = 0; x < samples; ++x)
            if (!blackAt(x, y))
                line[x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
        return line;
    }
    for (int x = 0; x < layout.pixelsPerLine; ++x)
        for (int c = 0; c < layout.channels(); ++c) {
            const std::uint16_t sample = sampleAt(x, y, c, layout.pixelsPerLine, height);
            const int index = x * layout.channels() + c;
            if (layout.depth == 8) {
                line[index] = static_cast<std::uint8_t>(sample >> 8);
            } else {
                std::memcpy(&line[2 * index], &sample, sizeof sample);
            }
        }
    return line;
}

// The value a lossless file must hold, on a 16-bit scale.
int expectedSample16(const ImageLayout& layout, int x, int y, int channel, int height)
{
    if (layout.depth == 1)
        return blackAt(x, y) ? 0 : 0xFFFF;
    const std::uint16_t sample = sampleAt(x, y, channel, layout.pixelsPerLine, height);
    return layout.depth == 16 ? sample : (sample >> 8) * 257;
}

int channelOf(const QRgba64& color, int channel)
{
    return channel == 0 ? color.red() : channel == 1 ? color.green() : color.blue();
}

class ScratchFile {
public:
    ScratchFile()
    {
        std::string pattern = ::testing::TempDir() + "encoded-XXXXXX";
        fd_ = ::mkstemp(pattern.data());
        ::unlink(pattern.c_str());
    }
    ~ScratchFile() { ::close(fd_); }
    int fd() const { return fd_; }

    QByteArray bytes() const
    {
        struct stat info {};
        ::fstat(fd_, &info);
        QByteArray data(static_cast<qsizetype>(info.st_size), '\0');
        const ssize_t read = ::pread(fd_, data.data(), static_cast<std::size_t>(data.size()), 0);
        data.resize(read < 0 ? 0 : static_cast<qsizetype>(read));
        return data;
    }

private:
    int fd_ = -1;
};

struct Encoded {
    bool ok = false;
    int error = 0;
    int linesWritten = 0;
};

// Feeds `lineCount` lines of the test pattern (for a page `height` tall) and
// finishes; stops at the first failure like a caller would.
Encoded encode(ImageFormat format, int fd, const ImageLayout& layout, int lineCount, int height, int quality = 95)
{
    auto encoder = makeImageEncoder(format, fd, layout, quality);
    bool ok = true;
    for (int y = 0; y < lineCount && ok; ++y)
        ok = encoder->writeLine(rawLine(layout, y, height).data());
    ok = ok && encoder->finish();
    return {ok, encoder->errorNumber(), encoder->linesWritten()};
}

const char* qtFormatName(ImageFormat format)
{
    return format == ImageFormat::Png ? "PNG" : "JPEG";
}

TEST(ImageFormatTest, NamesAndExtensions)
{
    EXPECT_EQ(extensionFor(ImageFormat::Png), "png");
    EXPECT_EQ(extensionFor(ImageFormat::Jpeg), "jpg");
    EXPECT_EQ(displayNameFor(ImageFormat::Png), "PNG");
    EXPECT_EQ(displayNameFor(ImageFormat::Jpeg), "JPEG");
    EXPECT_EQ(allImageFormats(), (std::vector<ImageFormat> {ImageFormat::Png, ImageFormat::Jpeg}));
}

TEST(ImageFormatTest, LineArtIsNoJpeg)
{
    struct Case {
        ImageFormat format;
        PixelFormat pixels;
        int depth;
        bool suits;
    };
    const Case cases[] = {
        {ImageFormat::Png, PixelFormat::Gray, 1, true},     {ImageFormat::Jpeg, PixelFormat::Gray, 1, false},
        {ImageFormat::Png, PixelFormat::Gray, 8, true},     {ImageFormat::Jpeg, PixelFormat::Gray, 8, true},
        {ImageFormat::Png, PixelFormat::Rgb, 16, true},     {ImageFormat::Jpeg, PixelFormat::Rgb, 16, true},
        {ImageFormat::Png, PixelFormat::Rgb, 1, false},     {ImageFormat::Png, PixelFormat::Gray, 12, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatSuits(c.format, layoutFor(c.pixels, c.depth, kWidth, kHeight)), c.suits)
            << qtFormatName(c.format) << " depth " << c.depth << " rgb " << (c.pixels == PixelFormat::Rgb);
}

struct PageCase {
    ImageFormat format;
    PixelFormat pixels;
    int depth;
};

using PageParam = std::tuple<PageCase, bool>;  // the case, and whether the height is known up front

class PageEncodingTest : public ::testing::TestWithParam<PageParam> {};

TEST_P(PageEncodingTest, DecodesToTheScannedPixels)
{
    const auto& [page, heightKnown] = GetParam();
    const ImageLayout layout = layoutFor(page.pixels, page.depth, kWidth, heightKnown ? kHeight : -1);
    ScratchFile file;

    const Encoded result = encode(page.format, file.fd(), layout, kHeight, kHeight);

    ASSERT_TRUE(result.ok) << "error " << result.error;
    EXPECT_EQ(result.linesWritten, kHeight);
    EXPECT_NE(::fcntl(file.fd(), F_GETFD), -1) << "the encoder closed the caller's descriptor";

    const QByteArray bytes = file.bytes();
    const bool png = page.format == ImageFormat::Png;
    if (png) {
        ASSERT_GT(bytes.size(), 26);
        EXPECT_EQ(static_cast<int>(bytes[24]), page.depth) << "PNG bit depth";
        EXPECT_EQ(static_cast<int>(bytes[25]), page.pixels == PixelFormat::Rgb ? 2 : 0) << "PNG colour type";
    }

    QImage image;
    ASSERT_TRUE(image.loadFromData(bytes, qtFormatName(page.format)));
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
    EXPECT_EQ(image.dotsPerMeterX(), kDotsPerMeterAt300Dpi);
    EXPECT_EQ(image.allGray(), page.pixels == PixelFormat::Gray);

    // Lossless files hold the exact samples; JPEG keeps the high byte, give or take.
    const int tolerance = png ? 0 : 10 * 257;
    int mismatches = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < layout.channels(); ++c) {
                const int expected = expectedSample16(layout, x, y, c, kHeight);
                const int actual = channelOf(image.pixelColor(x, y).rgba64(), c);
                const int expectedHere = png ? expected : (expected >> 8) * 257;
                if (std::abs(actual - expectedHere) > tolerance && mismatches++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << actual << " instead of "
                                  << expectedHere;
            }
    EXPECT_EQ(mismatches, 0);
}

std::string pageName(const ::testing::TestParamInfo<PageParam>& info)
{
    const auto& [page, heightKnown] = info.param;
    return std::string(qtFormatName(page.format)) + (page.pixels == PixelFormat::Rgb ? "Rgb" : "Gray")
        + std::to_string(page.depth) + (heightKnown ? "KnownHeight" : "UnknownHeight");
}

INSTANTIATE_TEST_SUITE_P(Formats, PageEncodingTest,
                         ::testing::Combine(::testing::Values(PageCase {ImageFormat::Png, PixelFormat::Gray, 1},
                                                              PageCase {ImageFormat::Png, PixelFormat::Gray, 8},
                                                              PageCase {ImageFormat::Png, PixelFormat::Gray, 16},
                                                              PageCase {ImageFormat::Png, PixelFormat::Rgb, 8},
                                                              PageCase {ImageFormat::Png, PixelFormat::Rgb, 16},
                                                              PageCase {ImageFormat::Jpeg, PixelFormat::Gray, 8},
                                                              PageCase {ImageFormat::Jpeg, PixelFormat::Gray, 16},
                                                              PageCase {ImageFormat::Jpeg, PixelFormat::Rgb, 8},
                                                              PageCase {ImageFormat::Jpeg, PixelFormat::Rgb, 16}),
                                            ::testing::Bool()),
                         pageName);

std::uint8_t noiseAt(int x, int y)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<std::uint8_t>(h);
}

// Output far beyond any internal buffer, streamed in many writes.
class LargePageTest : public ::testing::TestWithParam<std::tuple<ImageFormat, bool>> {};

TEST_P(LargePageTest, NoisyPageSurvivesIntact)
{
    const auto& [format, heightKnown] = GetParam();
    constexpr int kLargeWidth = 1200;
    constexpr int kLargeHeight = 900;
    ImageLayout layout = layoutFor(PixelFormat::Gray, 8, kLargeWidth, heightKnown ? kLargeHeight : -1);
    ScratchFile file;

    auto encoder = makeImageEncoder(format, file.fd(), layout, 100);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(layout.bytesPerLine));
    for (int y = 0; y < kLargeHeight; ++y) {
        for (int x = 0; x < kLargeWidth; ++x)
            line[x] = noiseAt(x, y);
        ASSERT_TRUE(encoder->writeLine(line.data())) << "line " << y << " error " << encoder->errorNumber();
    }
    ASSERT_TRUE(encoder->finish()) << "error " << encoder->errorNumber();

    const QByteArray bytes = file.bytes();
    EXPECT_GT(bytes.size(), 512 * 1024);
    QImage image;
    ASSERT_TRUE(image.loadFromData(bytes, qtFormatName(format)));
    ASSERT_EQ(image.size(), QSize(kLargeWidth, kLargeHeight));
    const int tolerance = format == ImageFormat::Png ? 0 : 6;
    int mismatches = 0;
    for (int y = 0; y < kLargeHeight; ++y)
        for (int x = 0; x < kLargeWidth; ++x)
            if (std::abs(qGray(image.pixel(x, y)) - noiseAt(x, y)) > tolerance)
                ++mismatches;
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, LargePageTest,
                         ::testing::Combine(::testing::Values(ImageFormat::Png, ImageFormat::Jpeg), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(qtFormatName(std::get<0>(info.param)))
                                 + (std::get<1>(info.param) ? "KnownHeight" : "UnknownHeight");
                         });

TEST(JpegEncoderTest, ForcedLineArtBecomesBlackAndWhite)
{
    // Blocks aligned to JPEG's 8x8 grid, so the check is about levels, not ringing.
    constexpr int kSide = 32;
    ImageLayout layout = layoutFor(PixelFormat::Gray, 1, kSide, kSide);
    ScratchFile file;
    auto encoder = makeImageEncoder(ImageFormat::Jpeg, file.fd(), layout, 95);
    for (int y = 0; y < kSide; ++y) {
        std::vector<std::uint8_t> line(static_cast<std::size_t>(layout.bytesPerLine), 0);
        for (int x = 0; x < kSide; ++x)
            if ((x / 8 + y / 8) % 2 == 0)
                line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        ASSERT_TRUE(encoder->writeLine(line.data()));
    }
    ASSERT_TRUE(encoder->finish());

    QImage image;
    ASSERT_TRUE(image.loadFromData(file.bytes(), "JPEG"));
    ASSERT_EQ(image.size(), QSize(kSide, kSide));
    for (int y = 0; y < kSide; y += 3)
        for (int x = 0; x < kSide; x += 3) {
            const bool black = (x / 8 + y / 8) % 2 == 0;
            EXPECT_NEAR(qGray(image.pixel(x, y)), black ? 0 : 255, 8) << x << "," << y;
        }
}

TEST(JpegEncoderTest, QualityIsApplied)
{
    ImageLayout layout = layoutFor(PixelFormat::Rgb, 8, 200, 100);
    ScratchFile rough;
    ScratchFile fine;
    ASSERT_TRUE(encode(ImageFormat::Jpeg, rough.fd(), layout, 100, 100, 20).ok);
    ASSERT_TRUE(encode(ImageFormat::Jpeg, fine.fd(), layout, 100, 100, 98).ok);
    EXPECT_LT(rough.bytes().size() * 2, fine.bytes().size());
}

struct IncompleteCase {
    ImageFormat format;
    int declaredLines;
    int linesSent;
};

TEST(ImageEncoderTest, PageCutShortIsNoImage)
{
    const IncompleteCase cases[] = {
        {ImageFormat::Png, kHeight, 5},
        {ImageFormat::Jpeg, kHeight, 5},
        {ImageFormat::Png, kHeight, 0},
        {ImageFormat::Png, -1, 0},
        {ImageFormat::Jpeg, -1, 0},
    };
    for (const IncompleteCase& c : cases) {
        ScratchFile file;
        const ImageLayout layout = layoutFor(PixelFormat::Gray, 8, kWidth, c.declaredLines);
        const Encoded result = encode(c.format, file.fd(), layout, c.linesSent, kHeight);
        EXPECT_FALSE(result.ok) << qtFormatName(c.format) << " " << c.declaredLines << "/" << c.linesSent;
        EXPECT_EQ(result.error, EIO) << qtFormatName(c.format) << " " << c.declaredLines << "/" << c.linesSent;
    }
}

TEST(ImageEncoderTest, LinesBeyondThePageAreRefused)
{
    for (const ImageFormat format : allImageFormats()) {
        ScratchFile file;
        const ImageLayout layout = layoutFor(PixelFormat::Gray, 8, kWidth, 3);
        auto encoder = makeImageEncoder(format, file.fd(), layout);
        for (int y = 0; y < 3; ++y)
            ASSERT_TRUE(encoder->writeLine(rawLine(layout, y, 3).data()));
        EXPECT_FALSE(encoder->writeLine(rawLine(layout, 0, 3).data()));
        EXPECT_EQ(encoder->errorNumber(), EOVERFLOW);
        EXPECT_FALSE(encoder->finish());
        EXPECT_EQ(encoder->linesWritten(), 3);
    }
}

TEST(ImageEncoderTest, UnusableLayoutIsRefused)
{
    struct Case {
        const char* what;
        ImageFormat format;
        ImageLayout layout;
    };
    ImageLayout narrowLines = layoutFor(PixelFormat::Rgb, 8, kWidth, kHeight);
    narrowLines.bytesPerLine = kWidth * 3 - 1;
    ImageLayout oddDepth = layoutFor(PixelFormat::Gray, 12, kWidth, kHeight);
    ImageLayout noPixels = layoutFor(PixelFormat::Gray, 8, 0, kHeight);
    ImageLayout noLines = layoutFor(PixelFormat::Gray, 8, kWidth, 0);
    const Case cases[] = {
        {"lines shorter than their pixels", ImageFormat::Png, narrowLines},
        {"lines shorter than their pixels", ImageFormat::Jpeg, narrowLines},
        {"depth 12", ImageFormat::Png, oddDepth},
        {"no pixels", ImageFormat::Jpeg, noPixels},
        {"no lines", ImageFormat::Png, noLines},
        {"colour line art", ImageFormat::Png, layoutFor(PixelFormat::Rgb, 1, kWidth, kHeight)},
    };
    for (const Case& c : cases) {
        ScratchFile file;
        auto encoder = makeImageEncoder(c.format, file.fd(), c.layout);
        std::vector<std::uint8_t> line(4096, 0);
        EXPECT_FALSE(encoder->writeLine(line.data())) << c.what;
        EXPECT_FALSE(encoder->finish()) << c.what;
        EXPECT_EQ(encoder->errorNumber(), EINVAL) << c.what;
    }
}

class IgnoredSigpipe {
public:
    IgnoredSigpipe() { previous_ = std::signal(SIGPIPE, SIG_IGN); }
    ~IgnoredSigpipe() { std::signal(SIGPIPE, previous_); }

private:
    void (*previous_)(int) = nullptr;
};

TEST(ImageEncoderTest, WriteFailureIsReportedWithItsCause)
{
    IgnoredSigpipe ignoreSigpipe;
    for (const ImageFormat format : allImageFormats())
        for (const bool heightKnown : {true, false}) {
            const ImageLayout layout = layoutFor(PixelFormat::Rgb, 8, kWidth, heightKnown ? kHeight : -1);
            const std::string what = std::string(qtFormatName(format)) + (heightKnown ? " known" : " unknown");

            const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            ASSERT_GE(full, 0);
            const Encoded onFullDisk = encode(format, full, layout, kHeight, kHeight);
            ::close(full);
            EXPECT_FALSE(onFullDisk.ok) << what;
            EXPECT_EQ(onFullDisk.error, ENOSPC) << what;

            int pipeEnds[2];
            ASSERT_EQ(::pipe(pipeEnds), 0);
            ::close(pipeEnds[0]);
            const Encoded intoClosedPipe = encode(format, pipeEnds[1], layout, kHeight, kHeight);
            EXPECT_NE(::fcntl(pipeEnds[1], F_GETFD), -1) << "the encoder closed the caller's descriptor";
            ::close(pipeEnds[1]);
            EXPECT_FALSE(intoClosedPipe.ok) << what;
            EXPECT_EQ(intoClosedPipe.error, EPIPE) << what;
        }
}

}  // namespace
