// A scan's blur spreads a stroke's ink over its edges without adding to it
// or taking from it: drawn from its layers, a blurred page carries the ink
// the scan carries, whatever the print (words, 6-point print, thin rules,
// white words on a band, coloured ink) and however blurred.
#include "layered_pages.h"
#include "pages/layers/PageLayers.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

int levelOf(QRgb pixel)
{
    return (77 * qRed(pixel) + 150 * qGreen(pixel) + 29 * qBlue(pixel) + 128) >> 8;
}

int levelOf(LayerColour colour)
{
    return (77 * colour.red + 150 * colour.green + 29 * colour.blue + 128) >> 8;
}

// Each channel through a Gaussian of `sigma` pixels, across then down.
QImage blurred(const QImage& image, double sigma)
{
    if (sigma <= 0)
        return image;
    const int reach = int(std::ceil(3 * sigma));
    std::vector<double> kernel;
    for (int i = -reach; i <= reach; ++i)
        kernel.push_back(std::exp(-i * i / (2 * sigma * sigma)));
    const double total = std::accumulate(kernel.begin(), kernel.end(), 0.0);
    const int width = image.width(), height = image.height();
    std::vector<double> planes[2];
    planes[0].resize(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            planes[0][std::size_t(y) * width * 3 + x] = image.constScanLine(y)[x];
    for (const bool across : {true, false}) {
        const std::vector<double>& from = planes[across ? 0 : 1];
        std::vector<double>& to = planes[across ? 1 : 0];
        to.assign(from.size(), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    double sum = 0;
                    for (int i = -reach; i <= reach; ++i) {
                        const int sx = across ? std::clamp(x + i, 0, width - 1) : x;
                        const int sy = across ? y : std::clamp(y + i, 0, height - 1);
                        sum += kernel[std::size_t(i + reach)] * from[(std::size_t(sy) * width + sx) * 3 + c];
                    }
                    to[(std::size_t(y) * width + x) * 3 + c] = sum / total;
                }
    }
    QImage out(image.size(), QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            out.scanLine(y)[x]
                = std::uint8_t(std::clamp(std::lround(planes[0][std::size_t(y) * width * 3 + x]), 0L, 255L));
    return out;
}

enum class Print { Words, FinePrint, Rules, WordsOnBand };

struct Case {
    const char* name;
    Print print;
    QColor ink;
    double blur;  // pixels at 300 dpi
};

// The sheet as scanned (blurred, with the sensor's noise), its plate (the
// paper and band under the ink) and where its ink is (black on white).
struct Sheet {
    QImage scan, plate, ink;
};

Sheet sheetOf(const Case& c)
{
    using made::px;
    const QSize size(px(60), px(36));
    const QColor paper(244, 240, 230);
    const QColor band(30, 70, 140);
    Sheet sheet;
    for (QImage* image : {&sheet.scan, &sheet.plate, &sheet.ink}) {
        const bool ink = image == &sheet.ink;
        *image = QImage(size, QImage::Format_RGB888);
        image->fill(ink ? QColor(Qt::white) : paper);
        QPainter painter(image);
        painter.setRenderHint(QPainter::Antialiasing);
        const made::Drawn kind
            = ink ? made::Drawn::Ink : image == &sheet.plate ? made::Drawn::Plate : made::Drawn::Page;
        const QRect words(px(3), px(3), px(54), px(30));
        switch (c.print) {
        case Print::Words:
            made::text(painter, kind, made::font("DejaVu Serif", 11), c.ink, words, made::kParagraph);
            break;
        case Print::FinePrint:
            made::text(painter, kind, made::font("DejaVu Sans", 6), c.ink, words, made::kParagraph);
            break;
        case Print::Rules:
            for (int row = 0; row < 8; ++row)
                made::rule(painter, kind, c.ink, QLineF(px(3), px(4 + 4 * row), px(57), px(4 + 4 * row)),
                           1.5 + 0.5 * (row % 4));
            for (int column = 0; column < 4; ++column)
                made::rule(painter, kind, c.ink, QLineF(px(4 + 16 * column), px(3), px(4 + 16 * column), px(33)), 1.5);
            break;
        case Print::WordsOnBand:
            if (!ink)
                painter.fillRect(QRect(0, px(6), size.width(), px(24)), band);
            made::text(painter, kind, made::font("DejaVu Sans", 16, true), c.ink, QRect(px(4), px(10), px(54), px(18)),
                       "Samstag ab 14 Uhr im Hof");
            break;
        }
    }
    sheet.scan = blurred(sheet.scan, c.blur);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 2.5);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width() * 3; ++x) {
            std::uint8_t& v = sheet.scan.scanLine(y)[x];
            v = std::uint8_t(std::clamp(v + noise(random), 0.0, 255.0));
        }
    return sheet;
}

