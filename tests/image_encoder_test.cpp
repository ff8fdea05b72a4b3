#include "scan/ImageEncoder.h"
#include "scan/FormatChoice.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 37;  // not a multiple of 8: line art ends in a partial byte
constexpr int kHeight = 11;
constexpr int kPadding = 5;
constexpr double kDpi = 300;
constexpr int kDotsPerMeterAt300Dpi = 11811;

// Smooth in the high byte (so JPEG keeps it), busy in the low byte (so a
// 16-bit byte-order mistake shows).
std::uint16_t sampleAt(int x, int y, int channel, int width, int height)
{
    return static_cast<std::uint16_t>(x * 40000 / width + y * 20000 / height + channel * 2000 + (x * 7 + y * 13) % 256);
}

// Irregular, so inverted or mirrored bits within a byte show.
bool blackAt(int x, int y)
{
    return (x * 3 + y) % 7 < 3;
}

ImageLayout layoutFor(PixelFormat format, int depth, int width, int lines)
{
    ImageLayout layout;
    layout.format = format;
    layout.depth = depth;
    layout.pixelsPerLine = width;
    layout.bytesPerLine = (width * layout.channels() * depth + 7) / 8 + kPadding;
    layout.lines = lines;
    layout.resolutionDpi = kDpi;
    return layout;
}

// A raw scanner line; the unused bits and padding bytes are set so that
// reading them would show.
std::vector<std::uint8_t> rawLine(const ImageLayout& layout, int y, int height)
{
    std::vector<std::uint8_t> line(static_cast<std::size_t>(layout.bytesPerLine), 0xA5);
    const int samples = layout.pixelsPerLine * layout.channels();
    if (layout.depth == 1) {
        std::fill(line.begin(), line.begin() + (samples + 7) / 8, 0xFF);
        for (int x = 0; x < samples; ++x)
            if (!blackAt(x, y))
                line[x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
        return line;
    }
    for (int x = 0; x < layout.pixelsPerLine; ++x)
        for (int c = 0; c < layout.channels(); ++c) {
            const std::uint16_t sample = sampleAt(x, y, c, layout.pixelsPerLine, height);
            const int index = x * layout.channels() + c;
            if (layout.depth == 8) {
                line[index] = static_cast<std::uint8_t>(sample >> 8);
            } else {
                std::memcpy(&line[2 * index], &sample, sizeof sample);
            }
        }
    return line;
}

// The value a lossless file must hold, on a 16-bit scale.
int expectedSample16(const ImageLayout& layout, int x, int y, int channel, int height)
{
    if (layout.depth == 1)
        return blackAt(x, y) ? 0 : 0xFFFF;
    const std::uint16_t sample = sampleAt(x, y, channel, layout.pixelsPerLine, height);
    return layout.depth == 16 ? sample : (sample >> 8) * 257;
}

int channelOf(const QRgba64& color, int channel)
{
    return channel == 0 ? color.red() : channel == 1 ? color.green() : color.blue();
}

class ScratchFile {
public:
    ScratchFile()
    {
        std::string pattern = ::testing::TempDir() + "encoded-XXXXXX";
        fd_ = ::mkstemp(pattern.data());
        ::unlink(pattern.c_str());
    }
    ~ScratchFile() { ::close(fd_); }
    int fd() const { return fd_; }

    QByteArray bytes() const
    {
        struct stat info {};
        ::fstat(fd_, &info);
        QByteArray data(static_cast<qsizetype>(info.st_size), '\0');
        const ssize_t read = ::pread(fd_, data.data(), static_cast<std::size_t>(data.size()), 0);
        data.resize(read < 0 ? 0 : static_cast<qsizetype>(read));
        return data;
    }

private:
    int fd_ = -1;
};

struct Encoded {
    bool ok = false;
    int error = 0;
    int linesWritten = 0;
};

// Feeds `lineCount` lines of the test pattern (for a page `height` tall) and
// finishes; stops at the first failure like a caller would.
Encoded encode(ImageFormat format, int fd, const ImageLayout& layout, int lineCount, int height, int quality = 95)
{
    auto encoder = makeImageEncoder(format, fd, layout, quality);
    bool ok = true;
    for (int y = 0; y < lineCount && ok; ++y)
        ok = encoder->writeLine(rawLine(layout, y, height).data());
    ok = ok && encoder->finish();
    return {ok, encoder->errorNumber(), encoder->linesWritten()};
}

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
    EXPECT_EQ(allImageFormats(),
              (std::vector<ImageFormat> {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Tiff, ImageFormat::Pdf}));
}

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

