// Pages held whole for their layers, through the PDF writer: drawn from the
// layers the helper made, or, where none came, as the very picture they
// would have been without layers; and only the pages layers are for are held.
#include "layered_pages.h"
#include "pdf_text_fixture.h"

#include "pages/layers/HeldPage.h"
#include "pages/pdf/PdfEncoder.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>

namespace {

ImageLayout layoutOf(const QImage& image)
{
    ImageLayout layout;
    layout.format = image.format() == QImage::Format_RGB888 ? PixelFormat::Rgb : PixelFormat::Gray;
    layout.depth = 8;
    layout.pixelsPerLine = image.width();
    layout.bytesPerLine = int(image.bytesPerLine());
    layout.lines = image.height();
    layout.resolutionDpi = made::kDpi;
    return layout;
}

struct Written {
    std::string bytes;
    std::vector<std::shared_ptr<HeldPage>> held;
};

// Scans `page` into a one-page PDF. With `hold`, the writer holds it and
// `work` does with it what the text stage's reader would, before the page
// is completed.
Written writePage(const QImage& page, bool hold, const std::function<void(HeldPage&)>& work = {})
{
    Written written;
    PdfWriter::PageHolder holder;
    if (hold)
        holder = [&written](std::shared_ptr<HeldPage> held) { written.held.push_back(std::move(held)); };
    PdfWriter writer(
        [&written](const std::uint8_t* data, std::size_t size) {
            written.bytes.append(reinterpret_cast<const char*>(data), size);
            return true;
        },
        defaultJpegQuality, ItemCut{}, holder);
    EXPECT_TRUE(writer.begin(layoutOf(page)));
    for (int y = 0; y < page.height(); ++y)
        EXPECT_TRUE(writer.writeLine(page.constScanLine(y)));
    EXPECT_TRUE(writer.endImage());
    if (work)
        for (const auto& held : written.held)
            work(*held);
    EXPECT_TRUE(writer.endPage(nullptr));
    EXPECT_TRUE(writer.close());
    return written;
}

// pdfimages' table without its two lines of heading: one row an image,
// its type second (image, stencil, ...) and its encoding ninth.
std::vector<std::vector<std::string>> imagesOf(const PdfFile& file)
{
    std::istringstream table(file.tool("pdfimages", "-list"));
    std::vector<std::vector<std::string>> rows;
    std::string line;
    for (int skip = 0; skip < 2 && std::getline(table, line); ++skip) {
    }
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string word; words >> word;)
            row.push_back(word);
        if (row.size() > 9)
            rows.push_back(row);
    }
    return rows;
}

// The one JPEG a page without layers holds, as its file's bytes carry it.
std::string jpegIn(const std::string& pdf)
{
    const auto start = pdf.find("\xFF\xD8\xFF");
    const auto end = pdf.find("\xFF\xD9", start);
    return start == std::string::npos || end == std::string::npos ? std::string() : pdf.substr(start, end + 2 - start);
}

bool toolsInstalled()
{
    return textToolsInstalled() && ::access("/usr/bin/pdfimages", X_OK) == 0;
}

TEST(HeldPages, AreDrawnFromTheLayersTheHelperMade)
{
    if (!toolsInstalled())
        GTEST_SKIP() << "qpdf and poppler-utils are needed";
    const made::Page& letter = made::pages().front();
    const Written layered = writePage(letter.page, true, [](HeldPage& held) {
        held.start();
        held.finish();
    });
    ASSERT_EQ(layered.held.size(), 1u);
    EXPECT_FALSE(layered.held.front()->failed());
    ASSERT_NE(layered.held.front()->drawing(), nullptr);
    const Written onePicture = writePage(letter.page, false);

    const PdfFile file(layered.bytes);
    file.expectValid();
    const auto images = imagesOf(file);
    ASSERT_FALSE(images.empty()) << file.tool("pdfimages", "-list");
    int stencils = 0;
    for (const auto& row : images) {
        stencils += row[2] == "stencil";
        EXPECT_FALSE(row[2] == "image" && row[3] == std::to_string(letter.page.width())
                     && row[4] == std::to_string(letter.page.height()))
            << "a picture of the whole sheet";
    }
    EXPECT_GE(stencils, 1) << file.tool("pdfimages", "-list");
    EXPECT_LT(layered.bytes.size() * 4, onePicture.bytes.size());
}

