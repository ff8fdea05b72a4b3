#include "pages/PdfEncoder.h"

#include "pages/BufferedOutput.h"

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

// Objects 1 and 2 are the catalog and the page tree; each page then brings
// four: the page, its drawing, its image, and the image's length, which is
// known only after the image.
enum PdfObject { kCatalog = 1, kPageTree, kFirstPageObject };
enum PageObject { kPage, kContents, kImage, kImageLength, kObjectsPerPage };

// PDF numbers are plain decimals whatever the locale says.
std::string pdfNumber(double value)
{
    std::array<char, 64> text {};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 3);
    std::string number(text.data(), result.ptr);
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.')
        number.pop_back();
    return number;
}

// Cross-reference entries have a fixed width of 20 bytes, so the offset is padded to ten digits:
// 1234 becomes 0000001234. A number already ten digits or longer gets no padding.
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
    z_stream zlib {};
    bool deflating = false;
    bool pageOpen = false;
    int pages = 0;
    std::vector<std::uint8_t> compressed;
    std::vector<std::uint8_t> row;
    // Where each object starts; index 0 is the free entry.
    std::vector<std::uint64_t> offsets {0, 0, 0};
    std::uint64_t streamStart = 0;
    std::uint64_t pageStart = 0;

    int objectOf(PageObject object) const { return kFirstPageObject + pages * kObjectsPerPage + object; }

    bool startObject(int object)
    {
        // Numbers may be reserved before they are written, as the image's length is, so the table
        // grows to whichever number arrives.
        if (offsets.size() <= static_cast<std::size_t>(object))
            offsets.resize(static_cast<std::size_t>(object) + 1);
        // Taken before the header is appended: the cross-reference entry must point at the object
        // number itself.
        offsets[static_cast<std::size_t>(object)] = output.offset();
        return output.append(std::to_string(object) + " 0 obj\n");
    }

    bool writeObject(int object, const std::string& body)
    {
        return startObject(object) && output.append(body) && output.append("\nendobj\n");
    }

    // Feeds the input to deflate and passes on what comes out, one buffer at a time. With Z_FINISH
    // it loops until the stream's end is reported.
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
            // A full buffer may mean more output is pending, so deflate is called again. If
            // nothing was left, that call reports Z_BUF_ERROR with the buffer untouched, which is
            // no error here and ends the loop.
            if (flush == Z_FINISH ? status == Z_STREAM_END : zlib.avail_out != 0)
                return true;
        }
    }

    // PDF keeps 16-bit samples big-endian and takes a set bit for white.
    const std::uint8_t* pdfSamples(const std::uint8_t* line)
    {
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

std::string reference(int object)
{
    return std::to_string(object) + " 0 R";
}

bool writePageUpToImageData(PdfSession& session)
{
    const ImageLayout& layout = session.layout;
    const double dpi = layout.resolutionDpi > 0 ? layout.resolutionDpi : 72;
    const std::string width = pdfNumber(layout.pixelsPerLine * 72 / dpi);
    const std::string height = pdfNumber(layout.lines * 72 / dpi);
    const std::string drawing = "q " + width + " 0 0 " + height + " 0 0 cm /Scan Do Q";
    BufferedOutput& output = session.output;
    return session.writeObject(session.objectOf(kPage),
                               "<< /Type /Page /Parent " + reference(kPageTree) + " /MediaBox [0 0 " + width + " "
                                   + height + "] /Resources << /XObject << /Scan "
                                   + reference(session.objectOf(kImage)) + " >> >> /Contents "
                                   + reference(session.objectOf(kContents)) + " >>")
        && session.writeObject(session.objectOf(kContents), "<< /Length " + std::to_string(drawing.size())
                                   + " >>\nstream\n" + drawing + "\nendstream")
        && session.startObject(session.objectOf(kImage))
        && output.append("<< /Type /XObject /Subtype /Image /Width " + std::to_string(layout.pixelsPerLine)
                         + " /Height " + std::to_string(layout.lines) + " /ColorSpace "
                         + (layout.format == PixelFormat::Rgb ? "/DeviceRGB" : "/DeviceGray") + " /BitsPerComponent "
                         + std::to_string(layout.depth) + " /Filter /FlateDecode /Length "
                         + reference(session.objectOf(kImageLength)) + " >>\nstream\n");
}

bool writePageEnd(PdfSession& session)
{
    BufferedOutput& output = session.output;
    const std::uint64_t imageLength = output.offset() - session.streamStart;
    return output.append("\nendstream\nendobj\n")
        && session.writeObject(session.objectOf(kImageLength), std::to_string(imageLength));
}

bool writeTrailer(PdfSession& session)
{
    BufferedOutput& output = session.output;
    std::string kids;
    for (int page = 0; page < session.pages; ++page) {
        if (page)
            kids += ' ';
        kids += reference(kFirstPageObject + page * kObjectsPerPage + kPage);
    }
    if (!session.writeObject(kPageTree, "<< /Type /Pages /Kids [" + kids + "] /Count "
                                            + std::to_string(session.pages) + " >>"))
        return false;
    const int objectCount = kFirstPageObject + session.pages * kObjectsPerPage;
    const std::uint64_t xrefOffset = output.offset();
    std::string xref = "xref\n0 " + std::to_string(objectCount) + "\n0000000000 65535 f \n";
    for (int object = 1; object < objectCount; ++object)
        xref += pdfOffset(session.offsets[static_cast<std::size_t>(object)]) + " 00000 n \n";
    xref += "trailer\n<< /Size " + std::to_string(objectCount) + " /Root " + reference(kCatalog)
        + " >>\nstartxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
    return output.append(xref) && output.flush();
}

}  // namespace

// State is private to PdfWriter; deriving it from PdfSession lets the free functions above work on
// the session without naming it.
struct PdfWriter::State : PdfSession {
    using PdfSession::PdfSession;
};

PdfWriter::PdfWriter(Sink sink) : state_(std::make_unique<State>(std::move(sink))) {}

PdfWriter::PdfWriter(PdfWriter&&) noexcept = default;

PdfWriter::~PdfWriter()
{
    if (state_ && state_->deflating)
        deflateEnd(&state_->zlib);
}

bool PdfWriter::begin(const ImageLayout& layout)
{
    State& state = *state_;
    if (state.pageOpen)
        return false;
    state.layout = layout;
    state.lineBytes = layout.packedBytesPerLine();
    state.row.resize(state.lineBytes);
    state.compressed.resize(kBufferSize);
    if (state.pages == 0 && state.output.offset() == 0
        && !(state.output.append("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n")
             && state.writeObject(kCatalog, "<< /Type /Catalog /Pages " + reference(kPageTree) + " >>")))
        return false;
    // Everything before the page is with the sink, so that dropping the page
    // is cutting the file back to here.
    if (!state.output.flush())
        return false;
    state.pageStart = state.output.offset();
    state.pageOpen = true;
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
    if (!writePageEnd(state))
        return false;
    state.pageOpen = false;
    ++state.pages;
    return true;
}

bool PdfWriter::close()
{
    State& state = *state_;
    return !state.pageOpen && state.pages > 0 && writeTrailer(state);
}

int PdfWriter::pages() const
{
    return state_->pages;
}

bool PdfWriter::pageOpen() const
{
    return state_->pageOpen;
}

std::uint64_t PdfWriter::dropPage()
{
    State& state = *state_;
    if (state.deflating)
        deflateEnd(&state.zlib);
    state.deflating = false;
    if (state.pageOpen)
        state.output.restartAt(state.pageStart);
    state.pageOpen = false;
    return state.output.offset();
}