// A decoded page with every sample on a 16-bit scale; line art black is 0.
struct DecodedPage {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<int> samples;

    void resize(int w, int h, int c)
    {
        width = w;
        height = h;
        channels = c;
        samples.assign(static_cast<std::size_t>(w) * h * c, -1);
    }
    int& at(int x, int y, int c) { return samples[(static_cast<std::size_t>(y) * width + x) * channels + c]; }
    int at(int x, int y, int c) const { return samples[(static_cast<std::size_t>(y) * width + x) * channels + c]; }
};

int bitAt(const std::uint8_t* row, int index)
{
    return (row[index / 8] >> (7 - index % 8)) & 1;
}

DecodedPage decodeWithQt(ImageFormat format, const QByteArray& bytes, const ImageLayout& layout)
{
    if (format == ImageFormat::Png && bytes.size() > 26) {
        EXPECT_EQ(static_cast<int>(bytes[24]), layout.depth) << "PNG bit depth";
        EXPECT_EQ(static_cast<int>(bytes[25]), layout.format == PixelFormat::Rgb ? 2 : 0) << "PNG colour type";
    }
    QImage image;
    if (!image.loadFromData(bytes, format == ImageFormat::Png ? "PNG" : "JPEG")) {
        ADD_FAILURE() << "Qt cannot read the file";
        return {};
    }
    EXPECT_EQ(image.dotsPerMeterX(), kDotsPerMeterAt300Dpi);
    EXPECT_EQ(image.allGray(), layout.format == PixelFormat::Gray);
    DecodedPage page;
    page.resize(image.width(), image.height(), layout.channels());
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            for (int c = 0; c < page.channels; ++c)
                page.at(x, y, c) = channelOf(image.pixelColor(x, y).rgba64(), c);
    return page;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

DecodedPage decodeTiff(int fd, const ImageLayout& layout)
{
    const int reading = ::dup(fd);
    ::lseek(reading, 0, SEEK_SET);
    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFFdOpen(reading, "scan", "r"));
    if (!tiff) {
        ADD_FAILURE() << "libtiff cannot read the file";
        return {};
    }
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samplesPerPixel = 0, photometric = 0, compression = 0, unit = 0;
    float xResolution = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &xResolution);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    EXPECT_EQ(bits, layout.depth);
    EXPECT_EQ(samplesPerPixel, layout.channels());
    EXPECT_FLOAT_EQ(xResolution, static_cast<float>(kDpi));
    EXPECT_EQ(unit, RESUNIT_INCH);
    if (layout.depth == 1) {
        EXPECT_EQ(compression, COMPRESSION_CCITTFAX4) << "documents expect Group 4 line art";
    }
    const int expectedPhotometric = layout.depth == 1                ? PHOTOMETRIC_MINISWHITE
        : layout.format == PixelFormat::Rgb ? PHOTOMETRIC_RGB
                                            : PHOTOMETRIC_MINISBLACK;
    EXPECT_EQ(photometric, expectedPhotometric);
    if (bits != layout.depth || samplesPerPixel != layout.channels())
        return {};

    DecodedPage page;
    page.resize(static_cast<int>(width), static_cast<int>(height), samplesPerPixel);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff.get())));
    for (int y = 0; y < page.height; ++y) {
        if (TIFFReadScanline(tiff.get(), row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
            ADD_FAILURE() << "row " << y << " unreadable";
            return {};
        }
        for (int i = 0; i < page.width * page.channels; ++i) {
            int value = 0;
            if (bits == 1) {
                const bool black = bitAt(row.data(), i) == (photometric == PHOTOMETRIC_MINISWHITE ? 1 : 0);
                value = black ? 0 : 0xFFFF;
            } else if (bits == 8) {
                value = row[i] * 257;
            } else {
                std::uint16_t sample;
                std::memcpy(&sample, &row[2 * i], sizeof sample);
                value = sample;
            }
            page.samples[static_cast<std::size_t>(y) * page.width * page.channels + i] = value;
        }
    }
    return page;
}

