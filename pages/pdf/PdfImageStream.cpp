#include "pages/pdf/PdfImageStream.h"

#include "pages/pdf/PdfSyntax.h"

#include <bit>

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

}

PdfImageStream::Coding PdfImageStream::codingFor(const ImageLayout& layout)
{
    if (layout.depth == 1)
        return Coding::Group4;
    return layout.depth == 8 ? Coding::Jpeg : Coding::Flate;
}

std::string PdfImageStream::dictionary(const ImageLayout& layout, int lengthObject)
{
    std::string dictionary = "<< /Type /XObject /Subtype /Image /Width ";
    dictionary += std::to_string(layout.pixelsPerLine);
    dictionary += " /Height ";
    dictionary += std::to_string(layout.lines);
    dictionary += layout.format == PixelFormat::Rgb ? " /ColorSpace /DeviceRGB" : " /ColorSpace /DeviceGray";
    dictionary += " /BitsPerComponent ";
    dictionary += std::to_string(layout.depth);
    switch (codingFor(layout)) {
    case Coding::Jpeg:
        dictionary += " /Filter /DCTDecode";
        break;
    case Coding::Group4:
        // Black is coded as black: the decoded bits are then white for 1, as
        // the grey colour space takes them.
        dictionary += " /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns ";
        dictionary += std::to_string(layout.pixelsPerLine);
        dictionary += " /Rows ";
        dictionary += std::to_string(layout.lines);
        dictionary += " >>";
        break;
    case Coding::Flate:
        dictionary += " /Filter /FlateDecode";
        break;
    }
    dictionary += " /Length ";
    dictionary += pdfReference(lengthObject);
    dictionary += " >>\nstream\n";
    return dictionary;
}

bool PdfImageStream::compress(const std::uint8_t* data, std::size_t size, int flush)
{
    zlib_.next_in = const_cast<Bytef*>(data);  // zlib only reads it
    zlib_.avail_in = static_cast<uInt>(size);
    for (;;) {
        zlib_.next_out = compressed_.data();
        zlib_.avail_out = static_cast<uInt>(compressed_.size());
        const int status = deflate(&zlib_, flush);
        if (status == Z_STREAM_ERROR || !sink_(compressed_.data(), compressed_.size() - zlib_.avail_out))
            return false;
        if (flush == Z_FINISH ? status == Z_STREAM_END : zlib_.avail_out != 0)
            return true;
    }
}

const std::uint8_t* PdfImageStream::pdfSamples(const std::uint8_t* line)
{
    if (layout_.depth != 16 || std::endian::native == std::endian::big)
        return line;
    for (std::size_t i = 0; i + 1 < lineBytes_; i += 2) {
        row_[i] = line[i + 1];
        row_[i + 1] = line[i];
    }
    return row_.data();
}

bool PdfImageStream::begin(const ImageLayout& layout)
{
    layout_ = layout;
    coding_ = codingFor(layout);
    lineBytes_ = layout.packedBytesPerLine();
    row_.resize(lineBytes_);
    compressed_.resize(kBufferSize);
    switch (coding_) {
    case Coding::Jpeg:
        jpeg_.emplace(sink_, jpegQuality_);
        return jpeg_->begin(layout);
    case Coding::Group4:
        group4_.emplace(sink_);
        return group4_->begin(layout);
    case Coding::Flate:
        break;
    }
    // The fastest level: higher ones cost several times the time on a
    // noisy page for a few percent.
    if (deflateInit(&zlib_, Z_BEST_SPEED) != Z_OK)
        return false;
    deflating_ = true;
    return true;
}

bool PdfImageStream::writeLine(const std::uint8_t* line)
{
    switch (coding_) {
    case Coding::Jpeg:
        return jpeg_ && jpeg_->writeLine(line);
    case Coding::Group4:
        return group4_ && group4_->writeLine(line);
    case Coding::Flate:
        break;
    }
    return deflating_ && compress(pdfSamples(line), lineBytes_, Z_NO_FLUSH);
}

bool PdfImageStream::end()
{
    bool ended = false;
    switch (coding_) {
    case Coding::Jpeg:
        ended = jpeg_ && jpeg_->end();
        break;
    case Coding::Group4:
        ended = group4_ && group4_->end();
        break;
    case Coding::Flate:
        ended = deflating_ && compress(nullptr, 0, Z_FINISH);
        break;
    }
    stop();
    return ended;
}

void PdfImageStream::stop()
{
    jpeg_.reset();
    group4_.reset();
    if (deflating_)
        deflateEnd(&zlib_);
    deflating_ = false;
}
