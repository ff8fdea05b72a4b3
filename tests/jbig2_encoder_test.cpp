// The JBIG2 coder against two decoders that share no code with it: Debian's
// jbig2dec reads the stand-alone file and the embedded stream, and poppler
// draws the embedded stream as the one image of a PDF page, each to exactly
// the mask coded. Each text mask's size is printed beside Group 4's, the
// coder this one is to replace.
#include "document_pages.h"
#include "jbig2_masks.h"
#include "pages/codecs/Group4Encoder.h"
#include "pages/codecs/Jbig2Encoder.h"
#include "pages/pdf/PdfSyntax.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Case {
    std::string name;
    std::function<Mask()> make;
    bool text = false;
    // Coded alone, placed on the page; the rest of the page is white.
    Jbig2Writer::Region region {};
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// The page with its ink inside `region` only.
Mask inkIn(const Mask& page, Jbig2Writer::Region region)
{
    Mask kept(page.width, page.height);
    for (int y = region.y; y < region.y + region.height; ++y)
        for (int x = region.x; x < region.x + region.width; ++x)
            if (page.ink(x, y))
                kept.set(x, y);
    return kept;
}

// The region's rows as the writer takes them, packed from its left edge.
Mask cut(const Mask& page, Jbig2Writer::Region region)
{
    Mask part(region.width, region.height);
    for (int y = 0; y < region.height; ++y)
        for (int x = 0; x < region.width; ++x)
            if (page.ink(region.x + x, region.y + y))
                part.set(x, y);
    return part;
}

std::vector<Case> cases()
{
    return {
        {"letter, A4 at 300 dpi, 16, 11 and 6 pt", letter, true},
        {"table rules one pixel thin", tableRules, true},
        {"widest page, 9921 pixels", widest, true},
        {"blank A4", [] { return Mask(kA4Width, kA4Height); }},
        {"one pixel of ink", [] { return filled(1, 1); }},
        {"one white pixel", [] { return Mask(1, 1); }},
        {"one column", [] { return patterned(1, 300); }},
        {"seven wide", [] { return patterned(7, 41); }},
        {"nine wide", [] { return patterned(9, 41); }},
        {"one line", [] { return patterned(kA4Width, 1); }},
        {"all ink", [] { return filled(500, 300); }},
        {"noise, half ink", [] { return noise(613, 211, 500); }},
        {"noise, sparse", [] { return noise(1111, 307, 20); }},
        {"a region of ink placed inside the page", [] { return inkIn(noise(613, 211, 500), {40, 30, 300, 100}); },
         false, {40, 30, 300, 100}},
        {"a region at the page's far corner, off a byte's edge", [] { return inkIn(noise(613, 211, 500), {101, 150, 512, 61}); },
         false, {101, 150, 512, 61}},
    };
}

std::string encoded(const Mask& mask, Jbig2Writer::Form form, Jbig2Writer::Region region = {})
{
    std::string bytes;
    Jbig2Writer writer(
        [&bytes](const std::uint8_t* data, std::size_t size) {
            bytes.append(reinterpret_cast<const char*>(data), size);
            return true;
        },
        form);
    if (region.width == 0) {
        EXPECT_TRUE(writer.begin(mask.layout()));
        for (int y = 0; y < mask.height; ++y)
            EXPECT_TRUE(writer.writeLine(mask.line(y)));
    } else {
        EXPECT_TRUE(writer.begin(mask.layout(), region));
        const Mask part = cut(mask, region);
        for (int y = 0; y < part.height; ++y)
            EXPECT_TRUE(writer.writeLine(part.line(y)));
    }
    EXPECT_TRUE(writer.end());
    return bytes;
}

std::size_t group4Size(const Mask& mask)
{
    std::size_t size = 0;
    Group4Writer writer([&size](const std::uint8_t*, std::size_t count) { return size += count, true; });
    EXPECT_TRUE(writer.begin(mask.layout()));
    for (int y = 0; y < mask.height; ++y)
        EXPECT_TRUE(writer.writeLine(mask.line(y)));
    EXPECT_TRUE(writer.end());
    return size;
}

// A one-page PDF whose page is the image, one point a pixel.
std::string onePagePdf(const std::string& stream, int width, int height)
{
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    const std::string drawing = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q";
    const std::vector<std::string> objects {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h
            + "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /XObject /Subtype /Image /Width " + w + " /Height " + h
            + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode /Length "
            + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Length " + std::to_string(drawing.size()) + " >>\nstream\n" + drawing + "\nendstream",
    };
    return pdfFileOf(objects);
}

