#include "scan/DocumentEncoder.h"
#include "scan/OutputFile.h"
#include "scan/PageOutput.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <QImage>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <algorithm>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct PageKind {
    const char* name;
    PixelFormat format;
    int depth;
    int width;
    int height;
    double dpi;
};

// Each page of another kind, size and resolution, so that one page's
// description leaking into the next shows. Widths are no multiple of 8.
const PageKind kPages[] = {
    {"line art", PixelFormat::Gray, 1, 37, 11, 300},
    {"grey", PixelFormat::Gray, 8, 21, 9, 150},
    {"colour", PixelFormat::Rgb, 8, 13, 17, 75},
    {"grey 16", PixelFormat::Gray, 16, 5, 3, 600},
};

ImageLayout layoutOf(const PageKind& kind, bool heightKnown = true)
{
    ImageLayout layout;
    layout.format = kind.format;
    layout.depth = kind.depth;
    layout.pixelsPerLine = kind.width;
    layout.bytesPerLine = static_cast<int>(layout.packedBytesPerLine()) + 3;  // devices pad
    layout.lines = heightKnown ? kind.height : -1;
    layout.resolutionDpi = kind.dpi;
    return layout;
}

// The scanned value of a sample on a 0..255 scale; page number in it, so
// pages swapped or repeated show. Line art: 0 black, 255 white.
int sampleAt(int page, const PageKind& kind, int x, int y, int channel)
{
    if (kind.depth == 1)
        return (x * 3 + y + page) % 7 < 3 ? 0 : 255;
    return (x * 37 + y * 11 + channel * 80 + page * 50) % 256;
}

std::vector<std::uint8_t> rawLine(int page, const PageKind& kind, int y)
{
    const ImageLayout layout = layoutOf(kind);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(layout.bytesPerLine), 0xA5);
    if (kind.depth == 1) {
        std::fill(line.begin(), line.begin() + static_cast<long>(layout.packedBytesPerLine()), 0);
        for (int x = 0; x < kind.width; ++x)
            if (sampleAt(page, kind, x, y, 0) == 0)
                line[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        return line;
    }
    for (int x = 0; x < kind.width; ++x)
        for (int c = 0; c < layout.channels(); ++c) {
            const int index = x * layout.channels() + c;
            const int value = sampleAt(page, kind, x, y, c);
            if (kind.depth == 8) {
                line[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value);
            } else {
                const std::uint16_t wide = static_cast<std::uint16_t>(value * 257);
                std::memcpy(&line[static_cast<std::size_t>(2 * index)], &wide, 2);
            }
        }
    return line;
}

// Feeds `lines` lines of page `page`; finishes it when all of them came.
bool feedPage(DocumentEncoder& document, int page, const PageKind& kind, bool heightKnown = true, int lines = -1)
{
    ImageEncoder& encoder = document.beginPage(layoutOf(kind, heightKnown));
    const int count = lines < 0 ? kind.height : lines;
    for (int y = 0; y < count; ++y)
        if (!encoder.writeLine(rawLine(page, kind, y).data()))
            return false;
    return lines >= 0 || encoder.finish();
}

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = ::testing::TempDir() + "documents-XXXXXX";
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(path_))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    fs::path path_;
};

// A document written to a named file, for the tools that read it.
struct Written {
    fs::path file;
    bool finished = false;
};

Written writeDocument(const ScratchFolder& folder, ImageFormat format, int pages, bool lastCutShort = false,
                      bool heightKnown = true)
{
    const fs::path file = folder.path() / (std::string("doc.") + extensionFor(format));
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    auto document = makeDocumentEncoder(format, fd);
    for (int page = 0; page < pages; ++page)
        EXPECT_TRUE(feedPage(*document, page, kPages[page % std::size(kPages)], heightKnown)) << "page " << page;
    if (lastCutShort) {
        // Noise, far beyond any buffer: much of the page reaches the file
        // before it is cut short.
        const PageKind big {"noise", PixelFormat::Rgb, 8, 1200, 400, 300};
        ImageEncoder& encoder = document->beginPage(layoutOf(big, heightKnown));
        std::vector<std::uint8_t> line(static_cast<std::size_t>(layoutOf(big).bytesPerLine));
        unsigned state = 12345;
        for (int y = 0; y < 300; ++y) {
            for (auto& byte : line)
                byte = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 16);
            EXPECT_TRUE(encoder.writeLine(line.data()));
        }
    }
    Written written {file, document->finish()};
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(fs::file_size(file))) << "descriptor left inside the file";
    ::close(fd);
    return written;
}