// Reads a PDF the way a viewer does: from the cross-reference table at the
// end, through the catalog and page tree, to the page's image.
class PdfReader {
public:
    explicit PdfReader(const QByteArray& bytes) : text_(bytes.constData(), static_cast<std::size_t>(bytes.size())) {}

    // Checks the file's skeleton; false (with failures added) if it is unusable.
    bool readCrossReferences()
    {
        EXPECT_EQ(text_.rfind("%PDF-1.", 0), 0u) << "header";
        const std::size_t startxref = text_.rfind("startxref");
        const std::regex tail(R"(startxref\r?\n(\d+)\r?\n%%EOF\r?\n?)");
        std::smatch match;
        const std::string ending = startxref == std::string::npos ? std::string() : text_.substr(startxref);
        if (!std::regex_match(ending, match, tail)) {
            ADD_FAILURE() << "no startxref at the end";
            return false;
        }
        std::size_t position = std::stoull(match[1]);
        if (text_.compare(position, 5, "xref\n") != 0) {
            ADD_FAILURE() << "startxref does not point at the table";
            return false;
        }
        position += 5;
        const std::size_t lineEnd = text_.find('\n', position);
        int first = -1, count = 0;
        if (std::sscanf(text_.substr(position, lineEnd - position).c_str(), "%d %d", &first, &count) != 2
            || first != 0) {
            ADD_FAILURE() << "xref subsection header";
            return false;
        }
        position = lineEnd + 1;
        const std::regex entry(R"((\d{10}) (\d{5}) ([nf])( \n|\r\n))");
        for (int object = 0; object < count; ++object, position += 20) {
            const std::string line = text_.substr(position, 20);
            if (!std::regex_match(line, match, entry)) {
                ADD_FAILURE() << "xref entry " << object << " is not 20 bytes of the right form: " << line;
                return false;
            }
            if (object == 0) {
                EXPECT_EQ(line.substr(0, 18), "0000000000 65535 f");
                continue;
            }
            const std::size_t offset = std::stoull(match[1]);
            const std::string header = std::to_string(object) + " 0 obj";
            EXPECT_EQ(text_.compare(offset, header.size(), header), 0) << "object " << object << " not at its offset";
            offsets_[object] = offset;
        }
        const std::size_t trailerEnd = text_.find("startxref", position);
        const std::string trailer = text_.substr(position, trailerEnd - position);
        EXPECT_EQ(trailer.rfind("trailer", 0), 0u);
        EXPECT_EQ(integerAfter(trailer, "/Size"), count) << "trailer /Size";
        root_ = referenceAfter(trailer, "/Root");
        return true;
    }

    // The object's text up to "stream" or "endobj", whichever comes first.
    std::string dictionary(int object) const
    {
        const auto found = offsets_.find(object);
        if (found == offsets_.end())
            return {};
        const std::size_t end = std::min(text_.find("stream", found->second), text_.find("endobj", found->second));
        return text_.substr(found->second, end - found->second);
    }