void save(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether a decoder's PBM (P4) is the mask, pixel for pixel, each of the
// mask's pixels drawn as a square of scale × scale and read at its centre;
// why not, if not.
::testing::AssertionResult samePixels(const std::string& pbm, const Mask& mask, int scale = 1)
{
    std::istringstream in(pbm);
    std::string magic;
    int width = 0, height = 0;
    in >> magic >> width >> height;
    in.get();
    if (!in || magic != "P4")
        return ::testing::AssertionFailure() << "not a PBM: " << pbm.substr(0, 200);
    if (width != mask.width * scale || height != mask.height * scale)
        return ::testing::AssertionFailure() << "decoded " << width << " x " << height;
    const std::size_t start = static_cast<std::size_t>(in.tellg());
    const std::size_t bytesPerLine = (static_cast<std::size_t>(width) + 7) / 8;
    if (pbm.size() < start + bytesPerLine * height)
        return ::testing::AssertionFailure() << "short by " << start + bytesPerLine * height - pbm.size() << " bytes";
    int wrong = 0;
    std::string first;
    for (int y = 0; y < mask.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(pbm.data() + start)
            + (static_cast<std::size_t>(y) * scale + scale / 2) * bytesPerLine;
        for (int x = 0; x < mask.width; ++x) {
            const int at = x * scale + scale / 2;
            if (((row[at / 8] >> (7 - at % 8)) & 1) != static_cast<int>(mask.ink(x, y)) && wrong++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    }
    if (wrong != 0)
        return ::testing::AssertionFailure() << wrong << " pixels differ, the first at " << first;
    return ::testing::AssertionSuccess();
}

bool decodersThere()
{
    return ::access("/usr/bin/jbig2dec", X_OK) == 0 && ::access("/usr/bin/pdftoppm", X_OK) == 0
        && ::access("/usr/bin/pdfimages", X_OK) == 0;
}

class Jbig2Decoded : public ::testing::TestWithParam<Case> {};

TEST_P(Jbig2Decoded, ByJbig2decAndPopplerToTheMaskExactly)
{
    if (!decodersThere())
        GTEST_SKIP() << "jbig2dec or poppler-utils is not installed";
    const Mask mask = GetParam().make();
    ScratchFolder folder;
    const fs::path file = folder.path() / "page.jb2";
    const fs::path stream = folder.path() / "page.jb2e";
    const fs::path pdf = folder.path() / "page.pdf";
    const Jbig2Writer::Region region = GetParam().region;
    const std::string embedded = encoded(mask, Jbig2Writer::Form::Embedded, region);
    save(file, encoded(mask, Jbig2Writer::Form::File, region));
    save(stream, embedded);
    save(pdf, onePagePdf(embedded, mask.width, mask.height));

    int status = -1;
    std::string log = run("/usr/bin/jbig2dec -t pbm -o " + (folder.path() / "file.pbm").string() + " " + file.string(),
                          &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(samePixels(contents(folder.path() / "file.pbm"), mask)) << "jbig2dec, the file\n" << log;

    log = run("/usr/bin/jbig2dec -e -t pbm -o " + (folder.path() / "stream.pbm").string() + " " + stream.string(),
              &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(samePixels(contents(folder.path() / "stream.pbm"), mask)) << "jbig2dec, the embedded stream\n" << log;

    // Poppler's own reading of the image, as it hands it to whoever extracts it.
    log = run("/usr/bin/pdfimages " + pdf.string() + " " + (folder.path() / "image").string(), &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(samePixels(contents(folder.path() / "image-000.pbm"), mask)) << "poppler's decoder\n" << log;
    // And as it draws it, ink black: a point is a pixel of the mask at 72 dpi,
    // drawn at four times that, where poppler no longer smooths an image's
    // pixels into their neighbours.
    constexpr int kScale = 4;
    log = run("/usr/bin/pdftoppm -mono -r " + std::to_string(72 * kScale) + " -singlefile " + pdf.string() + " "
                  + (folder.path() / "drawn").string(),
              &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(samePixels(contents(folder.path() / "drawn.pbm"), mask, kScale)) << "poppler, drawn\n" << log;

    if (GetParam().text)
        std::printf("%-40s %6d x %-5d JBIG2 %8zu bytes, Group 4 %8zu bytes: %.2f\n", GetParam().name.c_str(),
                    mask.width, mask.height, embedded.size(), group4Size(mask),
                    double(embedded.size()) / double(group4Size(mask)));
}

INSTANTIATE_TEST_SUITE_P(Masks, Jbig2Decoded, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char c : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// A hand scanner's page: its height is known only once its lines are in.
TEST(Jbig2Writer, CodesAPageOfUnknownHeightAsTheLinesWritten)
{
    if (!decodersThere())
        GTEST_SKIP() << "jbig2dec is not installed";
    const Mask mask = patterned(123, 77);
    ImageLayout unknown = mask.layout();
    unknown.lines = -1;
    std::string bytes;
    Jbig2Writer writer(
        [&bytes](const std::uint8_t* data, std::size_t size) {
            bytes.append(reinterpret_cast<const char*>(data), size);
            return true;
        },
        Jbig2Writer::Form::File);
    ASSERT_TRUE(writer.begin(unknown));
    for (int y = 0; y < mask.height; ++y)
        ASSERT_TRUE(writer.writeLine(mask.line(y)));
    ASSERT_TRUE(writer.end());
    ScratchFolder folder;
    save(folder.path() / "page.jb2", bytes);
    int status = -1;
    const std::string log = run("/usr/bin/jbig2dec -t pbm -o " + (folder.path() / "page.pbm").string() + " "
                                    + (folder.path() / "page.jb2").string(),
                                &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(samePixels(contents(folder.path() / "page.pbm"), mask)) << log;
}

TEST(Jbig2Writer, RefusesWhatItCannotCodeAndAPageOfTheWrongLength)
{
    const Mask mask = patterned(16, 3);
    const auto refuses = [](ImageLayout layout) {
        Jbig2Writer writer([](const std::uint8_t*, std::size_t) { return true; }, Jbig2Writer::Form::Embedded);
        return !writer.begin(layout);
    };
    ImageLayout layout = mask.layout();
    layout.depth = 8;
    EXPECT_TRUE(refuses(layout)) << "grey";
    layout = mask.layout();
    layout.format = PixelFormat::Rgb;
    EXPECT_TRUE(refuses(layout)) << "colour";
    layout = mask.layout();
    layout.pixelsPerLine = 0;
    EXPECT_TRUE(refuses(layout)) << "no width";
    layout = mask.layout();
    layout.lines = 0;
    EXPECT_TRUE(refuses(layout)) << "no lines";
    const auto refusesRegion = [](ImageLayout layout, Jbig2Writer::Region region) {
        Jbig2Writer writer([](const std::uint8_t*, std::size_t) { return true; }, Jbig2Writer::Form::Embedded);
        return !writer.begin(layout, region);
    };
    for (const Jbig2Writer::Region region : {Jbig2Writer::Region {0, 0, 17, 3}, Jbig2Writer::Region {1, 0, 16, 3},
                                            Jbig2Writer::Region {0, 1, 16, 3}, Jbig2Writer::Region {-1, 0, 8, 1},
                                            Jbig2Writer::Region {0, 0, 0, 1}, Jbig2Writer::Region {0, 0, 8, 0}})
        EXPECT_TRUE(refusesRegion(mask.layout(), region))
            << "off the page: " << region.x << "," << region.y << " " << region.width << "x" << region.height;
    layout = mask.layout();
    layout.lines = -1;
    EXPECT_TRUE(refusesRegion(layout, {0, 0, 8, 1})) << "a region of a page of unknown height";
    EXPECT_FALSE(refusesRegion(mask.layout(), {8, 2, 8, 1})) << "the last pixels of the page";

    // Each writer gets the page's three lines but for the change named.
    enum class Change { None, OneLineShort, OneLineMore, SinkFails };
    for (const Change change : {Change::None, Change::OneLineShort, Change::OneLineMore, Change::SinkFails}) {
        std::size_t written = 0;
        Jbig2Writer writer(
            [&written, change](const std::uint8_t*, std::size_t size) {
                written += size;
                return change != Change::SinkFails;
            },
            Jbig2Writer::Form::Embedded);
        ASSERT_TRUE(writer.begin(mask.layout()));
        EXPECT_FALSE(writer.begin(mask.layout())) << "a second page";
        const int lines = change == Change::OneLineShort ? 2 : 3;
        for (int y = 0; y < lines; ++y)
            EXPECT_TRUE(writer.writeLine(mask.line(y % 3)));
        if (change == Change::OneLineMore) {
            EXPECT_FALSE(writer.writeLine(mask.line(0)));
        }
        const bool ended = writer.end();
        EXPECT_EQ(ended, change != Change::OneLineShort && change != Change::SinkFails) << int(change);
        EXPECT_EQ(written > 0, change != Change::OneLineShort) << int(change);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);  // fonts for the drawn masks
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
