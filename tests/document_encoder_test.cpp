// Documents of many pages, as other programs read them back.
#include "document_pages.h"

#include "pages/DocumentEncoder.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <QImage>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Feeds `lines` lines of page `page`; finishes it when all of them came.
bool feedPage(DocumentEncoder& document, int page, const PageKind& kind, bool heightKnown = true, int lines = -1)
{
    ImageEncoder& encoder = document.beginPage(layoutOf(kind, heightKnown));
    // A negative count stands for the whole page. With an explicit count the page is left
    // unfinished, even if the count equals its height, because the return below then skips
    // finish().
    const int count = lines < 0 ? kind.height : lines;
    for (int y = 0; y < count; ++y)
        if (!encoder.writeLine(rawLine(page, kind, y).data()))
            return false;
    return lines >= 0 || encoder.finish();
}

// A document written to a named file, for the tools that read it.
struct Written {
    fs::path file;
    bool finished = false;
};

Written writeDocument(const ScratchFolder& folder, ImageFormat format, int pages, bool lastCutShort = false,
                      bool heightKnown = true)
{
    const fs::path file = folder.path() / (std::string("doc.") + extensionFor(format));
    // The file name is the same on each call, so O_TRUNC is what lets one test write two documents
    // into one folder without remains of the first.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    auto document = makeDocumentEncoder(format, fd);
    // The kinds repeat after four pages, so page 4 is line art again, though with other pixels, as
    // the page number goes into each sample.
    for (int page = 0; page < pages; ++page)
        EXPECT_TRUE(feedPage(*document, page, kPages[page % std::size(kPages)], heightKnown)) << "page " << page;
    if (lastCutShort) {
        // Noise, far beyond any buffer: much of the page reaches the file
        // before it is cut short.
        const PageKind big {"noise", PixelFormat::Rgb, 8, 1200, 400, 300};
        // Just 300 of the 400 lines are sent and the page's own finish() is not called;
        // document->finish() comes next and has to cope with the open page. At 3603 bytes a line
        // that is over a million bytes of raw data.
        ImageEncoder& encoder = document->beginPage(layoutOf(big, heightKnown));
        std::vector<std::uint8_t> line(static_cast<std::size_t>(layoutOf(big).bytesPerLine));
        unsigned state = 12345;
        for (int y = 0; y < 300; ++y) {
            // The fixed seed gives the same noise on each run. The shift takes higher bits of the
            // state, since the lowest bits of such a generator repeat after a few steps and would
            // compress too well.
            for (auto& byte : line)
                byte = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 16);
            EXPECT_TRUE(encoder.writeLine(line.data()));
        }
    }
    Written written {file, document->finish()};
    // The check needs the descriptor still open and the document finished. After a page has been
    // taken out, the position must be at the new end, not where the removed data stopped.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(fs::file_size(file))) << "descriptor left inside the file";
    ::close(fd);
    return written;
}
void expectTiffPages(const fs::path& file, int pages)
{
    const std::string info = run("/usr/bin/tiffinfo " + file.string());
    int directories = 0;
    // Each page of a TIFF has its own directory, so counting these headings in the tool's output
    // counts the pages.
    for (std::size_t at = info.find("TIFF Directory at offset"); at != std::string::npos;
         at = info.find("TIFF Directory at offset", at + 1))
        ++directories;
    EXPECT_EQ(directories, pages) << info;

    TIFF* tiff = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    for (int page = 0; page < pages; ++page) {
        const PageKind& kind = kPages[page % std::size(kPages)];
        // TIFFOpen has already read the first directory, so moving on is needed only from the
        // second page.
        ASSERT_TRUE(page == 0 || TIFFReadDirectory(tiff)) << "no directory for page " << page;
        // libtiff writes through untyped pointers, so these variables must have exactly the types
        // it stores for each tag: 16 bits for the two counts, float for the resolution.
        std::uint16_t bits = 0, samples = 0;
        float resolution = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &resolution);
        EXPECT_EQ(bits, kind.depth) << kind.name;
        EXPECT_EQ(samples, kind.format == PixelFormat::Rgb ? 3 : 1) << kind.name;
        EXPECT_FLOAT_EQ(resolution, static_cast<float>(kind.dpi)) << kind.name;
        // libtiff's own conversion to RGBA stands for a reader of the page.
        std::uint32_t width = 0, height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        // Four bytes a pixel leave no padding between rows, so libtiff can fill the image as one
        // block. Its packed pixels have red in the lowest byte, which on a little-endian machine
        // is the byte order of Format_RGBA8888.
        QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
        // Without the orientation argument's top-left origin, libtiff would deliver the rows
        // bottom up.
        ASSERT_TRUE(TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<std::uint32_t*>(image.bits()),
                                              ORIENTATION_TOPLEFT, 0));
        expectPixels(image, page, kind);
    }
    EXPECT_FALSE(TIFFReadDirectory(tiff)) << "a directory beyond the last page";
    TIFFClose(tiff);
}