    std::string streamData(int object) const
    {
        const std::string dict = dictionary(object);
        const std::size_t keyword = offsets_.at(object) + dict.size();
        if (text_.compare(keyword, 6, "stream") != 0)
            return {};
        std::size_t start = keyword + 6;
        start += text_.compare(start, 2, "\r\n") == 0 ? 2 : 1;
        int length = integerAfter(dict, "/Length");
        if (const int lengthObject = referenceAfter(dict, "/Length"); lengthObject > 0) {
            const std::string value = dictionary(lengthObject);
            length = std::stoi(value.substr(value.find("obj") + 3));
        }
        EXPECT_EQ(text_.substr(start + static_cast<std::size_t>(length), 10).find("endstream"), 1u)
            << "stream /Length is off";
        return text_.substr(start, static_cast<std::size_t>(length));
    }

    int root() const { return root_; }

    static int integerAfter(const std::string& text, const std::string& key)
    {
        std::smatch match;
        return std::regex_search(text, match, std::regex(key + R"(\s+(\d+)(?!\d)(?!\s+\d+\s+R))")) ? std::stoi(match[1]) : -1;
    }

    static int referenceAfter(const std::string& text, const std::string& key)
    {
        std::smatch match;
        return std::regex_search(text, match, std::regex(key + R"(\s+(\d+)\s+0\s+R)")) ? std::stoi(match[1]) : -1;
    }

private:
    std::string text_;
    std::map<int, std::size_t> offsets_;
    int root_ = -1;
};

std::optional<std::vector<std::uint8_t>> inflated(const std::string& data)
{
    z_stream zlib {};
    if (inflateInit(&zlib) != Z_OK)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    std::uint8_t chunk[16384];
    zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zlib.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    while (status == Z_OK) {
        zlib.next_out = chunk;
        zlib.avail_out = sizeof chunk;
        status = inflate(&zlib, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - zlib.avail_out));
    }
    inflateEnd(&zlib);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

struct PdfPage {
    double mediaWidth = 0;
    double mediaHeight = 0;
    DecodedPage image;
};

PdfPage readPdf(const QByteArray& bytes, const ImageLayout& layout)
{
    PdfReader pdf(bytes);
    if (!pdf.readCrossReferences())
        return {};
    const int pages = PdfReader::referenceAfter(pdf.dictionary(pdf.root()), "/Pages");
    std::smatch match;
    const std::string pagesDict = pdf.dictionary(pages);
    EXPECT_EQ(PdfReader::integerAfter(pagesDict, "/Count"), 1);
    if (!std::regex_search(pagesDict, match, std::regex(R"(/Kids\s*\[\s*(\d+)\s+0\s+R\s*\])"))) {
        ADD_FAILURE() << "no page in " << pagesDict;
        return {};
    }
    const std::string page = pdf.dictionary(std::stoi(match[1]));
    PdfPage result;
    if (std::regex_search(page, match, std::regex(R"(/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\])"))) {
        result.mediaWidth = std::stod(match[1]);
        result.mediaHeight = std::stod(match[2]);
    }
    if (!std::regex_search(page, match, std::regex(R"(/XObject\s*<<\s*/(\w+)\s+(\d+)\s+0\s+R)"))) {
        ADD_FAILURE() << "no image on " << page;
        return {};
    }
    const std::string imageName = match[1];
    const int imageObject = std::stoi(match[2]);

    const std::string drawing = pdf.streamData(PdfReader::referenceAfter(page, "/Contents"));
    const std::regex fullPage(R"(([\d.]+)\s+0\s+0\s+([\d.]+)\s+0\s+0\s+cm\s*/)" + imageName + R"(\s+Do)");
    if (std::regex_search(drawing, match, fullPage)) {
        EXPECT_DOUBLE_EQ(std::stod(match[1]), result.mediaWidth);
        EXPECT_DOUBLE_EQ(std::stod(match[2]), result.mediaHeight);
    } else {
        ADD_FAILURE() << "the page does not draw its image full size: " << drawing;
    }

    const std::string image = pdf.dictionary(imageObject);
    EXPECT_NE(image.find("/Subtype /Image"), std::string::npos);
    EXPECT_NE(image.find("/Filter /FlateDecode"), std::string::npos);
    EXPECT_NE(image.find(layout.format == PixelFormat::Rgb ? "/DeviceRGB" : "/DeviceGray"), std::string::npos);
    const int width = PdfReader::integerAfter(image, "/Width");
    const int height = PdfReader::integerAfter(image, "/Height");
    const int bits = PdfReader::integerAfter(image, "/BitsPerComponent");
    EXPECT_EQ(bits, layout.depth);
    const bool setBitIsBlack = std::regex_search(image, std::regex(R"(/Decode\s*\[\s*1\s+0\s*\])"));
    const std::optional<std::vector<std::uint8_t>> samples = inflated(pdf.streamData(imageObject));
    if (!samples || bits != layout.depth || width <= 0 || height <= 0) {
        ADD_FAILURE() << "image stream does not inflate";
        return result;
    }
    const int channels = layout.channels();
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * channels * bits + 7) / 8;
    if (samples->size() != rowBytes * static_cast<std::size_t>(height)) {
        ADD_FAILURE() << "image data is " << samples->size() << " bytes, not " << rowBytes * height;
        return result;
    }
    result.image.resize(width, height, channels);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = samples->data() + rowBytes * static_cast<std::size_t>(y);
        for (int i = 0; i < width * channels; ++i) {
            int value = 0;
            if (bits == 1)
                value = (bitAt(row, i) == 1) == setBitIsBlack ? 0 : 0xFFFF;
            else if (bits == 8)
                value = row[i] * 257;
            else
                value = row[2 * i] << 8 | row[2 * i + 1];  // PDF samples are big-endian
            result.image.samples[static_cast<std::size_t>(y) * width * channels + i] = value;
        }
    }
    return result;
}