std::string run(const std::string& command, int* status = nullptr)
{
    std::string output;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, got);
        const int result = ::pclose(pipe);
        if (status)
            *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    }
    return output;
}

bool toolsInstalled()
{
    for (const char* tool : {"/usr/bin/qpdf", "/usr/bin/pdfinfo", "/usr/bin/pdfimages", "/usr/bin/tiffinfo"})
        if (::access(tool, X_OK) != 0)
            return false;
    return true;
}

// The pixels of a decoded page against the scanned ones; lossless, so exact.
void expectPixels(const QImage& image, int page, const PageKind& kind)
{
    ASSERT_EQ(image.width(), kind.width) << kind.name;
    ASSERT_EQ(image.height(), kind.height) << kind.name;
    int mismatches = 0;
    for (int y = 0; y < kind.height; ++y)
        for (int x = 0; x < kind.width; ++x)
            for (int c = 0; c < (kind.format == PixelFormat::Rgb ? 3 : 1); ++c) {
                const QColor colour = image.pixelColor(x, y);
                const int actual = c == 0 ? colour.red() : c == 1 ? colour.green() : colour.blue();
                const int expected = sampleAt(page, kind, x, y, c);
                if (actual != expected && mismatches++ < 3)
                    ADD_FAILURE() << kind.name << " page " << page << " pixel " << x << "," << y << " channel " << c
                                  << ": " << actual << " instead of " << expected;
            }
}

// Every page's image as another program takes it out of the file, exactly.
void expectPdfPages(const fs::path& file, int pages)
{
    int status = 0;
    const std::string check = run("/usr/bin/qpdf --check " + file.string(), &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    const std::string info = run("/usr/bin/pdfinfo -f 1 -l " + std::to_string(pages) + " " + file.string());
    EXPECT_NE(info.find("Pages:           " + std::to_string(pages) + "\n"), std::string::npos) << info;
    const fs::path stem = file.parent_path() / "image";
    run("/usr/bin/pdfimages -png " + file.string() + " " + stem.string());
    for (int page = 0; page < pages; ++page) {
        const PageKind& kind = kPages[page % std::size(kPages)];
        // Each page is as large as its pixels at its own resolution.
        char size[128];
        std::snprintf(size, sizeof size, R"(Page\s+%d size:\s+%g x %g pts)", page + 1, kind.width * 72 / kind.dpi,
                      kind.height * 72 / kind.dpi);
        EXPECT_TRUE(std::regex_search(info, std::regex(size))) << "no " << size << " in\n" << info;
        char name[32];
        std::snprintf(name, sizeof name, "-%03d.png", page);
        const QImage image(QString::fromStdString(stem.string() + name));
        ASSERT_FALSE(image.isNull()) << "page " << page << " has no image";
        expectPixels(image, page, kind);
    }
}

void expectTiffPages(const fs::path& file, int pages)
{
    const std::string info = run("/usr/bin/tiffinfo " + file.string());
    int directories = 0;
    for (std::size_t at = info.find("TIFF Directory at offset"); at != std::string::npos;
         at = info.find("TIFF Directory at offset", at + 1))
        ++directories;
    EXPECT_EQ(directories, pages) << info;

    TIFF* tiff = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    for (int page = 0; page < pages; ++page) {
        const PageKind& kind = kPages[page % std::size(kPages)];
        ASSERT_TRUE(page == 0 || TIFFReadDirectory(tiff)) << "no directory for page " << page;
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
        QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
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
    ScratchFolder other;
    const Written cut = writeDocument(folder, GetParam(), 2, true);
    const Written clean = writeDocument(other, GetParam(), 2);
    ASSERT_TRUE(cut.finished);
    expectPages(cut.file, 2);
    std::ifstream cutBytes(cut.file, std::ios::binary), cleanBytes(clean.file, std::ios::binary);
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(cutBytes), {}, std::istreambuf_iterator<char>(cleanBytes)))
        << "the file differs from one without the cut page";
    EXPECT_EQ(fs::file_size(cut.file), fs::file_size(clean.file));
}

TEST_P(DocumentEncoderTest, NoPageIsNoDocument)
{
    EXPECT_FALSE(writeDocument(folder, GetParam(), 0).finished);
    EXPECT_FALSE(writeDocument(folder, GetParam(), 0, true).finished);
}

