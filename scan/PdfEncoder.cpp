/*
 * Writes a one-page PDF holding a single deflate-compressed image, line by line, so the whole page
 * is never held in memory here. begin() writes every object up to the start of the image data,
 * writeLine() converts and compresses one line at a time, and end() finishes the stream and adds
 * its length, the cross-reference table and the trailer. They must be called in that order. The
 * session they share records each object's offset as it is written, because the table at the end
 * needs them.
 */
#include "scan/PdfEncoder.h"

#include "scan/BufferedOutput.h"

#include <zlib.h>

#include <array>
#include <bit>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// These numbers are also spelled out in the object texts, such as "5 0 R" for the image, so the
// order cannot change on its own. kObjectCount is 7 because it includes the table's entry 0.
enum PdfObject { kCatalog = 1, kPages, kPage, kContents, kImage, kImageLength, kObjectCount };

// PDF numbers are plain decimals whatever the locale says.
std::string pdfNumber(double value)
{
    std::array<char, 64> text {};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 3);
    std::string number(text.data(), result.ptr);
    // "595.000" becomes "595." and then "595"; "612.500" becomes "612.5". The three decimals put a
    // point in the text, which keeps the zeros of a number like 600 from being stripped.
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.')
        number.pop_back();
    return number;
}

// A cross-reference entry is exactly 20 bytes long, so the offset is padded to ten digits: 1234
// gives 0000001234.
std::string pdfOffset(std::uint64_t offset)
{
    std::string digits = std::to_string(offset);
    return std::string(digits.size() < 10 ? 10 - digits.size() : 0, '0') + digits;
}

struct PdfSession {
    explicit PdfSession(PdfWriter::Sink&& sink) : output(std::move(sink)) {}

    BufferedOutput output;
    ImageLayout layout;
    std::size_t lineBytes = 0;
    // zlib's own state points back at this struct, so it must not move after deflateInit(). Moving
    // a PdfWriter moves only the pointer to the session.
    z_stream zlib {};
    bool deflating = false;
    std::vector<std::uint8_t> compressed;
    std::vector<std::uint8_t> row;
    std::array<std::uint64_t, kObjectCount> offsets {};
    std::uint64_t streamStart = 0;

    bool startObject(PdfObject object)
    {
        offsets[object] = output.offset();
        return output.append(std::to_string(object) + " 0 obj\n");
    }

    bool writeObject(PdfObject object, const std::string& body)
    {
        return startObject(object) && output.append(body) && output.append("\nendobj\n");
    }

    // deflate() may hold data back, so a line can append nothing until later. Without Z_FINISH,
    // room left in the buffer means all input was taken; with it, only Z_STREAM_END means the last
    // bytes are out. Z_BUF_ERROR is not treated as a failure: it comes when the pass before filled
    // the buffer exactly and nothing was left to do.
    bool compress(const std::uint8_t* data, std::size_t size, int flush)
    {
        zlib.next_in = const_cast<Bytef*>(data);  // zlib only reads it
        zlib.avail_in = static_cast<uInt>(size);
        for (;;) {
            zlib.next_out = compressed.data();
            zlib.avail_out = static_cast<uInt>(compressed.size());
            const int status = deflate(&zlib, flush);
            if (status == Z_STREAM_ERROR || !output.append(compressed.data(), compressed.size() - zlib.avail_out))
                return false;
            if (flush == Z_FINISH ? status == Z_STREAM_END : zlib.avail_out != 0)
                return true;
        }
    }

    // PDF keeps 16-bit samples big-endian and takes a set bit for white.
    const std::uint8_t* pdfSamples(const std::uint8_t* line)
    {
        // The result is either line itself or row, which the next call overwrites.
        if (layout.depth == 8 || (layout.depth == 16 && std::endian::native == std::endian::big))
            return line;
        if (layout.depth == 1) {
            for (std::size_t i = 0; i < lineBytes; ++i)
                row[i] = static_cast<std::uint8_t>(~line[i]);
        } else {
            for (std::size_t i = 0; i + 1 < lineBytes; i += 2) {
                row[i] = line[i + 1];
                row[i + 1] = line[i];
            }
        }
        return row.data();
    }
};