DecodedPage decodePage(ImageFormat format, const ScratchFile& file, const ImageLayout& layout)
{
    switch (format) {
    case ImageFormat::Tiff:
        return decodeTiff(file.fd(), layout);
    case ImageFormat::Pdf: {
        const PdfPage page = readPdf(file.bytes(), layout);
        EXPECT_NEAR(page.mediaWidth, page.image.width * 72 / kDpi, 0.001) << "page width in points";
        EXPECT_NEAR(page.mediaHeight, page.image.height * 72 / kDpi, 0.001) << "page height in points";
        return page.image;
    }
    default:
        return decodeWithQt(format, file.bytes(), layout);
    }
}

off_t sizeOf(int fd)
{
    struct stat info {};
    ::fstat(fd, &info);
    return info.st_size;
}

struct PageCase {
    ImageFormat format;
    PixelFormat pixels;
    int depth;
};

using PageParam = std::tuple<PageCase, bool>;  // the case, and whether the height is known up front

class PageEncodingTest : public ::testing::TestWithParam<PageParam> {};

TEST_P(PageEncodingTest, DecodesToTheScannedPixels)
{
    const auto& [page, heightKnown] = GetParam();
    const ImageLayout layout = layoutFor(page.pixels, page.depth, kWidth, heightKnown ? kHeight : -1);
    ScratchFile file;

    const Encoded result = encode(page.format, file.fd(), layout, kHeight, kHeight);

    ASSERT_TRUE(result.ok) << "error " << result.error;
    EXPECT_EQ(result.linesWritten, kHeight);
    EXPECT_NE(::fcntl(file.fd(), F_GETFD), -1) << "the encoder closed the caller's descriptor";
    EXPECT_EQ(::lseek(file.fd(), 0, SEEK_CUR), sizeOf(file.fd())) << "the descriptor is left inside the file";

    const DecodedPage decoded = decodePage(page.format, file, layout);
    ASSERT_EQ(decoded.width, kWidth);
    ASSERT_EQ(decoded.height, kHeight);

    // Lossless files hold the exact samples; JPEG keeps the high byte, give or take.
    const bool lossless = page.format != ImageFormat::Jpeg;
    const int tolerance = lossless ? 0 : 10 * 257;
    int mismatches = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < layout.channels(); ++c) {
                const int expected = expectedSample16(layout, x, y, c, kHeight);
                const int actual = decoded.at(x, y, c);
                const int expectedHere = lossless ? expected : (expected >> 8) * 257;
                if (std::abs(actual - expectedHere) > tolerance && mismatches++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << actual << " instead of "
                                  << expectedHere;
            }
    EXPECT_EQ(mismatches, 0);
}

