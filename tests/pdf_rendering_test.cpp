// What a PDF viewer shows of a scanned page.
#include "page_decoders.h"

namespace {

class TempPath {
public:
    explicit TempPath(const std::string& name) : path_(std::filesystem::path(::testing::TempDir()) / name) {}
    ~TempPath() { std::filesystem::remove(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

bool pdfRendererInstalled()
{
    return ::access("/usr/bin/pdftoppm", X_OK) == 0;
}

// What a PDF viewer shows: the page rendered at `dpi` by poppler.
QImage rendered(const QByteArray& pdf, double dpi)
{
    const std::string stem = "rendered-" + std::to_string(::getpid());
    TempPath input(stem + ".pdf");
    TempPath output(stem + ".ppm");
    std::ofstream(input.path(), std::ios::binary).write(pdf.constData(), pdf.size());
    const std::string command = "/usr/bin/pdftoppm -r " + std::to_string(dpi) + " -singlefile " + input.path().string()
        + " " + (std::filesystem::path(::testing::TempDir()) / stem).string() + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return QImage(QString::fromStdString(output.path().string()));
}

TEST(PdfEncoderTest, PageSizeFollowsTheResolution)
{
    struct Case {
        double dpi;
        double points;  // for one inch worth of pixels at 300 dpi
    };
    // Without a resolution a pixel is taken for a point.
    for (const Case c : {Case {300, 72}, Case {150, 144}, Case {0, 300}, Case {-1, 300}}) {
        ImageLayout layout = layoutFor(PixelFormat::Gray, 8, 300, 150);
        layout.resolutionDpi = c.dpi;
        ScratchFile file;
        ASSERT_TRUE(encode(ImageFormat::Pdf, file.fd(), layout, 150, 150).ok);
        const PdfPage page = readPdf(file.bytes(), layout);
        EXPECT_NEAR(page.mediaWidth, c.points, 0.001) << c.dpi << " dpi";
        EXPECT_NEAR(page.mediaHeight, c.points / 2, 0.001) << c.dpi << " dpi";
        if (pdfRendererInstalled()) {
            const QImage image = rendered(file.bytes(), c.dpi > 0 ? c.dpi : 72);
            EXPECT_NEAR(image.width(), 300, 1) << c.dpi << " dpi";
            EXPECT_NEAR(image.height(), 150, 1) << c.dpi << " dpi";
        }
    }
}

class PdfRenderingTest : public ::testing::TestWithParam<PageCase> {};

// Checks the file against an independent reader, not only against the
// structure the reader above expects.
TEST_P(PdfRenderingTest, ViewerShowsTheScan)
{
    if (!pdfRendererInstalled())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    const PageCase page = GetParam();
    constexpr int kSide = 64;
    const ImageLayout layout = layoutFor(page.pixels, page.depth, kSide, kSide);
    ScratchFile file;
    ASSERT_TRUE(encode(ImageFormat::Pdf, file.fd(), layout, kSide, kSide).ok);

    const QImage image = rendered(file.bytes(), kDpi);
    ASSERT_NEAR(image.width(), kSide, 1);
    ASSERT_NEAR(image.height(), kSide, 1);
    // Rendering resamples a little; every pixel must still be near its scanned value.
    int mismatches = 0;
    for (int y = 0; y < std::min(kSide, image.height()); ++y)
        for (int x = 0; x < std::min(kSide, image.width()); ++x)
            for (int c = 0; c < layout.channels(); ++c) {
                const int expected = expectedSample16(layout, x, y, c, kSide) >> 8;
                const int actual = channelOf(image.pixelColor(x, y).rgba64(), c) >> 8;
                if (std::abs(actual - expected) > 24 && mismatches++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << actual << " instead of "
                                  << expected;
            }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PdfRenderingTest,
                         ::testing::Values(PageCase {ImageFormat::Pdf, PixelFormat::Gray, 8},
                                           PageCase {ImageFormat::Pdf, PixelFormat::Gray, 16},
                                           PageCase {ImageFormat::Pdf, PixelFormat::Rgb, 8},
                                           PageCase {ImageFormat::Pdf, PixelFormat::Rgb, 16}),
                         [](const auto& info) {
                             return std::string(info.param.pixels == PixelFormat::Rgb ? "Rgb" : "Gray")
                                 + std::to_string(info.param.depth);
                         });

TEST(PdfEncoderTest, ViewerShowsLineArtBlackOnWhite)
{
    if (!pdfRendererInstalled())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    // Blocks, since viewers smooth single pixels of line art; the pattern
    // has no symmetry, so a flipped page shows as well as an inverted one.
    constexpr int kBlock = 8;
    constexpr int kBlocks = 8;
    const auto blackBlock = [](int column, int row) { return (column + 2 * row) % 3 == 0; };
    const ImageLayout layout = layoutFor(PixelFormat::Gray, 1, kBlock * kBlocks, kBlock * kBlocks);
    ScratchFile file;
    auto encoder = makeImageEncoder(ImageFormat::Pdf, file.fd(), layout);
    for (int y = 0; y < layout.lines; ++y) {
        std::vector<std::uint8_t> line(static_cast<std::size_t>(layout.bytesPerLine), 0);
        for (int x = 0; x < layout.pixelsPerLine; ++x)
            if (blackBlock(x / kBlock, y / kBlock))
                line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        ASSERT_TRUE(encoder->writeLine(line.data()));
    }
    ASSERT_TRUE(encoder->finish());

    const QImage image = rendered(file.bytes(), kDpi);
    ASSERT_NEAR(image.width(), layout.pixelsPerLine, 1);
    ASSERT_NEAR(image.height(), layout.lines, 1);
    for (int row = 0; row < kBlocks; ++row)
        for (int column = 0; column < kBlocks; ++column)
            EXPECT_NEAR(qGray(image.pixel(column * kBlock + kBlock / 2, row * kBlock + kBlock / 2)),
                        blackBlock(column, row) ? 0 : 255, 16)
                << "block " << column << "," << row;
}

// Group 4 holds the scanned bits: poppler, whose decoder viewers use, takes
// every pixel out of the file as it was scanned, on a page whose code is
// beyond the coder's buffer. (Its drawing of so large a page smooths here and
// there; the test above checks what a viewer shows.)
TEST(PdfEncoderTest, LineArtKeepsEveryPixel)
{
    if (!pdfRendererInstalled())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    constexpr int kLineArtWidth = 2403;
    constexpr int kLineArtHeight = 1500;
    const auto black = [](int x, int y) {
        return ((x / 3) * 7 + (y / 3) * 3 + (x / 3) * (y / 3) % 5) % 4 == 0;
    };
    const ImageLayout layout = layoutFor(PixelFormat::Gray, 1, kLineArtWidth, kLineArtHeight);
    ScratchFile file;
    auto encoder = makeImageEncoder(ImageFormat::Pdf, file.fd(), layout);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(layout.bytesPerLine));
    for (int y = 0; y < layout.lines; ++y) {
        std::fill(line.begin(), line.end(), 0);
        for (int x = 0; x < layout.pixelsPerLine; ++x)
            if (black(x, y))
                line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        ASSERT_TRUE(encoder->writeLine(line.data()));
    }
    ASSERT_TRUE(encoder->finish());
    EXPECT_GT(file.bytes().size(), 2 * 64 * 1024) << "the page should be far beyond one buffer of code";

    const std::string stem = std::to_string(::getpid()) + "-line-art";
    TempPath pdf(stem + ".pdf");
    TempPath extracted(stem + "-000.pbm");
    std::ofstream(pdf.path(), std::ios::binary).write(file.bytes().constData(), file.bytes().size());
    std::string command = "/usr/bin/pdfimages ";
    command += pdf.path().string();
    command += ' ';
    command += (std::filesystem::path(::testing::TempDir()) / stem).string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const QImage stored(QString::fromStdString(extracted.path().string()));
    ASSERT_EQ(stored.size(), QSize(kLineArtWidth, kLineArtHeight));
    int changed = 0;
    for (int y = 0; y < kLineArtHeight; ++y)
        for (int x = 0; x < kLineArtWidth; ++x)
            if ((qGray(stored.pixel(x, y)) < 128) != black(x, y) && changed++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " changed";
    EXPECT_EQ(changed, 0);
}

}  // namespace
