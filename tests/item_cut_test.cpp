// An item lying askew in the scan of the area around it, cut out level at
// its own size, as the files' readers see it.
#include "page_decoders.h"
#include "scan/ItemCut.h"

#include <cmath>

namespace {

// The scan: 300 by 260 pixels of lid; the item 200 by 140 pixels, turned
// about the scan's centre, with a dark mark in its own top-left corner.
constexpr int kScanWidth = 300, kScanHeight = 260;
constexpr int kItemWidth = 200, kItemHeight = 140;
constexpr int kLid = 238;
constexpr std::array<int, 3> kItem{200, 70, 40};

double mm(double pixels)
{
    return pixels * 25.4 / kDpi;
}

// Where a pixel of the scan lies on the item, in its own pixels (outside
// when beyond 0 … its size).
std::pair<double, double> onItem(double x, double y, double degrees)
{
    const double a = degrees * M_PI / 180, dx = x - kScanWidth / 2.0, dy = y - kScanHeight / 2.0;
    return {std::cos(a) * dx + std::sin(a) * dy + kItemWidth / 2.0, -std::sin(a) * dx + std::cos(a) * dy + kItemHeight / 2.0};
}

bool inMark(double u, double v)
{
    return u >= 8 && u < 36 && v >= 8 && v < 36;
}

std::vector<std::uint8_t> scanLine(const ImageLayout& layout, int y, double degrees)
{
    std::vector<std::uint8_t> line(static_cast<std::size_t>(layout.bytesPerLine), 0);
    for (int x = 0; x < layout.pixelsPerLine; ++x) {
        const auto [u, v] = onItem(x + 0.5, y + 0.5, degrees);
        const bool item = u >= 0 && u < kItemWidth && v >= 0 && v < kItemHeight;
        for (int c = 0; c < layout.channels(); ++c) {
            const int level = !item ? kLid : inMark(u, v) ? 20 : layout.channels() == 3 ? kItem[c] : 90;
            const std::size_t i = static_cast<std::size_t>(x) * layout.channels() + c;
            if (layout.depth == 1) {
                if (item)  // the item black on white paper
                    line[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
            } else if (layout.depth == 16) {
                const auto sample = static_cast<std::uint16_t>(level * 257);
                std::memcpy(&line[2 * i], &sample, 2);
            } else {
                line[i] = static_cast<std::uint8_t>(level);
            }
        }
    }
    return line;
}

ItemCut cutOf(double degrees)
{
    return {degrees, mm(kScanWidth / 2.0), mm(kScanHeight / 2.0), mm(kItemWidth), mm(kItemHeight), mm(kScanWidth)};
}

struct Case {
    std::string name;
    ImageFormat format;
    PixelFormat pixels;
    int depth;
    double degrees;
    bool heightKnown = true;
    int tolerance = 6;  // levels of 255
};

}

TEST(ItemCut, TheItemComesOutLevelAtItsOwnSizeWithNoLidInItsCorners)
{
    const std::vector<Case> cases{
        {"PNG, colour, 4°", ImageFormat::Png, PixelFormat::Rgb, 8, 4},
        {"PNG, colour, -20°", ImageFormat::Png, PixelFormat::Rgb, 8, -20},
        {"PNG, colour, straight", ImageFormat::Png, PixelFormat::Rgb, 8, 0},
        {"PNG, 16-bit grey, 15°", ImageFormat::Png, PixelFormat::Gray, 16, 15},
        {"PNG, line art, 4°", ImageFormat::Png, PixelFormat::Gray, 1, 4},
        {"PNG, a page of unknown height, 10°", ImageFormat::Png, PixelFormat::Rgb, 8, 10, false},
        {"JPEG, colour, 4°", ImageFormat::Jpeg, PixelFormat::Rgb, 8, 4, true, 16},
        {"TIFF, grey, -4°", ImageFormat::Tiff, PixelFormat::Gray, 8, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageLayout scan = layoutFor(c.pixels, c.depth, kScanWidth, c.heightKnown ? kScanHeight : -1);
        ScratchFile file;
        std::unique_ptr<ImageEncoder> encoder = makeImageEncoder(c.format, file.fd(), scan, 95, cutOf(c.degrees));
        for (int y = 0; y < kScanHeight; ++y)
            ASSERT_TRUE(encoder->writeLine(scanLine(scan, y, c.degrees).data())) << "line " << y;
        ASSERT_TRUE(encoder->finish()) << encoder->errorNumber();
        ImageLayout cut = layoutFor(c.pixels, c.depth, kItemWidth, kItemHeight);
        const DecodedPage page = decodePage(c.format, file, cut);
        ASSERT_EQ(page.width, kItemWidth);
        ASSERT_EQ(page.height, kItemHeight);
        // Grey and colour on 16 bits; line art black is 0.
        const auto level = [&](int x, int y, int channel) {
            return c.depth == 1 ? (page.at(x, y, 0) == 0 ? 0 : 255) : page.at(x, y, channel) * 255 / 65535;
        };
        const auto expected = [&](int channel, bool mark) {
            if (c.depth == 1)
                return 0;
            return mark ? 20 : c.pixels == PixelFormat::Rgb ? kItem[channel] : 90;
        };
        // The corners, a pixel in, are the item's; its mark is at the top left.
        for (const auto& [x, y] : {std::pair{1, 1}, std::pair{kItemWidth - 2, 1}, std::pair{1, kItemHeight - 2},
                                  std::pair{kItemWidth - 2, kItemHeight - 2}, std::pair{kItemWidth / 2, kItemHeight / 2},
                                  std::pair{20, 20}})
            for (int channel = 0; channel < page.channels; ++channel)
                EXPECT_NEAR(level(x, y, channel), expected(channel, x == 20 && y == 20), c.tolerance)
                    << "at " << x << ", " << y << " channel " << channel;
        // Level: the mark's edges run along the rows and columns.
        if (c.depth > 1) {
            for (int along = 12; along <= 32; along += 10) {
                EXPECT_NEAR(level(along, 10, 0), expected(0, true), 3 * c.tolerance) << "mark's top at " << along;
                EXPECT_NEAR(level(along, 5, 0), expected(0, false), 3 * c.tolerance) << "above the mark at " << along;
            }
        }
    }
}

TEST(ItemCut, APdfDrawsTheScanTurnedOnAPageOfTheItemsSize)
{
    ImageLayout scan = layoutFor(PixelFormat::Rgb, 8, kScanWidth, kScanHeight);
    ScratchFile file;
    std::unique_ptr<ImageEncoder> encoder = makeImageEncoder(ImageFormat::Pdf, file.fd(), scan, 95, cutOf(4));
    for (int y = 0; y < kScanHeight; ++y)
        ASSERT_TRUE(encoder->writeLine(scanLine(scan, y, 4).data()));
    ASSERT_TRUE(encoder->finish());
    // The image is the scan as it came, whole; the page is the item's size.
    const std::string text = file.bytes().toStdString();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(/Width (\d+) /Height (\d+))")));
    EXPECT_EQ(std::stoi(match[1]), kScanWidth);
    EXPECT_EQ(std::stoi(match[2]), kScanHeight);
    ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(/MediaBox \[0 0 ([\d.]+) ([\d.]+)\])")));
    EXPECT_NEAR(std::stod(match[1]), kItemWidth * 72 / kDpi, 0.01);
    EXPECT_NEAR(std::stod(match[2]), kItemHeight * 72 / kDpi, 0.01);
    if (::access("/usr/bin/pdftoppm", X_OK) != 0)
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    const std::filesystem::path dir(::testing::TempDir());
    const std::filesystem::path pdfPath = dir / ("item-cut-" + std::to_string(::getpid()) + ".pdf");
    const QByteArray bytes = file.bytes();
    std::ofstream(pdfPath, std::ios::binary).write(bytes.constData(), bytes.size());
    const std::string stem = (dir / ("item-cut-" + std::to_string(::getpid()))).string();
    ASSERT_EQ(std::system(("/usr/bin/pdftoppm -r 300 -singlefile " + pdfPath.string() + " " + stem).c_str()), 0);
    const QImage shown(QString::fromStdString(stem + ".ppm"));
    std::filesystem::remove(pdfPath);
    std::filesystem::remove(stem + ".ppm");
    ASSERT_EQ(shown.width(), kItemWidth);
    ASSERT_EQ(shown.height(), kItemHeight);
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{kItemWidth - 3, 2}, std::pair{2, kItemHeight - 3},
                              std::pair{kItemWidth - 3, kItemHeight - 3}}) {
        const QColor colour = shown.pixelColor(x, y);
        EXPECT_NEAR(colour.red(), kItem[0], 16) << x << ", " << y;
        EXPECT_NEAR(colour.green(), kItem[1], 16) << x << ", " << y;
        EXPECT_NEAR(colour.blue(), kItem[2], 16) << x << ", " << y;
    }
    EXPECT_LT(shown.pixelColor(20, 20).red(), 60) << "the mark at the top left";
    EXPECT_LT(shown.pixelColor(30, 10).red(), 60) << "the mark's top, level";
    EXPECT_GT(shown.pixelColor(30, 5).red(), 150) << "above the mark's top";
}