std::string pageName(const ::testing::TestParamInfo<PageParam>& info)
{
    const auto& [page, heightKnown] = info.param;
    return displayNameFor(page.format) + (page.pixels == PixelFormat::Rgb ? "Rgb" : "Gray")
        + std::to_string(page.depth) + (heightKnown ? "KnownHeight" : "UnknownHeight");
}

std::vector<PageCase> everyFormatAndLayout()
{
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
        if (y == kLargeHeight / 2) {
            // TIFF needs no height up front; the others hold an open-ended page back.
            const bool streams = heightKnown || format == ImageFormat::Tiff;
            if (streams)
                EXPECT_GT(sizeOf(file.fd()), 256 * 1024) << "half the page should be in the file already";
            else
                EXPECT_EQ(sizeOf(file.fd()), 0);
        }
    }
    ASSERT_TRUE(encoder->finish()) << "error " << encoder->errorNumber();

    EXPECT_GT(file.bytes().size(), 512 * 1024);
    const DecodedPage decoded = decodePage(format, file, layout);
    ASSERT_EQ(decoded.width, kLargeWidth);
    ASSERT_EQ(decoded.height, kLargeHeight);
    const int tolerance = format == ImageFormat::Jpeg ? 6 * 257 : 0;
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
                             return displayNameFor(std::get<0>(info.param))
                                 + (std::get<1>(info.param) ? "KnownHeight" : "UnknownHeight");
                         });

// Group 4 codes each row against the one above; a page of many strips,
// whose height may only be known at the end, must still decode row for row.
TEST(TiffEncoderTest, LineArtOfManyStripsDecodes)
{
    constexpr int kLineArtWidth = 2400;
    constexpr int kLineArtHeight = 700;
    for (const bool heightKnown : {true, false}) {
        const ImageLayout layout = layoutFor(PixelFormat::Gray, 1, kLineArtWidth, heightKnown ? kLineArtHeight : -1);
        ScratchFile file;
        ASSERT_TRUE(encode(ImageFormat::Tiff, file.fd(), layout, kLineArtHeight, kLineArtHeight).ok);

        const DecodedPage decoded = decodeTiff(file.fd(), layout);
        ASSERT_EQ(decoded.width, kLineArtWidth);
        ASSERT_EQ(decoded.height, kLineArtHeight);
        int mismatches = 0;
        for (int y = 0; y < kLineArtHeight; ++y)
            for (int x = 0; x < kLineArtWidth; ++x)
                if (decoded.at(x, y, 0) != expectedSample16(layout, x, y, 0, kLineArtHeight))
                    ++mismatches;
        EXPECT_EQ(mismatches, 0) << (heightKnown ? "known height" : "unknown height");
    }
}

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

TEST(ImageEncoderTest, OnlyTiffNeedsASeekableFile)
{
    for (const ImageFormat format : allImageFormats()) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        // The page is far smaller than the pipe's buffer: nothing blocks.
        const Encoded result = encode(format, pipeEnds[1], layoutFor(PixelFormat::Gray, 8, kWidth, kHeight), kHeight,
                                      kHeight);
        ::close(pipeEnds[1]);
        std::vector<char> piped(1 << 16);
        const ssize_t got = ::read(pipeEnds[0], piped.data(), piped.size());
        ::close(pipeEnds[0]);
        if (format == ImageFormat::Tiff) {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.error, ESPIPE);
        } else {
            EXPECT_TRUE(result.ok) << displayNameFor(format) << " error " << result.error;
            EXPECT_GT(got, 100) << displayNameFor(format);
        }
    }
}

