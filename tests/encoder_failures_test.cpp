// Encoders facing pipes, pages cut short, odd layouts and failing writes.
#include "page_decoders.h"

namespace {

// A pipe cannot seek, so a format that must go back over what it has written fails there with
// ESPIPE. Only TIFF is expected to; the others have to write strictly front to back.
TEST(ImageEncoderTest, OnlyTiffNeedsASeekableFile)
{
    for (const ImageFormat format : allImageFormats()) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        // The page is far smaller than the pipe's buffer: nothing blocks.
        const Encoded result = encode(format, pipeEnds[1], layoutFor(PixelFormat::Gray, 8, kWidth, kHeight), kHeight,
                                      kHeight);
        ::close(pipeEnds[1]);
        std::vector<char> piped(1 << 16);
        // With the write end closed, this read returns 0 on an empty pipe; were it still open, a
        // format that had written nothing would leave the test waiting here.
        const ssize_t got = ::read(pipeEnds[0], piped.data(), piped.size());
        ::close(pipeEnds[0]);
        if (format == ImageFormat::Tiff) {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.error, ESPIPE);
        } else {
            EXPECT_TRUE(result.ok) << displayNameFor(format) << " error " << result.error;
            EXPECT_GT(got, 100) << displayNameFor(format);
        }
    }
}

TEST(JpegEncoderTest, ForcedLineArtBecomesBlackAndWhite)
{
    // Blocks aligned to JPEG's 8x8 grid, so the check is about levels, not ringing.
    constexpr int kSide = 32;
    ImageLayout layout = layoutFor(PixelFormat::Gray, 1, kSide, kSide);
    ScratchFile file;
    auto encoder = makeImageEncoder(ImageFormat::Jpeg, file.fd(), layout, 95);
    for (int y = 0; y < kSide; ++y) {
        std::vector<std::uint8_t> line(static_cast<std::size_t>(layout.bytesPerLine), 0);
        // A set bit is black and the leftmost pixel is the highest bit. At x = 10, y = 8 the
        // square numbers add up to 1 + 1, so the pixel is black: byte 1 gets 0x80 >> 2, which is
        // 0x20.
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
            // JPEG is lossy, hence the 8 levels of tolerance. Bits passed on as grey levels 0 and
            // 1 would still fail, since white must come near 255.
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
    // Size stands in for quality: the same page at 98 must take more than twice the bytes it takes
    // at 20, which a dropped setting could not give.
    EXPECT_LT(rough.bytes().size() * 2, fine.bytes().size());
}

// declaredLines is what the layout promises, -1 when the height is not known beforehand; linesSent
// is what the encoder really gets before it is finished.
struct IncompleteCase {
    ImageFormat format;
    int declaredLines;
    int linesSent;
};

TEST(ImageEncoderTest, PageCutShortIsNoImage)
{
    // A declared height makes 5 lines too few. With -1 there is no count to fall short of, so
    // those rows send no line at all.
    const IncompleteCase cases[] = {
        {ImageFormat::Png, kHeight, 5},
        {ImageFormat::Jpeg, kHeight, 5},
        {ImageFormat::Png, kHeight, 0},
        {ImageFormat::Png, -1, 0},
        {ImageFormat::Jpeg, -1, 0},
        {ImageFormat::Tiff, kHeight, 5},
        {ImageFormat::Tiff, -1, 0},
        {ImageFormat::Pdf, kHeight, 5},
        {ImageFormat::Pdf, -1, 0},
    };
    for (const IncompleteCase& c : cases) {
        ScratchFile file;
        const ImageLayout layout = layoutFor(PixelFormat::Gray, 8, kWidth, c.declaredLines);
        const Encoded result = encode(c.format, file.fd(), layout, c.linesSent, kHeight);
        EXPECT_FALSE(result.ok) << displayNameFor(c.format) << " " << c.declaredLines << "/" << c.linesSent;
        EXPECT_EQ(result.error, EIO) << displayNameFor(c.format) << " " << c.declaredLines << "/" << c.linesSent;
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
        // The refusal sticks: the three accepted lines would make a whole page, yet finishing
        // fails, and the refused line is not counted.
        EXPECT_FALSE(encoder->finish());
        EXPECT_EQ(encoder->linesWritten(), 3);
    }
}

// An encoder is handed out even for a layout it cannot use. The refusal comes with the first line,
// and the failing finish must leave EINVAL in place.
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
        {"depth 12", ImageFormat::Tiff, oddDepth},
        {"lines shorter than their pixels", ImageFormat::Pdf, narrowLines},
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

// Writing to a pipe without a reader raises SIGPIPE, which by default ends the process before
// write can return EPIPE. The setting is process-wide, so the former handler is kept and put back
// when the scope ends, also when an ASSERT returns early.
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
            const std::string what = std::string(displayNameFor(format)) + (heightKnown ? " known" : " unknown");

            // This device opens like a file but fails each write with ENOSPC, as a full disk does.
            const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            ASSERT_GE(full, 0);
            const Encoded onFullDisk = encode(format, full, layout, kHeight, kHeight);
            ::close(full);
            EXPECT_FALSE(onFullDisk.ok) << what;
            EXPECT_EQ(onFullDisk.error, ENOSPC) << what;

            int pipeEnds[2];
            ASSERT_EQ(::pipe(pipeEnds), 0);
            ::close(pipeEnds[0]);
            // TIFF too must report EPIPE here, although it gives ESPIPE on a pipe that is being
            // read: the error of the failed write may not be replaced by that of a seek.
            const Encoded intoClosedPipe = encode(format, pipeEnds[1], layout, kHeight, kHeight);
            // F_GETFD fails on a closed descriptor, so this has to run before the test closes it
            // itself.
            EXPECT_NE(::fcntl(pipeEnds[1], F_GETFD), -1) << "the encoder closed the caller's descriptor";
            ::close(pipeEnds[1]);
            EXPECT_FALSE(intoClosedPipe.ok) << what;
            EXPECT_EQ(intoClosedPipe.error, EPIPE) << what;
        }
}

}  // namespace
