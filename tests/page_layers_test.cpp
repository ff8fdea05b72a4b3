// A page split into text masks, their colours, a background and photographs,
// on pages made for it (tests/layered_pages.h), and the one-page PDF of the
// layers as poppler, MuPDF and Ghostscript read and draw it. The table
// prints each page's layers and its bytes against one JPEG of the page.
#include "document_pages.h"
#include "layer_drawings.h"
#include "layered_pages.h"
#include "pages/layers/PageLayers.h"
#include "pages/pdf/PdfLayeredPage.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace {

PixelRows rowsOf(const QImage& image)
{
    return {image.constBits(), image.width(), image.height(), image.bytesPerLine(),
            image.format() == QImage::Format_Grayscale8 ? 1 : 3, double(made::kDpi)};
}

bool inAnyMask(const PageLayers& layers, int x, int y)
{
    for (const TextMask& mask : layers.masks)
        if (mask.ink(x, y))
            return true;
    return false;
}

bool nearInk(const QImage& ink, int x, int y, int radius)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < ink.width() && ny < ink.height() && ink.constScanLine(ny)[nx] < 128)
                return true;
        }
    return false;
}

// The share of the drawn ink inside `area` that the masks hold.
double inkKept(const made::Page& page, const PageLayers& layers, const QRect& area)
{
    long ink = 0, kept = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (page.ink.constScanLine(y)[x] < 128) {
                ++ink;
                kept += inAnyMask(layers, x, y);
            }
    return ink ? double(kept) / double(ink) : 1.0;
}

// The mask holding most of the drawn ink in `area`.
const TextMask* maskOf(const made::Page& page, const PageLayers& layers, const QRect& area)
{
    std::map<const TextMask*, long> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (page.ink.constScanLine(y)[x] < 128)
                for (const TextMask& mask : layers.masks)
                    if (mask.ink(x, y))
                        ++counts[&mask];
    const TextMask* best = nullptr;
    for (const auto& [mask, count] : counts)
        if (!best || count > counts[best])
            best = mask;
    return best;
}

LayerColour colourOf(const QColor& colour)
{
    return {std::uint8_t(colour.red()), std::uint8_t(colour.green()), std::uint8_t(colour.blue())};
}