TEST(JpegEncoderTest, ForcedLineArtBecomesBlackAndWhite)
{
    // Blocks aligned to JPEG's 8x8 grid, so the check is about levels, not ringing.
    constexpr int kSide = 32;
    ImageLayout layout = layoutFor(PixelFormat::Gray, 1, kSide, kSide);
    ScratchFile file;
    auto encoder = makeImageEncoder(ImageFormat::Jpeg, file.fd(), layout, 95);
    for (int y = 0; y < kSide; ++y) {
        std::vector<std::uint8_t> line(static_cast<std::size_t>(layout.bytesPerLine), 0);
        for (int x = 0; x < kSide; ++x)
            if ((x / 8 + y / 8) % 2 == 0)
                line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        ASSERT_TRUE(encoder->writeLine(line.data()));
    }
    ASSERT_TRUE(encoder->finish());

    QImage image;
    ASSERT_TRUE(image.loadFromData(file.bytes(), "JPEG"));
    ASSERT_EQ(image.size(), QSize(kSide, kSide));
    for (int y = 0; y < kSide; y += 3)
        for (int x = 0; x < kSide; x += 3) {
            const bool black = (x / 8 + y / 8) % 2 == 0;
            EXPECT_NEAR(qGray(image.pixel(x, y)), black ? 0 : 255, 8) << x << "," << y;
        }
}

TEST(JpegEncoderTest, QualityIsApplied)
{
    ImageLayout layout = layoutFor(PixelFormat::Rgb, 8, 200, 100);
    ScratchFile rough;
    ScratchFile fine;
    ASSERT_TRUE(encode(ImageFormat::Jpeg, rough.fd(), layout, 100, 100, 20).ok);
    ASSERT_TRUE(encode(ImageFormat::Jpeg, fine.fd(), layout, 100, 100, 98).ok);
    EXPECT_LT(rough.bytes().size() * 2, fine.bytes().size());
}

struct IncompleteCase {
    ImageFormat format;
    int declaredLines;
    int linesSent;
};

TEST(ImageEncoderTest, PageCutShortIsNoImage)
{
    const IncompleteCase cases[] = {
        {ImageFormat::Png, kHeight, 5},
        {ImageFormat::Jpeg, kHeight, 5},
        {ImageFormat::Png, kHeight, 0},
        {ImageFormat::Png, -1, 0},
        {ImageFormat::Jpeg, -1, 0},
        {ImageFormat::Tiff, kHeight, 5},
        {ImageFormat::Tiff, -1, 0},
        {ImageFormat::Pdf, kHeight, 5},
        {ImageFormat::Pdf, -1, 0},
    };
    for (const IncompleteCase& c : cases) {
        ScratchFile file;
        const ImageLayout layout = layoutFor(PixelFormat::Gray, 8, kWidth, c.declaredLines);
        const Encoded result = encode(c.format, file.fd(), layout, c.linesSent, kHeight);
        EXPECT_FALSE(result.ok) << displayNameFor(c.format) << " " << c.declaredLines << "/" << c.linesSent;
        EXPECT_EQ(result.error, EIO) << displayNameFor(c.format) << " " << c.declaredLines << "/" << c.linesSent;
    }
}