// The brightness the layers draw at a pixel, in their order: background,
// then each mask in its colour.
int drawnLevel(const PageLayers& layers, int x, int y)
{
    int level = levelOf(layers.paper);
    if (!layers.flatBackground) {
        const LayerImage& image = layers.background;
        const int bx = std::min(image.width - 1, x * image.width / layers.width);
        const int by = std::min(image.height - 1, y * image.height / layers.height);
        const std::uint8_t* p = &image.samples[(std::size_t(by) * image.width + bx) * image.channels];
        level = image.channels == 1 ? p[0] : levelOf(LayerColour {p[0], p[1], p[2]});
    }
    for (const TextMask& mask : layers.masks)
        if (mask.ink(x, y))
            level = levelOf(mask.colour);
    return level;
}

// Within `reach` pixels of any ink, as a square.
std::vector<char> nearInk(const QImage& ink, int reach)
{
    const int width = ink.width(), height = ink.height();
    std::vector<char> across(std::size_t(width) * height, 0), near(across.size(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (qRed(ink.pixel(x, y)) < 255)
                for (int dx = std::max(0, x - reach); dx <= std::min(width - 1, x + reach); ++dx)
                    across[std::size_t(y) * width + dx] = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (across[std::size_t(y) * width + x])
                for (int dy = std::max(0, y - reach); dy <= std::min(height - 1, y + reach); ++dy)
                    near[std::size_t(dy) * width + x] = 1;
    return near;
}

TEST(MarkWeight, LayersOfABlurredPageCarryTheInkItsScanCarries)
{
    const QColor black(25, 25, 30), blue(30, 50, 150), white(250, 250, 250);
    const Case cases[] = {
        {"words, sharp", Print::Words, black, 0},
        {"words", Print::Words, black, 0.8},
        {"words, much blurred", Print::Words, black, 1.3},
        {"6-point print", Print::FinePrint, black, 0.8},
        {"6-point print, much blurred", Print::FinePrint, black, 1.3},
        {"thin rules", Print::Rules, black, 0.8},
        {"blue ink", Print::Words, blue, 0.8},
        {"white words on a band", Print::WordsOnBand, white, 0.8},
    };
    for (const Case& c : cases) {
        const Sheet sheet = sheetOf(c);
        const QImage& scan = sheet.scan;
        const PageLayers layers = splitPageIntoLayers(
            {scan.constBits(), scan.width(), scan.height(), scan.bytesPerLine(), 3, double(made::kDpi)});
        ASSERT_FALSE(layers.masks.empty()) << c.name;
        // Over the ink and as far round it as the blur reaches, against the
        // plate: what the ink takes from (or adds to) the paper's light.
        const std::vector<char> near = nearInk(sheet.ink, 4);
        double scanned = 0, drawn = 0;
        for (int y = 0; y < scan.height(); ++y)
            for (int x = 0; x < scan.width(); ++x) {
                if (!near[std::size_t(y) * scan.width() + x])
                    continue;
                const int plate = levelOf(sheet.plate.pixel(x, y));
                scanned += plate - levelOf(scan.pixel(x, y));
                drawn += plate - drawnLevel(layers, x, y);
            }
        EXPECT_NEAR(drawn / scanned, 1, 0.02) << c.name << ": the ink drawn from the layers against the scan's";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