bool writePageUpToImageData(PdfSession& session)
{
    const ImageLayout& layout = session.layout;
    // A PDF point is 1/72 inch, so 2480 pixels at 300 dpi make 595.2 points. Without a resolution
    // one pixel becomes one point.
    const double dpi = layout.resolutionDpi > 0 ? layout.resolutionDpi : 72;
    const std::string width = pdfNumber(layout.pixelsPerLine * 72 / dpi);
    const std::string height = pdfNumber(layout.lines * 72 / dpi);
    // PDF draws an image into a unit square, which this matrix stretches over the whole page.
    const std::string drawing = "q " + width + " 0 0 " + height + " 0 0 cm /Scan Do Q";
    BufferedOutput& output = session.output;
    return output.append("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n")
        && session.writeObject(kCatalog, "<< /Type /Catalog /Pages 2 0 R >>")
        && session.writeObject(kPages, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        && session.writeObject(kPage, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + width + " " + height
                                          + "] /Resources << /XObject << /Scan 5 0 R >> >> /Contents 4 0 R >>")
        && session.writeObject(kContents, "<< /Length " + std::to_string(drawing.size()) + " >>\nstream\n" + drawing
                                              + "\nendstream")
        && session.startObject(kImage)
        && output.append("<< /Type /XObject /Subtype /Image /Width " + std::to_string(layout.pixelsPerLine)
                         + " /Height " + std::to_string(layout.lines) + " /ColorSpace "
                         + (layout.format == PixelFormat::Rgb ? "/DeviceRGB" : "/DeviceGray") + " /BitsPerComponent "
                         + std::to_string(layout.depth) + " /Filter /FlateDecode /Length 6 0 R >>\nstream\n");
}

bool writeTrailer(PdfSession& session)
{
    BufferedOutput& output = session.output;
    // Measured before the newline ahead of endstream, which is not part of the compressed data.
    // The length has an object of its own because it is unknown when the image's dictionary is
    // written.
    const std::uint64_t imageLength = output.offset() - session.streamStart;
    if (!output.append("\nendstream\nendobj\n") || !session.writeObject(kImageLength, std::to_string(imageLength)))
        return false;
    const std::uint64_t xrefOffset = output.offset();
    std::string xref = "xref\n0 " + std::to_string(kObjectCount) + "\n0000000000 65535 f \n";
    for (int object = 1; object < kObjectCount; ++object)
        xref += pdfOffset(session.offsets[object]) + " 00000 n \n";
    xref += "trailer\n<< /Size " + std::to_string(kObjectCount) + " /Root 1 0 R >>\nstartxref\n"
        + std::to_string(xrefOffset) + "\n%%EOF\n";
    return output.append(xref) && output.flush();
}

}  // namespace

struct PdfWriter::State : PdfSession {
    using PdfSession::PdfSession;
};

PdfWriter::PdfWriter(Sink sink) : state_(std::make_unique<State>(std::move(sink))) {}

PdfWriter::PdfWriter(PdfWriter&&) noexcept = default;

// state_ is null after a move, and deflating is true only between a successful deflateInit() and
// end(), so zlib's memory is released once.
PdfWriter::~PdfWriter()
{
    if (state_ && state_->deflating)
        deflateEnd(&state_->zlib);
}

bool PdfWriter::begin(const ImageLayout& layout)
{
    State& state = *state_;
    state.layout = layout;
    state.lineBytes = layout.packedBytesPerLine();
    state.row.resize(state.lineBytes);
    state.compressed.resize(kBufferSize);
    // The fastest level: higher ones cost several times the time on a noisy
    // page for a few percent. The run-length strategy only wins on 8-bit
    // grey; colour repeats every three bytes and it misses that.
    if (deflateInit(&state.zlib, Z_BEST_SPEED) != Z_OK)
        return false;
    state.deflating = true;
    if (!writePageUpToImageData(state))
        return false;
    state.streamStart = state.output.offset();
    return true;
}

// Returns false before begin() and after end(). The number of lines written must match the
// layout's, since the image height is already in the file.
bool PdfWriter::writeLine(const std::uint8_t* line)
{
    State& state = *state_;
    return state.deflating && state.compress(state.pdfSamples(line), state.lineBytes, Z_NO_FLUSH);
}

bool PdfWriter::end()
{
    State& state = *state_;
    if (!state.deflating || !state.compress(nullptr, 0, Z_FINISH))
        return false;
    deflateEnd(&state.zlib);
    state.deflating = false;
    return writeTrailer(state);
}