INSTANTIATE_TEST_SUITE_P(Formats, DocumentEncoderTest, ::testing::Values(ImageFormat::Pdf, ImageFormat::Tiff),
                         [](const auto& info) { return displayNameFor(info.param); });

TEST(DocumentEncoderTest, OnlyFormatsOfManyPages)
{
    EXPECT_EQ(makeDocumentEncoder(ImageFormat::Png, 1), nullptr);
    EXPECT_EQ(makeDocumentEncoder(ImageFormat::Jpeg, 1), nullptr);
}

// The output of a press of Scan: what appears in the folder, and when.
ScanRequest requestFor(const ScratchFolder& folder, ImageFormat format, bool batch = true, bool oneFile = true)
{
    ScanRequest request;
    request.folder = folder.path();
    request.format = format;
    request.batch = batch;
    request.oneFile = oneFile;
    return request;
}

// One whole page through the output; the file it published, if any.
fs::path scanPage(PageOutput& output, int page, const PageKind& kind)
{
    EXPECT_TRUE(output.preparePage());
    ImageEncoder& encoder = output.beginPage(layoutOf(kind));
    for (int y = 0; y < kind.height; ++y)
        EXPECT_TRUE(encoder.writeLine(rawLine(page, kind, y).data()));
    EXPECT_TRUE(encoder.finish());
    fs::path published;
    EXPECT_TRUE(output.endPage(published));
    return published;
}

TEST(PageOutputTest, OneFileAppearsOnlyWhenTheRunEnds)
{
    ScratchFolder folder;
    const ScanRequest request = requestFor(folder, ImageFormat::Pdf);
    const auto output = makePageOutput(request);
    for (int page = 0; page < 3; ++page) {
        EXPECT_TRUE(scanPage(*output, page, kPages[page]).empty()) << "a page reported before the run ended";
        EXPECT_EQ(folder.names().size(), 0u) << "something showed before the document was complete";
    }
    fs::path published;
    ASSERT_TRUE(output->endRun(published));
    EXPECT_EQ(published, folder.path() / "scan.pdf");
    EXPECT_EQ(folder.names(), std::vector<std::string> {"scan.pdf"});
    if (toolsInstalled())
        expectPdfPages(published, 3);
}

TEST(PageOutputTest, WhatDecidesBetweenOneFileAndFilesPerPage)
{
    struct Case {
        ImageFormat format;
        bool batch;
        bool asked;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {ImageFormat::Pdf, true, true, {"scan.pdf"}},
        {ImageFormat::Tiff, true, true, {"scan.tiff"}},
        {ImageFormat::Pdf, true, false, {"scan-2.pdf", "scan.pdf"}},
        {ImageFormat::Png, true, true, {"scan-2.png", "scan.png"}},  // PNG holds one page
        {ImageFormat::Pdf, false, true, {"scan-2.pdf", "scan.pdf"}},  // no feeder: pages of their own
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        const ScanRequest request = requestFor(folder, c.format, c.batch, c.asked);
        const auto output = makePageOutput(request);
        for (int page = 0; page < 2; ++page)
            scanPage(*output, page, kPages[1]);
        fs::path published;
        ASSERT_TRUE(output->endRun(published));
        EXPECT_EQ(folder.names(), c.files) << displayNameFor(c.format) << " batch " << c.batch << " asked " << c.asked;
    }
}

TEST(PageOutputTest, ARunWithoutAFinishedPageLeavesNothing)
{
    ScratchFolder folder;
    const ScanRequest request = requestFor(folder, ImageFormat::Tiff);
    const auto output = makePageOutput(request);
    ASSERT_TRUE(output->preparePage());
    ImageEncoder& encoder = output->beginPage(layoutOf(kPages[2]));
    ASSERT_TRUE(encoder.writeLine(rawLine(0, kPages[2], 0).data()));
    fs::path published;
    EXPECT_TRUE(output->endRun(published));
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(folder.names().size(), 0u);
}

TEST(PageOutputTest, AMissingFolderShowsBeforeTheFirstPage)
{
    ScanRequest request;
    request.folder = "/nonexistent/korvi";
    request.format = ImageFormat::Pdf;
    request.batch = true;
    request.oneFile = true;
    const auto output = makePageOutput(request);
    EXPECT_FALSE(output->preparePage());
    EXPECT_EQ(output->errorNumber(), ENOENT);
}

}  // namespace