class Layered : public ::testing::TestWithParam<int> {
protected:
    const made::Page& page() const { return made::pages()[std::size_t(GetParam())]; }
    // Split once a page, for all the checks on it.
    const PageLayers& layers() const
    {
        static std::map<int, PageLayers> split;
        auto found = split.find(GetParam());
        if (found == split.end()) {
            const auto start = std::chrono::steady_clock::now();
            found = split.emplace(GetParam(), splitPageIntoLayers(rowsOf(page().page))).first;
            splitSeconds()[GetParam()] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        return found->second;
    }
    // Printed beside the sizes, never judged: CI's machines differ.
    static std::map<int, double>& splitSeconds()
    {
        static std::map<int, double> seconds;
        return seconds;
    }
};

TEST_P(Layered, MasksHoldTheTextInItsColoursAndNothingElse)
{
    const made::Page& made = page();
    const PageLayers& layers = this->layers();
    ASSERT_EQ(layers.width, made.page.width());
    EXPECT_EQ(layers.grey, made.grey);
    EXPECT_EQ(layers.onePicture, made.onePicture);
    if (made.onePicture) {
        ASSERT_EQ(layers.photos.size(), 1u);
        EXPECT_TRUE(layers.masks.empty());
        EXPECT_EQ(layers.photos[0].width, made.page.width());
        return;
    }
    EXPECT_GE(inkKept(made, layers, made.page.rect()), 0.95);
    for (const QRect& fine : made.fine)
        EXPECT_GE(inkKept(made, layers, fine), 0.90) << "6-point print and thin rules";
    if (!made.lightWords.isNull()) {
        EXPECT_GE(inkKept(made, layers, made.lightWords), 0.90) << "white words on the band";
        const TextMask* light = maskOf(made, layers, made.lightWords);
        ASSERT_NE(light, nullptr);
        EXPECT_LE(colourDifference(light->colour, {250, 250, 250}), 10);
    }
    for (const auto& [area, colour] : made.coloured) {
        const TextMask* mask = maskOf(made, layers, area);
        ASSERT_NE(mask, nullptr);
        EXPECT_LE(colourDifference(mask->colour, colourOf(colour)), 10)
            << int(mask->colour.red) << " " << int(mask->colour.green) << " " << int(mask->colour.blue);
    }
    // Nothing but ink in the masks: no paper, band or picture.
    long stray = 0, masked = 0;
    for (int y = 0; y < made.page.height(); ++y)
        for (int x = 0; x < made.page.width(); ++x)
            if (inAnyMask(layers, x, y)) {
                ++masked;
                stray += !nearInk(made.ink, x, y, 2);
            }
    EXPECT_LE(double(stray), 0.01 * double(masked)) << stray << " of " << masked;
    for (const TextMask& mask : layers.masks)
        if (layers.grey) {
            EXPECT_TRUE(mask.colour.red == mask.colour.green && mask.colour.green == mask.colour.blue);
        }
}

TEST_P(Layered, PhotographsAreFoundWholeAndNeverMasked)
{
    const made::Page& made = page();
    const PageLayers& layers = this->layers();
    if (made.onePicture)
        GTEST_SKIP() << "the page is its one picture";
    ASSERT_EQ(layers.photos.size(), made.photos.size());
    for (const QRect& drawn : made.photos) {
        double overlap = 0;
        QRect rect;
        const LayerImage* best = nullptr;
        for (const LayerImage& found : layers.photos) {
            const QRect candidate(found.area.x, found.area.y, found.area.width, found.area.height);
            const QRect common = candidate.intersected(drawn);
            const double shared = double(common.width()) * common.height()
                / (double(candidate.width()) * candidate.height() + double(drawn.width()) * drawn.height()
                   - double(common.width()) * common.height());
            if (!best || shared > overlap) {
                best = &found;
                overlap = shared;
                rect = candidate;
            }
        }
        const LayerImage& found = *best;
        EXPECT_GE(overlap, 0.9) << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
        EXPECT_EQ(found.channels, 3);
        long masked = 0;
        for (int y = drawn.top(); y <= drawn.bottom(); ++y)
            for (int x = drawn.left(); x <= drawn.right(); ++x)
                masked += inAnyMask(layers, x, y);
        EXPECT_EQ(masked, 0);
    }
}

TEST_P(Layered, BackgroundKeepsNoHaloOfTheInk)
{
    const made::Page& made = page();
    const PageLayers& layers = this->layers();
    if (made.onePicture)
        GTEST_SKIP() << "the page is its one picture";
    if (layers.grey) {
        EXPECT_TRUE(layers.flatBackground || layers.background.channels == 1);
    }
    // Where the ink was, and a ring of two pixels round it, the background
    // is the plate under it, as it is anywhere else.
    double error = 0;
    long pixels = 0;
    for (int y = 0; y < made.page.height(); y += 2)
        for (int x = 0; x < made.page.width(); x += 2) {
            if (!nearInk(made.ink, x, y, 2))
                continue;
            bool inPhoto = false;
            for (const QRect& photo : made.photos)
                inPhoto = inPhoto || photo.adjusted(-made::px(2), -made::px(2), made::px(2), made::px(2)).contains(x, y);
            if (inPhoto)
                continue;
            int background = 0;
            if (layers.flatBackground) {
                const LayerColour c = layers.paper;
                background = (77 * c.red + 150 * c.green + 29 * c.blue + 128) >> 8;
            } else {
                const LayerImage& image = layers.background;
                const int bx = std::min(image.width - 1, x * image.width / layers.width);
                const int by = std::min(image.height - 1, y * image.height / layers.height);
                const std::uint8_t* p = &image.samples[(std::size_t(by) * image.width + bx) * image.channels];
                background = image.channels == 1 ? p[0] : (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8;
            }
            error += std::abs(background - level(made.plate, x, y));
            ++pixels;
        }
    ASSERT_GT(pixels, 0);
    EXPECT_LE(error / double(pixels), 6) << "mean error under the ink, in levels";
}

TEST_P(Layered, PdfOfTheLayersChecksAndDrawsAsThePageInEveryRenderer)
{
    if (!pdfToolsInstalled())
        GTEST_SKIP() << "qpdf, poppler-utils, mupdf-tools or ghostscript is not installed";
    const made::Page& made = page();
    const PageLayers& layers = this->layers();
    const auto pdf = layeredPagePdf(layers, 75, MaskCoding::Jbig2);
    ASSERT_TRUE(pdf);
    ScratchFolder folder;
    const fs::path file = folder.path() / "page.pdf";
    std::ofstream(file, std::ios::binary) << *pdf;
    const fs::path original = folder.path() / "original.pdf";
    std::ofstream(original, std::ios::binary) << onePicturePdf(made.page);

    int status = -1;
    std::string log = run("/usr/bin/qpdf --check " + file.string(), &status);
    EXPECT_EQ(status, 0) << log;

    log = run("/usr/bin/pdfimages -list " + file.string(), &status);
    EXPECT_EQ(status, 0) << log;
    std::istringstream listed(log);
    std::string line;
    std::size_t stencils = 0, images = 0;
    while (std::getline(listed, line)) {
        stencils += line.find(" stencil ") != std::string::npos;
        images += line.find(" image ") != std::string::npos;
    }
    EXPECT_EQ(stencils, layers.masks.size()) << log;
    EXPECT_EQ(images, layers.photos.size() + (layers.onePicture || layers.flatBackground ? 0 : 1)) << log;
    if (layers.grey) {
        EXPECT_EQ(log.find(" rgb "), std::string::npos) << log;
    }

    // Each renderer against its own drawing of the page as one picture: how
    // it samples an image down is then the same on both sides.
    const std::map<std::string, std::string> renderers = {
        {"poppler", "/usr/bin/pdftoppm -r 75 -gray -singlefile IN OUT"},
        {"mupdf", "/usr/bin/mutool draw -q -r 75 -c gray -o OUT.pgm IN"},
        {"ghostscript", "/usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r75 -sOutputFile=OUT.pgm IN"},
    };
    // Over the page, each renderer within 3 levels of its drawing of the
    // picture, but Ghostscript: it draws each pixel at 75 dpi as one of the
    // scan's, unaveraged, so a stroke's edge pixel is either the mask's ink
    // or the paper where the picture's is between. Even each of the scan's
    // pixels drawn as the nearer of its paper and its mask's colour is
    // some 3.5 levels from the scan over the letter, 3.1 over the leaflet.
    const std::map<std::string, double> overPage = {{"poppler", 3}, {"mupdf", 3}, {"ghostscript", 3.8}};
    auto draw = [&](const std::string& renderer, const fs::path& input, const std::string& name) {
        std::string command = renderers.at(renderer);
        const std::string output = (folder.path() / (renderer + "-" + name)).string();
        command.replace(command.find("IN"), 2, input.string());
        command.replace(command.find("OUT"), 3, output);
        int drawn = -1;
        const std::string said = run(command, &drawn);
        EXPECT_EQ(drawn, 0) << renderer << ": " << said;
        return readPgm(output + ".pgm");
    };
    std::printf("%-24s", made.name.c_str());
    for (const auto& [renderer, command] : renderers) {
        const QImage layered = draw(renderer, file, "layers");
        const QImage whole = draw(renderer, original, "original");
        ASSERT_FALSE(layered.isNull() || whole.isNull()) << renderer;
        // Paper, bands and pictures as the page's own picture draws them.
        // Near the ink, a one-bit mask cannot keep the scan's blurred edges
        // that each renderer samples differently from a picture: there the
        // bound only catches a mask that is missing, misplaced or recoloured,
        // and one lighter or darker than the print over the ink as a whole.
        const Differences difference = meanDifferences(layered, whole, made.ink);
        EXPECT_LE(difference.page, overPage.at(renderer)) << renderer;
        EXPECT_LE(difference.awayFromInk, 3) << renderer;
        EXPECT_LE(difference.nearInk, 40) << renderer;
        EXPECT_LE(std::abs(difference.lighterNearInk), 1.2) << renderer << ": the masks are not as heavy as the print";
        std::printf(" %s %.2f (away from ink %.2f, near %.2f, lighter there by %.2f; against the scan's pixels %.2f)",
                    renderer.c_str(), difference.page, difference.awayFromInk, difference.nearInk,
                    difference.lighterNearInk, meanDifferenceAt75Dpi(made.page, layered));
    }
    const auto drawing = drawLayeredPage(layers, 5, 75, MaskCoding::Jbig2);
    const auto group4 = layeredPagePdf(layers, 75, MaskCoding::Group4);
    std::printf("\n%-24s layers %7zu bytes (background %zu, %zu masks %zu, photographs %zu; Group 4 masks: %zu bytes), "
                "one JPEG q75 %7zu bytes; split in %.2f s\n",
                "", pdf->size(), drawing->backgroundBytes, layers.masks.size(), drawing->maskBytes, drawing->photoBytes,
                group4 ? group4->size() : 0, jpegOfPage(made.page).size(), splitSeconds()[GetParam()]);
}

// At the scan's resolution each renderer draws a photograph as its own
// pixels, where they are: not a pixel over, not resampled to a pixel more.
TEST_P(Layered, PhotographsAreDrawnPixelForPixelInEveryRenderer)
{
    if (!pdfToolsInstalled())
        GTEST_SKIP() << "qpdf, poppler-utils, mupdf-tools or ghostscript is not installed";
    const PageLayers& layers = this->layers();
    if (layers.onePicture || layers.photos.empty())
        GTEST_SKIP() << "no photograph placed on the page";
    const auto pdf = layeredPagePdf(layers, 75, MaskCoding::Jbig2);
    ASSERT_TRUE(pdf);
    ScratchFolder folder;
    const fs::path file = folder.path() / "page.pdf";
    std::ofstream(file, std::ios::binary) << *pdf;
    int status = -1;
    std::string log = run("/usr/bin/pdfimages -j " + file.string() + " " + (folder.path() / "image").string(), &status);
    ASSERT_EQ(status, 0) << log;
    // The photographs are the page's last images.
    std::vector<fs::path> jpegs;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        if (entry.path().extension() == ".jpg")
            jpegs.push_back(entry.path());
    std::sort(jpegs.begin(), jpegs.end());
    ASSERT_GE(jpegs.size(), layers.photos.size());
    jpegs.erase(jpegs.begin(), jpegs.end() - std::ptrdiff_t(layers.photos.size()));

    const std::string dpi = std::to_string(made::kDpi);
    const std::map<std::string, std::string> renderers = {
        {"poppler", "/usr/bin/pdftoppm -r " + dpi + " -singlefile " + file.string() + " OUT"},
        {"mupdf", "/usr/bin/mutool draw -q -r " + dpi + " -c rgb -o OUT.ppm " + file.string()},
        {"ghostscript",
         "/usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r" + dpi + " -sOutputFile=OUT.ppm " + file.string()},
    };
    for (const auto& [renderer, template_] : renderers) {
        std::string command = template_;
        const std::string output = (folder.path() / renderer).string();
        command.replace(command.find("OUT"), 3, output);
        log = run(command, &status);
        ASSERT_EQ(status, 0) << renderer << ": " << log;
        const QImage drawn = QImage(QString::fromStdString(output + ".ppm")).convertToFormat(QImage::Format_RGB888);
        ASSERT_FALSE(drawn.isNull()) << renderer;
        for (std::size_t i = 0; i < layers.photos.size(); ++i) {
            const QImage own = QImage(QString::fromStdString(jpegs[i].string())).convertToFormat(QImage::Format_RGB888);
            const LayerRect& area = layers.photos[i].area;
            ASSERT_EQ(own.size(), QSize(area.width, area.height)) << jpegs[i];
            double difference = 0;
            for (int y = 0; y < area.height; ++y)
                for (int x = 0; x < area.width * 3; ++x)
                    difference += std::abs(int(drawn.constScanLine(area.y + y)[area.x * 3 + x]) - own.constScanLine(y)[x]);
            EXPECT_LE(difference / (double(area.width) * area.height * 3), 0.5)
                << renderer << " draws photograph " << i << " elsewhere or resampled";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MadePages, Layered, ::testing::Range(0, 5), [](const ::testing::TestParamInfo<int>& info) {
    std::string name;
    for (const char c : made::pages()[std::size_t(info.param)].name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST(PageLayers, RefusesPagesItCannotRead)
{
    const std::uint8_t pixels[8] = {};
    EXPECT_EQ(splitPageIntoLayers({pixels, 2, 2, 4, 2, 300}).width, 0) << "two channels";
    EXPECT_EQ(splitPageIntoLayers({nullptr, 2, 2, 2, 1, 300}).width, 0);
    EXPECT_EQ(splitPageIntoLayers({pixels, 4, 2, 2, 1, 300}).width, 0) << "rows shorter than the page";
}

// Pages with nothing to split: each still comes back whole, as a page of its
// size, with nothing lost and nothing made up.
TEST(PageLayers, SplitsPagesWithNothingOnThem)
{
    struct Case {
        const char* name;
        int width;
        int height;
        int channels;
        std::uint8_t level;
    };
    const Case cases[] = {
        {"one pixel", 1, 1, 3, 255},      {"a line of pixels", 500, 1, 1, 250},
        {"white paper", 400, 300, 3, 245}, {"a black sheet", 400, 300, 1, 0},
        {"mid grey", 300, 400, 3, 128},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> pixels(std::size_t(c.width) * c.height * c.channels, c.level);
        const PageLayers layers = splitPageIntoLayers({pixels.data(), c.width, c.height, c.width * c.channels, c.channels, 300});
        EXPECT_EQ(layers.width, c.width) << c.name;
        EXPECT_TRUE(layers.grey) << c.name;
        EXPECT_TRUE(layers.masks.empty()) << c.name;
        EXPECT_TRUE(layers.photos.empty()) << c.name;
        ASSERT_TRUE(layers.flatBackground) << c.name;
        EXPECT_EQ(layers.paper.red, c.level) << c.name;
        const auto pdf = layeredPagePdf(layers, 75, MaskCoding::Jbig2);
        ASSERT_TRUE(pdf) << c.name;
        EXPECT_NE(pdf->find(" re f"), std::string::npos) << c.name;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