// However a page comes to be without layers, it is the picture it would
// have been had it never been held, and only a split that was made and went
// wrong counts as a failure to tell.
TEST(HeldPages, WithoutTheirLayersAreTheOnePictureTheyWouldHaveBeen)
{
    if (!toolsInstalled())
        GTEST_SKIP() << "qpdf and poppler-utils are needed";
    const std::string crashing = ::testing::TempDir() + "/layers-crash.sh";
    const std::string garbling = ::testing::TempDir() + "/layers-garbage.sh";
    std::ofstream(crashing) << "#!/bin/sh\nkill -SEGV $$\n";
    std::ofstream(garbling) << "#!/bin/sh\nprintf 'KLA1garbage'\n";
    ::chmod(crashing.c_str(), 0755);
    ::chmod(garbling.c_str(), 0755);
    struct Case {
        const char* name;
        std::function<void(HeldPage&)> work;
        bool failed;
    };
    const std::vector<Case> cases = {
        {"never split (given up while it waited)", [](HeldPage&) {}, false},
        {"cancelled before the split",
         [](HeldPage& held) {
             held.cancel();
             held.start();
             held.finish();
         },
         false},
        {"the helper crashed",
         [&](HeldPage& held) {
             held.setHelperPath(crashing);
             held.start();
             held.finish();
         },
         true},
        {"the helper answered garbage",
         [&](HeldPage& held) {
             held.setHelperPath(garbling);
             held.start();
             held.finish();
         },
         true},
        {"no helper there",
         [](HeldPage& held) {
             held.setHelperPath("/nonexistent/korvi-scan-layers");
             held.start();
             held.finish();
         },
         true},
    };
    const made::Page& leaflet = made::pages()[1];
    const std::string picture = jpegIn(writePage(leaflet.page, false).bytes);
    ASSERT_FALSE(picture.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Written written = writePage(leaflet.page, true, c.work);
        ASSERT_EQ(written.held.size(), 1u);
        EXPECT_EQ(written.held.front()->failed(), c.failed);
        EXPECT_EQ(written.held.front()->drawing(), nullptr);
        const PdfFile file(written.bytes);
        file.expectValid();
        EXPECT_EQ(imagesOf(file).size(), 1u) << file.tool("pdfimages", "-list");
        EXPECT_EQ(jpegIn(written.bytes), picture) << "not the picture the page would have been";
    }
}

TEST(HeldPages, OnlyScannedGreyAndColourPagesAreHeld)
{
    struct Case {
        const char* name;
        PixelFormat format;
        int depth;
        ItemCut cut;
        bool held;
    };
    ItemCut item;
    item.degrees = 3;
    item.centreX = 40;
    item.centreY = 30;
    item.width = 40;
    item.height = 30;
    item.areaWidth = 80;
    const std::vector<Case> cases = {
        {"colour", PixelFormat::Rgb, 8, {}, true},
        {"grey", PixelFormat::Gray, 8, {}, true},
        {"line art, its own mask already", PixelFormat::Gray, 1, {}, false},
        {"16-bit, kept whole on purpose", PixelFormat::Rgb, 16, {}, false},
        {"an item cut out of the glass", PixelFormat::Rgb, 8, item, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageLayout layout;
        layout.format = c.format;
        layout.depth = c.depth;
        layout.pixelsPerLine = 160;
        layout.lines = 120;
        layout.bytesPerLine = int(layout.packedBytesPerLine());
        layout.resolutionDpi = 100;
        int holds = 0;
        std::string bytes;
        PdfWriter writer(
            [&bytes](const std::uint8_t* data, std::size_t size) {
                bytes.append(reinterpret_cast<const char*>(data), size);
                return true;
            },
            defaultJpegQuality, c.cut, [&holds](std::shared_ptr<HeldPage>) { ++holds; });
        const std::vector<std::uint8_t> line(layout.packedBytesPerLine(), 0x80);
        ASSERT_TRUE(writer.begin(layout));
        for (int y = 0; y < layout.lines; ++y)
            ASSERT_TRUE(writer.writeLine(line.data()));
        ASSERT_TRUE(writer.endImage());
        EXPECT_EQ(holds, c.held ? 1 : 0);
        EXPECT_TRUE(writer.endPage(nullptr));
        EXPECT_TRUE(writer.close());
    }
}

// A temporary disk that fills while a page is held: the page fails with the
// disk's error, as one written out would, and is never taken as complete.
TEST(HeldPages, WhoseFileCannotGrowFailWithTheError)
{
    ImageLayout layout;
    layout.format = PixelFormat::Rgb;
    layout.depth = 8;
    layout.pixelsPerLine = 1000;
    layout.lines = 300;
    layout.bytesPerLine = int(layout.packedBytesPerLine());
    layout.resolutionDpi = 100;
    HeldPage page(layout, defaultJpegQuality);
    ASSERT_TRUE(page.valid());
    // The process may write no file past 100 KB, of the page's 900 KB.
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 100 << 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::vector<std::uint8_t> line(layout.packedBytesPerLine(), 0x80);
    int taken = 0;
    while (taken < layout.lines && page.addLine(line.data()))
        ++taken;
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousSignal);
    EXPECT_LT(taken, layout.lines);
    EXPECT_EQ(page.errorNumber(), EFBIG);
    EXPECT_FALSE(page.complete());
    EXPECT_FALSE(page.addLine(line.data())) << "a row taken after the failure";
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt draws the made pages' words, which needs its fonts.
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
