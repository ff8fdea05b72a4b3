// Every format and layout encoded and decoded again, pixel for pixel.
#include "page_decoders.h"

namespace {

// The extension is not just the display name in lower case: JPEG is shown as "JPEG" but saved as
// "jpg".
TEST(ImageFormatTest, NamesAndExtensions)
{
    EXPECT_EQ(extensionFor(ImageFormat::Png), "png");
    EXPECT_EQ(extensionFor(ImageFormat::Jpeg), "jpg");
    EXPECT_EQ(extensionFor(ImageFormat::Tiff), "tiff");
    EXPECT_EQ(extensionFor(ImageFormat::Pdf), "pdf");
    EXPECT_EQ(displayNameFor(ImageFormat::Png), "PNG");
    EXPECT_EQ(displayNameFor(ImageFormat::Jpeg), "JPEG");
    EXPECT_EQ(displayNameFor(ImageFormat::Tiff), "TIFF");
    EXPECT_EQ(displayNameFor(ImageFormat::Pdf), "PDF");
    // The vectors are compared element by element, so this fixes the order of the formats as well
    // as their number; a new format must be added here in its place.
    EXPECT_EQ(allImageFormats(),
              (std::vector<ImageFormat> {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Tiff, ImageFormat::Pdf}));
}

// Runs formatSuits over a table of format, colour and depth. One-bit grey suits every format but
// JPEG, while one-bit RGB and 12-bit samples are turned down even by a lossless format. JPEG does
// accept 16-bit pages, although only the high byte of each sample survives there.
TEST(ImageFormatTest, LineArtIsNoJpeg)
{
    struct Case {
        ImageFormat format;
        PixelFormat pixels;
        int depth;
        bool suits;
    };
    const Case cases[] = {
        {ImageFormat::Png, PixelFormat::Gray, 1, true},  {ImageFormat::Jpeg, PixelFormat::Gray, 1, false},
        {ImageFormat::Tiff, PixelFormat::Gray, 1, true}, {ImageFormat::Pdf, PixelFormat::Gray, 1, true},
        {ImageFormat::Png, PixelFormat::Gray, 8, true},  {ImageFormat::Jpeg, PixelFormat::Gray, 8, true},
        {ImageFormat::Tiff, PixelFormat::Gray, 16, true}, {ImageFormat::Pdf, PixelFormat::Gray, 16, true},
        {ImageFormat::Png, PixelFormat::Rgb, 16, true},  {ImageFormat::Jpeg, PixelFormat::Rgb, 16, true},
        {ImageFormat::Tiff, PixelFormat::Rgb, 8, true},  {ImageFormat::Pdf, PixelFormat::Rgb, 8, true},
        {ImageFormat::Png, PixelFormat::Rgb, 1, false},  {ImageFormat::Png, PixelFormat::Gray, 12, false},
        {ImageFormat::Tiff, PixelFormat::Gray, 12, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatSuits(c.format, layoutFor(c.pixels, c.depth, kWidth, kHeight)), c.suits)
            << displayNameFor(c.format) << " depth " << c.depth << " rgb " << (c.pixels == PixelFormat::Rgb);
}
class PageEncodingTest : public ::testing::TestWithParam<PageParam> {};

// Runs once for each page case and for each answer to whether the height is known beforehand. The
// encoder's use of the descriptor is checked first, then the file is decoded and compared sample
// by sample on a 16-bit scale.
TEST_P(PageEncodingTest, DecodesToTheScannedPixels)
{
    const auto& [page, heightKnown] = GetParam();
    // A height of -1 declares the page open-ended, while kHeight lines are still written, so the
    // encoder has to take the height from the lines it received.
    const ImageLayout layout = layoutFor(page.pixels, page.depth, kWidth, heightKnown ? kHeight : -1);
    ScratchFile file;

    const Encoded result = encode(page.format, file.fd(), layout, kHeight, kHeight);

    ASSERT_TRUE(result.ok) << "error " << result.error;
    EXPECT_EQ(result.linesWritten, kHeight);
    // F_GETFD fails with -1 on a closed descriptor. The descriptor belongs to ScratchFile, and the
    // checks below still use it.
    EXPECT_NE(::fcntl(file.fd(), F_GETFD), -1) << "the encoder closed the caller's descriptor";
    // Seeking by 0 from the current place just reports the offset. It must equal the file's size,
    // so an encoder that goes back to fill in a header has to return to the end afterwards.
    EXPECT_EQ(::lseek(file.fd(), 0, SEEK_CUR), sizeOf(file.fd())) << "the descriptor is left inside the file";

    const DecodedPage decoded = decodePage(page.format, file, layout);
    // These must be assertions that stop the test: the loops below index the decoded page by
    // kWidth and kHeight, and a smaller page would be read out of its bounds.
    ASSERT_EQ(decoded.width, kWidth);
    ASSERT_EQ(decoded.height, kHeight);

    // Lossless files hold the exact samples; JPEG (a PDF's 8-bit pages too)
    // keeps the high byte, give or take.
    const bool lossless = page.format != ImageFormat::Jpeg && !(page.format == ImageFormat::Pdf && page.depth == 8);
    // Multiplying by 257 spreads an 8-bit level over 16 bits, as 255 * 257 = 65535. The tolerance
    // of 2570 is therefore ten 8-bit levels.
    const int tolerance = lossless ? 0 : 10 * 257;
    int mismatches = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < layout.channels(); ++c) {
                const int expected = expectedSample16(layout, x, y, c, kHeight);
                const int actual = decoded.at(x, y, c);
                // For lossy pages the low byte is dropped and the high byte repeated: 0x1234
                // becomes 0x12 * 257 = 0x1212, the value an 8-bit decoder's sample widens to.
                const int expectedHere = lossless ? expected : (expected >> 8) * 257;
                // The counter is raised only when the tolerance is exceeded, because && stops
                // early. Every mismatch is counted, but just the first five are reported, so a
                // broken encoder does not flood the log.
                if (std::abs(actual - expectedHere) > tolerance && mismatches++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << actual << " instead of "
                                  << expectedHere;
            }
    EXPECT_EQ(mismatches, 0);
}

// GoogleTest wants parameter names that are unique and made of letters, digits and underscores. A
// one-bit PNG page gives "PNGGray1KnownHeight"; leaving out a part would make two cases share a
// name.
std::string pageName(const ::testing::TestParamInfo<PageParam>& info)
{
    const auto& [page, heightKnown] = info.param;
    return displayNameFor(page.format) + (page.pixels == PixelFormat::Rgb ? "Rgb" : "Gray")
        + std::to_string(page.depth) + (heightKnown ? "KnownHeight" : "UnknownHeight");
}

std::vector<PageCase> everyFormatAndLayout()
{
    // Three formats give five cases each and JPEG four, as it has no one-bit page: 19 cases, which
    // Bool() below doubles to 38 tests.
    std::vector<PageCase> cases;
    for (const ImageFormat format : allImageFormats()) {
        if (format != ImageFormat::Jpeg)
            cases.push_back({format, PixelFormat::Gray, 1});
        for (const PixelFormat pixels : {PixelFormat::Gray, PixelFormat::Rgb})
            for (const int depth : {8, 16})
                cases.push_back({format, pixels, depth});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, PageEncodingTest,
                         ::testing::Combine(::testing::ValuesIn(everyFormatAndLayout()), ::testing::Bool()), pageName);

// Hashes the coordinates into a repeatable grey level, so the expected page can be computed again
// after decoding instead of being kept. The casts come before the multiplication because the
// products wrap around, which is defined for unsigned numbers but not for int.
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

// Writes a page of noise line by line straight through the encoder, looks at the file's size
// halfway, then decodes the whole. Noise hardly compresses, and that is what makes the size limits
// below dependable.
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
        // At this point 451 lines, or 541,200 bytes of samples, have been handed over. A streaming
        // encoder must have passed on at least 256 KiB of output by now, while one waiting for the
        // height must have written nothing.
        if (y == kLargeHeight / 2) {
            // TIFF needs no height up front; the others hold an open-ended page back.
            const bool streams = heightKnown || format == ImageFormat::Tiff;
            if (streams)
                EXPECT_GT(sizeOf(file.fd()), 256 * 1024) << "half the page should be in the file already";
            else
                EXPECT_EQ(sizeOf(file.fd()), 0);
        }
    }
    // Decoding has to wait for finish(): an open-ended page may still be held back until then.
    ASSERT_TRUE(encoder->finish()) << "error " << encoder->errorNumber();

    EXPECT_GT(file.bytes().size(), 512 * 1024);
    const DecodedPage decoded = decodePage(format, file, layout);
    ASSERT_EQ(decoded.width, kLargeWidth);
    ASSERT_EQ(decoded.height, kLargeHeight);
    const bool jpeg = format == ImageFormat::Jpeg || format == ImageFormat::Pdf;  // 8-bit grey in a PDF is JPEG
    // Six 8-bit levels on the 16-bit scale for the JPEG-coded pages; the others must match
    // exactly.
    const int tolerance = jpeg ? 6 * 257 : 0;
    int mismatches = 0;
    for (int y = 0; y < kLargeHeight; ++y)
        for (int x = 0; x < kLargeWidth; ++x)
            if (std::abs(decoded.at(x, y, 0) - noiseAt(x, y) * 257) > tolerance)
                ++mismatches;
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, LargePageTest,
                         ::testing::Combine(::testing::ValuesIn(allImageFormats()), ::testing::Bool()),
                         [](const auto& info) {
                             // The format and the height flag together make each of the eight
                             // names unique.
                             return displayNameFor(std::get<0>(info.param))
                                 + (std::get<1>(info.param) ? "KnownHeight" : "UnknownHeight");
                         });

// Group 4 codes each row against the one above; a page of many strips,
// whose height may only be known at the end, must still decode row for row.
TEST(TiffEncoderTest, LineArtOfManyStripsDecodes)
{
    // One row is 300 bytes at one bit a pixel, so the page holds 210,000 bytes before compression.
    constexpr int kLineArtWidth = 2400;
    constexpr int kLineArtHeight = 700;
    for (const bool heightKnown : {true, false}) {
        const ImageLayout layout = layoutFor(PixelFormat::Gray, 1, kLineArtWidth, heightKnown ? kLineArtHeight : -1);
        ScratchFile file;
        ASSERT_TRUE(encode(ImageFormat::Tiff, file.fd(), layout, kLineArtHeight, kLineArtHeight).ok);

        const DecodedPage decoded = decodeTiff(file.fd(), layout);
        ASSERT_EQ(decoded.width, kLineArtWidth);
        ASSERT_EQ(decoded.height, kLineArtHeight);
        // Group 4 is lossless, so no tolerance is given. A row decoded wrongly would also spoil
        // the rows coded against it, which shows as a large count.
        int mismatches = 0;
        for (int y = 0; y < kLineArtHeight; ++y)
            for (int x = 0; x < kLineArtWidth; ++x)
                if (decoded.at(x, y, 0) != expectedSample16(layout, x, y, 0, kLineArtHeight))
                    ++mismatches;
        EXPECT_EQ(mismatches, 0) << (heightKnown ? "known height" : "unknown height");
    }
}

}  // namespace