TEST(ImageEncoderTest, LinesBeyondThePageAreRefused)
{
    for (const ImageFormat format : allImageFormats()) {
        ScratchFile file;
        const ImageLayout layout = layoutFor(PixelFormat::Gray, 8, kWidth, 3);
        auto encoder = makeImageEncoder(format, file.fd(), layout);
        for (int y = 0; y < 3; ++y)
            ASSERT_TRUE(encoder->writeLine(rawLine(layout, y, 3).data()));
        EXPECT_FALSE(encoder->writeLine(rawLine(layout, 0, 3).data()));
        EXPECT_EQ(encoder->errorNumber(), EOVERFLOW);
        EXPECT_FALSE(encoder->finish());
        EXPECT_EQ(encoder->linesWritten(), 3);
    }
}

TEST(ImageEncoderTest, UnusableLayoutIsRefused)
{
    struct Case {
        const char* what;
        ImageFormat format;
        ImageLayout layout;
    };
    ImageLayout narrowLines = layoutFor(PixelFormat::Rgb, 8, kWidth, kHeight);
    narrowLines.bytesPerLine = kWidth * 3 - 1;
    ImageLayout oddDepth = layoutFor(PixelFormat::Gray, 12, kWidth, kHeight);
    ImageLayout noPixels = layoutFor(PixelFormat::Gray, 8, 0, kHeight);
    ImageLayout noLines = layoutFor(PixelFormat::Gray, 8, kWidth, 0);
    const Case cases[] = {
        {"lines shorter than their pixels", ImageFormat::Png, narrowLines},
        {"lines shorter than their pixels", ImageFormat::Jpeg, narrowLines},
        {"depth 12", ImageFormat::Png, oddDepth},
        {"no pixels", ImageFormat::Jpeg, noPixels},
        {"no lines", ImageFormat::Png, noLines},
        {"colour line art", ImageFormat::Png, layoutFor(PixelFormat::Rgb, 1, kWidth, kHeight)},
        {"depth 12", ImageFormat::Tiff, oddDepth},
        {"lines shorter than their pixels", ImageFormat::Pdf, narrowLines},
    };
    for (const Case& c : cases) {
        ScratchFile file;
        auto encoder = makeImageEncoder(c.format, file.fd(), c.layout);
        std::vector<std::uint8_t> line(4096, 0);
        EXPECT_FALSE(encoder->writeLine(line.data())) << c.what;
        EXPECT_FALSE(encoder->finish()) << c.what;
        EXPECT_EQ(encoder->errorNumber(), EINVAL) << c.what;
    }
}

class IgnoredSigpipe {
public:
    IgnoredSigpipe() { previous_ = std::signal(SIGPIPE, SIG_IGN); }
    ~IgnoredSigpipe() { std::signal(SIGPIPE, previous_); }

private:
    void (*previous_)(int) = nullptr;
};

TEST(ImageEncoderTest, WriteFailureIsReportedWithItsCause)
{
    IgnoredSigpipe ignoreSigpipe;
    for (const ImageFormat format : allImageFormats())
        for (const bool heightKnown : {true, false}) {
            const ImageLayout layout = layoutFor(PixelFormat::Rgb, 8, kWidth, heightKnown ? kHeight : -1);
            const std::string what = std::string(displayNameFor(format)) + (heightKnown ? " known" : " unknown");

            const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            ASSERT_GE(full, 0);
            const Encoded onFullDisk = encode(format, full, layout, kHeight, kHeight);
            ::close(full);
            EXPECT_FALSE(onFullDisk.ok) << what;
            EXPECT_EQ(onFullDisk.error, ENOSPC) << what;

            int pipeEnds[2];
            ASSERT_EQ(::pipe(pipeEnds), 0);
            ::close(pipeEnds[0]);
            const Encoded intoClosedPipe = encode(format, pipeEnds[1], layout, kHeight, kHeight);
            EXPECT_NE(::fcntl(pipeEnds[1], F_GETFD), -1) << "the encoder closed the caller's descriptor";
            ::close(pipeEnds[1]);
            EXPECT_FALSE(intoClosedPipe.ok) << what;
            EXPECT_EQ(intoClosedPipe.error, EPIPE) << what;
        }
}

}  // namespace