class DocumentEncoderTest : public ::testing::TestWithParam<ImageFormat> {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so a machine without the tools
        // reports skipped tests instead of failures.
        if (!toolsInstalled())
            GTEST_SKIP() << "qpdf, poppler-utils and libtiff-tools are needed";
    }

    void expectPages(const fs::path& file, int pages)
    {
        if (GetParam() == ImageFormat::Pdf)
            expectPdfPages(file, pages);
        else
            expectTiffPages(file, pages);
    }

    // Each test gets a fixture of its own, and with it a fresh folder that is removed when the
    // test ends.
    ScratchFolder folder;
};

TEST_P(DocumentEncoderTest, EveryPageKeepsItsKindSizeAndPixels)
{
    const Written written = writeDocument(folder, GetParam(), 6);
    ASSERT_TRUE(written.finished);
    expectPages(written.file, 6);
}

TEST_P(DocumentEncoderTest, OnePageIsADocumentToo)
{
    const Written written = writeDocument(folder, GetParam(), 1);
    ASSERT_TRUE(written.finished);
    expectPages(written.file, 1);
}

// PDF needs a page's height before its image data: a page whose height the
// device tells only at its end waits aside and still lands in order.
TEST_P(DocumentEncoderTest, PagesOfUnknownHeight)
{
    const Written written = writeDocument(folder, GetParam(), 3, false, false);
    ASSERT_TRUE(written.finished);
    expectPages(written.file, 3);
}

// A page cut short (a jam, a cancel) is taken out again: the file is byte
// for byte the one the finished pages alone make.
TEST_P(DocumentEncoderTest, PageCutShortLeavesNoTrace)
{
    // Both documents get the same file name, so the second needs a folder of its own or it would
    // overwrite the first.
    ScratchFolder other;
    const Written cut = writeDocument(folder, GetParam(), 2, true);
    const Written clean = writeDocument(other, GetParam(), 2);
    ASSERT_TRUE(cut.finished);
    expectPages(cut.file, 2);
    std::ifstream cutBytes(cut.file, std::ios::binary), cleanBytes(clean.file, std::ios::binary);
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(cutBytes), {}, std::istreambuf_iterator<char>(cleanBytes)))
        << "the file differs from one without the cut page";
    // The comparison above runs only over the length of the first file, so extra bytes at the end
    // of the second show up here.
    EXPECT_EQ(fs::file_size(cut.file), fs::file_size(clean.file));
}

TEST_P(DocumentEncoderTest, NoPageIsNoDocument)
{
    EXPECT_FALSE(writeDocument(folder, GetParam(), 0).finished);
    // A page that was cut short does not count either: with nothing else in the document, finish()
    // must still report failure.
    EXPECT_FALSE(writeDocument(folder, GetParam(), 0, true).finished);
}

INSTANTIATE_TEST_SUITE_P(Formats, DocumentEncoderTest, ::testing::Values(ImageFormat::Pdf, ImageFormat::Tiff),
                         [](const auto& info) { return displayNameFor(info.param); });

TEST(DocumentEncoderTest, OnlyFormatsOfManyPages)
{
    // Descriptor 1 merely fills the argument: formats that hold a single image give a null
    // pointer, which callers have to check for.
    EXPECT_EQ(makeDocumentEncoder(ImageFormat::Png, 1), nullptr);
    EXPECT_EQ(makeDocumentEncoder(ImageFormat::Jpeg, 1), nullptr);
}
}  // namespace
