// A one-page PDF read without a PDF library: its objects, its page size and
// its image, in each of the filters the encoders write.
#pragma once
#include "decoded_page.h"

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
    std::size_t offsetOf(int object) const
    {
        const auto found = offsets_.find(object);
        return found == offsets_.end() ? std::string::npos : found->second;
    }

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

inline std::optional<std::vector<std::uint8_t>> inflated(const std::string& data)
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

// A bare Group 4 stream decoded by libtiff, as the one strip of a TIFF file
// made around it; rows packed, a set bit black.
inline std::optional<std::vector<std::uint8_t>> group4Decoded(const std::string& data, int width, int height)
{
    std::string pattern = ::testing::TempDir() + "group4-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return std::nullopt;
    ::unlink(pattern.c_str());
    if (TIFF* out = TIFFFdOpen(::dup(fd), "group4", "w")) {
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
        TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFWriteRawStrip(out, 0, const_cast<char*>(data.data()), static_cast<tmsize_t>(data.size()));
        TIFFClose(out);
    }
    ::lseek(fd, 0, SEEK_SET);
    std::optional<std::vector<std::uint8_t>> rows;
    if (TIFF* in = TIFFFdOpen(::dup(fd), "group4", "r")) {
        const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
        std::vector<std::uint8_t> decoded(rowBytes * static_cast<std::size_t>(height));
        bool whole = static_cast<std::size_t>(TIFFScanlineSize(in)) == rowBytes;
        for (int y = 0; y < height && whole; ++y)
            whole = TIFFReadScanline(in, decoded.data() + rowBytes * static_cast<std::size_t>(y),
                                     static_cast<std::uint32_t>(y), 0) == 1;
        TIFFClose(in);
        if (whole)
            rows = std::move(decoded);
    }
    ::close(fd);
    return rows;
}

struct PdfPage {
    double mediaWidth = 0;
    double mediaHeight = 0;
    DecodedPage image;
};

inline PdfPage readPdf(const QByteArray& bytes, const ImageLayout& layout)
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
    const int pageObject = std::stoi(match[1]);
    const std::string page = pdf.dictionary(pageObject);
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
    // The image streams in as the page scans; the page can wait for its text.
    EXPECT_LT(pdf.offsetOf(imageObject), pdf.offsetOf(pageObject)) << "the page is written before its image";

    const int contents = PdfReader::referenceAfter(page, "/Contents");
    std::string drawing = pdf.streamData(contents);
    if (pdf.dictionary(contents).find("/FlateDecode") != std::string::npos) {
        const std::optional<std::vector<std::uint8_t>> plain = inflated(drawing);
        drawing = plain ? std::string(plain->begin(), plain->end()) : std::string();
    }
    const std::regex fullPage(R"(([\d.]+)\s+0\s+0\s+([\d.]+)\s+0\s+0\s+cm\s*/)" + imageName + R"(\s+Do)");
    if (std::regex_search(drawing, match, fullPage)) {
        EXPECT_DOUBLE_EQ(std::stod(match[1]), result.mediaWidth);
        EXPECT_DOUBLE_EQ(std::stod(match[2]), result.mediaHeight);
    } else {
        ADD_FAILURE() << "the page does not draw its image full size: " << drawing;
    }

    const std::string image = pdf.dictionary(imageObject);
    EXPECT_NE(image.find("/Subtype /Image"), std::string::npos);
    EXPECT_NE(image.find(layout.format == PixelFormat::Rgb ? "/DeviceRGB" : "/DeviceGray"), std::string::npos);
    const int width = PdfReader::integerAfter(image, "/Width");
    const int height = PdfReader::integerAfter(image, "/Height");
    const int bits = PdfReader::integerAfter(image, "/BitsPerComponent");
    EXPECT_EQ(bits, layout.depth);
    // Photographs of paper as JPEG, line art exactly as Group 4, 16 bits whole.
    const std::string filter = layout.depth == 8 ? "/DCTDecode" : layout.depth == 1 ? "/CCITTFaxDecode" : "/FlateDecode";
    EXPECT_NE(image.find("/Filter " + filter), std::string::npos) << image;
    if (bits != layout.depth || width <= 0 || height <= 0)
        return result;
    const int channels = layout.channels();
    result.image.resize(width, height, channels);
    const std::string data = pdf.streamData(imageObject);
    if (filter == "/DCTDecode") {
        const QImage decoded = QImage::fromData(QByteArray(data.data(), static_cast<qsizetype>(data.size())), "JPEG");
        if (decoded.width() != width || decoded.height() != height) {
            ADD_FAILURE() << "the JPEG image is not " << width << "x" << height;
            return result;
        }
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c)
                    result.image.at(x, y, c) = channelOf(decoded.pixelColor(x, y).rgba64(), c);
        return result;
    }
    const bool group4 = filter == "/CCITTFaxDecode";
    if (group4) {
        EXPECT_TRUE(std::regex_search(image, std::regex(R"(/K\s+-1\b)"))) << "not Group 4: " << image;
        EXPECT_EQ(PdfReader::integerAfter(image, "/Columns"), width);
        EXPECT_EQ(PdfReader::integerAfter(image, "/Rows"), height);
    }
    const std::optional<std::vector<std::uint8_t>> samples = group4 ? group4Decoded(data, width, height) : inflated(data);
    if (!samples) {
        ADD_FAILURE() << "image stream does not decode";
        return result;
    }
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * channels * bits + 7) / 8;
    if (samples->size() != rowBytes * static_cast<std::size_t>(height)) {
        ADD_FAILURE() << "image data is " << samples->size() << " bytes, not " << rowBytes * height;
        return result;
    }
    // The grey colour space takes a set bit for white. Group 4's black
    // reaches it as a clear bit, unless /BlackIs1 says otherwise (libtiff's
    // decoding above sets the bit for black).
    const bool inverted = std::regex_search(image, std::regex(R"(/Decode\s*\[\s*1\s+0\s*\])"));
    const bool blackIs1 = std::regex_search(image, std::regex(R"(/BlackIs1\s+true)"));
    const bool setBitIsBlack = group4 ? blackIs1 == inverted : inverted;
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