TEST(ItemCut, TextReadOnTheScanLiesOnTheItemWhereItsWordIs)
{
    if (::access("/usr/bin/pdftotext", X_OK) != 0)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    constexpr double degrees = 4;
    ImageLayout scan = layoutFor(PixelFormat::Rgb, 8, kScanWidth, kScanHeight);
    ScratchFile file;
    std::unique_ptr<ImageEncoder> encoder = makeImageEncoder(ImageFormat::Pdf, file.fd(), scan, 95, cutOf(degrees));
    for (int y = 0; y < kScanHeight; ++y)
        ASSERT_TRUE(encoder->writeLine(scanLine(scan, y, degrees).data()));
    ASSERT_TRUE(encoder->finishImage());
    // The word read on the scan as it came, where the item's mark lies in it.
    const double a = degrees * M_PI / 180, u = 22 - kItemWidth / 2.0, v = 22 - kItemHeight / 2.0;
    const int x = static_cast<int>(std::lround(kScanWidth / 2.0 + std::cos(a) * u - std::sin(a) * v));
    const int y = static_cast<int>(std::lround(kScanHeight / 2.0 + std::sin(a) * u + std::cos(a) * v));
    RecognizedPage text{kScanWidth, kScanHeight, kDpi, {}, {}};
    RecognizedLine line;
    line.words.push_back({"Mark", {x - 14, y - 6, x + 14, y + 6}});
    line.box = line.words.front().box;
    line.baselineY = y + 3;
    text.lines = {line};
    ASSERT_TRUE(encoder->giveText(&text));

    const std::filesystem::path path =
        std::filesystem::path(::testing::TempDir()) / ("item-text-" + std::to_string(::getpid()) + ".pdf");
    const QByteArray bytes = file.bytes();
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
    const std::string command = "/usr/bin/pdftotext -bbox " + path.string() + " -";
    std::string html;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            html.append(buffer, n);
        ::pclose(pipe);
    }
    std::filesystem::remove(path);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(html, match,
                                  std::regex(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">Mark</word>)re")))
        << html;
    // In points from the item page's top left: the mark's centre, 22 pixels in.
    const double points = 22 * 72 / kDpi;
    EXPECT_NEAR((std::stod(match[1]) + std::stod(match[3])) / 2, points, 2);
    EXPECT_NEAR((std::stod(match[2]) + std::stod(match[4])) / 2, points, 2.5);
}
