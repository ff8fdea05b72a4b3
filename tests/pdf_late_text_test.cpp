// The text over a scanned page arriving after its image: the encoders wait
// for it, and the pages keep their order and their own words.
#include "pdf_text_fixture.h"

#include <fcntl.h>

namespace {

// While a page's text is read the next page scans: its text comes while the
// next image is being written, and the pages still keep their order and
// their own words. A page whose text never came is there without it, and a
// page cut short is left out.
TEST(PdfTextLayerTest, TextCanFollowWhileTheNextPageScans)
{
    if (!textToolsInstalled())
        GTEST_SKIP() << "qpdf and poppler-utils are needed";
    ImageLayout layout;
    layout.format = PixelFormat::Gray;
    layout.depth = 1;
    layout.pixelsPerLine = kPageWidth;
    layout.bytesPerLine = kPageWidth / 8;
    layout.lines = kPageHeight;
    layout.resolutionDpi = 300;
    std::string bytes;
    PdfWriter writer([&bytes](const std::uint8_t* data, std::size_t size) {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    });
    const std::vector<std::uint8_t> white(static_cast<std::size_t>(layout.bytesPerLine), 0);
    const auto scan = [&](int lines) {
        EXPECT_TRUE(writer.begin(layout));
        for (int y = 0; y < lines; ++y)
            EXPECT_TRUE(writer.writeLine(white.data()));
    };
    const RecognizedPage first = pageOf({lineOf({"first", "page"}, 40, 100)});
    const RecognizedPage second = pageOf({lineOf({"second", "page"}, 40, 100)});

    scan(kPageHeight);
    EXPECT_TRUE(writer.endImage());
    scan(kPageHeight / 2);
    EXPECT_TRUE(writer.endPage(&first));  // while page 2 scans
    EXPECT_FALSE(writer.begin(layout));   // page 2 is still open
    for (int y = kPageHeight / 2; y < kPageHeight; ++y)
        EXPECT_TRUE(writer.writeLine(white.data()));
    EXPECT_TRUE(writer.endImage());
    scan(kPageHeight);
    EXPECT_TRUE(writer.endImage());  // page 3's text never comes
    EXPECT_TRUE(writer.endPage(&second));
    scan(kPageHeight / 3);  // page 4 is cut short
    writer.dropPage();
    EXPECT_EQ(writer.pages(), 3);
    ASSERT_TRUE(writer.close());

    const PdfFile file(bytes);
    file.expectValid();
    EXPECT_NE(file.tool("pdfinfo").find("Pages:           3\n"), std::string::npos) << file.tool("pdfinfo");
    EXPECT_EQ(file.tool("pdftotext", "-f 1 -l 1").substr(0, 11), "first page\n");
    EXPECT_EQ(file.tool("pdftotext", "-f 2 -l 2").substr(0, 12), "second page\n");
    EXPECT_EQ(file.tool("pdftotext", "-f 3 -l 3").find("page"), std::string::npos);
}

std::string contentsOf(int fd)
{
    std::string bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

// The encoders the scan's output uses take the text after the image: a file
// of its own is complete only with it, a document gives each waiting page its
// text in turn, and a format without text takes it as done.
TEST(PdfTextLayerTest, EncodersTakeTextAfterTheImage)
{
    if (!textToolsInstalled())
        GTEST_SKIP() << "qpdf and poppler-utils are needed";
    ScratchFolder folder;
    ImageLayout layout;
    layout.format = PixelFormat::Rgb;
    layout.depth = 8;
    layout.pixelsPerLine = kPageWidth / 4;
    layout.bytesPerLine = 3 * layout.pixelsPerLine;
    layout.lines = kPageHeight / 4;
    layout.resolutionDpi = 75;
    const std::vector<std::uint8_t> line(static_cast<std::size_t>(layout.bytesPerLine), 200);
    const RecognizedPage first = pageOf({lineOf({"first", "page"}, 40, 100)});
    const RecognizedPage second = pageOf({lineOf({"second", "page"}, 40, 100)});
    const auto scan = [&](ImageEncoder& encoder) {
        for (int y = 0; y < layout.lines; ++y)
            ASSERT_TRUE(encoder.writeLine(line.data()));
        ASSERT_TRUE(encoder.finishImage());
    };
    const auto open = [&folder](const char* name) {
        return ::open((folder.path() / name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    };

    const int single = open("single.pdf");
    auto encoder = makeImageEncoder(ImageFormat::Pdf, single, layout);
    scan(*encoder);
    EXPECT_EQ(contentsOf(single).find("%%EOF"), std::string::npos) << "complete before its text";
    ASSERT_TRUE(encoder->giveText(&first));
    EXPECT_FALSE(encoder->giveText(&second)) << "a page takes its text once";
    const PdfFile singleFile(contentsOf(single));
    ::close(single);
    singleFile.expectValid();
    EXPECT_EQ(singleFile.tool("pdftotext").substr(0, 11), "first page\n");

    const int many = open("many.pdf");
    auto document = makeDocumentEncoder(ImageFormat::Pdf, many);
    scan(document->beginPage(layout));
    ImageEncoder& page2 = document->beginPage(layout);
    ASSERT_TRUE(document->pageText(&first));  // while page 2 scans
    scan(page2);
    scan(document->beginPage(layout));
    ASSERT_TRUE(document->pageText(&second));
    ASSERT_TRUE(document->finish());  // page 3 without text
    const PdfFile manyFile(contentsOf(many));
    ::close(many);
    manyFile.expectValid();
    EXPECT_NE(manyFile.tool("pdfinfo").find("Pages:           3\n"), std::string::npos);
    EXPECT_EQ(manyFile.tool("pdftotext", "-f 1 -l 1").substr(0, 11), "first page\n");
    EXPECT_EQ(manyFile.tool("pdftotext", "-f 2 -l 2").substr(0, 12), "second page\n");
    EXPECT_EQ(manyFile.tool("pdftotext", "-f 3 -l 3").find("page"), std::string::npos);

    const int tiff = open("many.tiff");
    auto tiffDocument = makeDocumentEncoder(ImageFormat::Tiff, tiff);
    scan(tiffDocument->beginPage(layout));
    EXPECT_TRUE(tiffDocument->pageText(&first, {2, 3, {255, 255, 255}}));  // kept as scanned
    EXPECT_TRUE(tiffDocument->finish());
    EXPECT_EQ(tiffDocument->pagesEnded(), 1);
    ::close(tiff);
}

}  // namespace
