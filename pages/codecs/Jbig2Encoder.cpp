#include "pages/codecs/Jbig2Encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// The arithmetic coder's probability states: the less probable symbol's
// estimate, the next state after each symbol, and whether the less probable
// symbol swaps which value is the more probable one.
struct ProbabilityState {
    std::uint16_t qe;
    std::uint8_t nextMps;
    std::uint8_t nextLps;
    bool swap;
};

constexpr std::array<ProbabilityState, 47> kStates {{
    {0x5601, 1, 1, true},    {0x3401, 2, 6, false},   {0x1801, 3, 9, false},   {0x0AC1, 4, 12, false},
    {0x0521, 5, 29, false},  {0x0221, 38, 33, false}, {0x5601, 7, 6, true},    {0x5401, 8, 14, false},
    {0x4801, 9, 14, false},  {0x3801, 10, 14, false}, {0x3001, 11, 17, false}, {0x2401, 12, 18, false},
    {0x1C01, 13, 20, false}, {0x1601, 29, 21, false}, {0x5601, 15, 14, true},  {0x5401, 16, 14, false},
    {0x5101, 17, 15, false}, {0x4801, 18, 16, false}, {0x3801, 19, 17, false}, {0x3401, 20, 18, false},
    {0x3001, 21, 19, false}, {0x2801, 22, 19, false}, {0x2401, 23, 20, false}, {0x2201, 24, 21, false},
    {0x1C01, 25, 22, false}, {0x1801, 26, 23, false}, {0x1601, 27, 24, false}, {0x1401, 28, 25, false},
    {0x1201, 29, 26, false}, {0x1101, 30, 27, false}, {0x0AC1, 31, 28, false}, {0x09C1, 32, 29, false},
    {0x08A1, 33, 30, false}, {0x0521, 34, 31, false}, {0x0441, 35, 32, false}, {0x02A1, 36, 33, false},
    {0x0221, 37, 34, false}, {0x0141, 38, 35, false}, {0x0111, 39, 36, false}, {0x0085, 40, 37, false},
    {0x0049, 41, 38, false}, {0x0025, 42, 39, false}, {0x0015, 43, 40, false}, {0x0009, 44, 41, false},
    {0x0005, 45, 42, false}, {0x0001, 45, 43, false}, {0x5601, 46, 46, false},
}};

// A context's state: its probability state's index shifted left by one, the
// more probable value in the lowest bit. Every context starts at zero.
using Context = std::uint8_t;

// The binary arithmetic coder of JBIG2 (the MQ coder). Bytes go out one
// behind the register, since a carry may still change the last one; after a
// 0xFF only seven bits follow, so that a carry never runs further back.
class ArithmeticEncoder {
public:
    explicit ArithmeticEncoder(std::vector<std::uint8_t>& out) : out_(out) {}

    void encode(Context& context, int bit)
    {
        const ProbabilityState& state = kStates[context >> 1];
        int mps = context & 1;
        a_ -= state.qe;
        if (bit == mps) {
            if (a_ & 0x8000) {
                c_ += state.qe;
                return;
            }
            // The interval's halves are exchanged where the estimate has
            // grown past the rest, so the more probable value gets the larger.
            if (a_ < state.qe)
                a_ = state.qe;
            else
                c_ += state.qe;
            context = static_cast<Context>(state.nextMps << 1 | mps);
        } else {
            if (a_ < state.qe)
                c_ += state.qe;
            else
                a_ = state.qe;
            if (state.swap)
                mps ^= 1;
            context = static_cast<Context>(state.nextLps << 1 | mps);
        }
        renormalise();
    }

    // Ends the code with as many of the register's bits as a decoder needs,
    // then the marker that closes arithmetically coded data.
    void flush()
    {
        const std::uint32_t top = c_ + a_;
        c_ |= 0xFFFF;
        if (c_ >= top)
            c_ -= 0x8000;
        c_ <<= shiftsLeft_;
        byteOut();
        c_ <<= shiftsLeft_;
        byteOut();
        if (byte_ != 0xFF)
            nextByte(0xFF);
        nextByte(0xAC);
        out_.push_back(static_cast<std::uint8_t>(byte_));
    }

private:
    void renormalise()
    {
        do {
            a_ <<= 1;
            c_ <<= 1;
            if (--shiftsLeft_ == 0)
                byteOut();
        } while ((a_ & 0x8000) == 0);
    }

    void byteOut()
    {
        if (byte_ != 0xFF && c_ >= 0x8000000) {
            ++byte_;  // the carry
            if (byte_ == 0xFF)
                c_ &= 0x7FFFFFF;
        }
        if (byte_ == 0xFF) {
            nextByte(c_ >> 20);
            c_ &= 0xFFFFF;
            shiftsLeft_ = 7;
        } else {
            nextByte(c_ >> 19);
            c_ &= 0x7FFFF;
            shiftsLeft_ = 8;
        }
    }

    void nextByte(std::uint32_t value)
    {
        if (started_)
            out_.push_back(static_cast<std::uint8_t>(byte_));
        started_ = true;
        byte_ = value & 0xFF;  // a carry above the byte has gone into the one before
    }

    std::vector<std::uint8_t>& out_;
    std::uint32_t a_ = 0x8000;
    std::uint32_t c_ = 0;
    int shiftsLeft_ = 12;
    std::uint32_t byte_ = 0;  // the byte before the first is never written
    bool started_ = false;
};

// The sixteen-pixel template's context for each pixel, its bits from the
// highest: two rows up x-2 to x+2, one row up x-3 to x+3, this row x-4 to
// x-1. The outermost pixel of each row above is where the standard adaptive
// pixels sit, so this is the template with them in their nominal places,
// and the bits are in the order decoders number them.
constexpr int kAbove2Bits = 5;
constexpr int kAbove1Bits = 7;
constexpr int kLeftBits = 4;
// Rows are kept one byte a pixel with this many white pixels either side,
// so the template reads beyond the edges without a test.
constexpr int kMargin = 8;
// Typical prediction codes "same as the row above or not" in this context,
// shared with the pixels whose neighbourhood it is.
constexpr int kTypicalRowContext = 0x9B25;

void putBigEndian(std::string& out, std::uint64_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

enum SegmentType : std::uint8_t {
    kImmediateLosslessGenericRegion = 39,
    kPageInformation = 48,
    kEndOfPage = 49,
    kEndOfFile = 51,
};

// A segment header with no referred-to segments, on page 1.
std::string segmentHeader(std::uint32_t number, SegmentType type, std::uint32_t dataLength)
{
    std::string header;
    putBigEndian(header, number, 4);
    header.push_back(static_cast<char>(type));
    header.push_back('\0');  // no referred-to segments, nothing retained
    header.push_back('\1');
    putBigEndian(header, dataLength, 4);
    return header;
}

}  // namespace

struct Jbig2Writer::State {
    State(Sink&& sinkIn, Form formIn) : sink(std::move(sinkIn)), form(formIn), coder(coded) {}

    Sink sink;
    Form form;
    std::vector<std::uint8_t> coded;
    ArithmeticEncoder coder;
    std::vector<Context> contexts;
    // Two rows up, one row up and this row, each with its margins.
    std::array<std::vector<std::uint8_t>, 3> rows;
    std::vector<std::uint8_t> packedAbove;
    int width = 0;  // of the region coded
    Region region;  // on the page
    int pageWidth = 0;
    int pageHeight = 0;  // -1: the page is the lines written
    std::int64_t promisedLines = -1;
    std::int64_t linesWritten = 0;
    std::uint32_t pixelsPerMetre = 0;
    bool begun = false;
    bool ended = false;
    bool lastRowTypical = false;

    std::uint8_t* row(int index) { return rows[static_cast<std::size_t>(index)].data() + kMargin; }

    void unpack(const std::uint8_t* line, std::uint8_t* into) const
    {
        for (int x = 0; x < width; ++x)
            into[x] = (line[x >> 3] >> (7 - (x & 7))) & 1;
    }

    void codeRow(const std::uint8_t* line)
    {
        // Typical prediction: a row like the one above is one coded bit. The
        // first row is never predicted, as some decoders would look for the
        // row above it.
        const std::size_t bytes = packedAbove.size();
        bool typical = linesWritten > 0;
        if (typical) {
            const int fullBytes = width / 8;
            for (int i = 0; i < fullBytes && typical; ++i)
                typical = line[i] == packedAbove[static_cast<std::size_t>(i)];
            const int tailBits = width % 8;
            if (typical && tailBits != 0) {
                const auto mask = static_cast<std::uint8_t>(0xFF00 >> tailBits);
                typical = ((line[fullBytes] ^ packedAbove[bytes - 1]) & mask) == 0;
            }
        }
        coder.encode(contexts[kTypicalRowContext], typical != lastRowTypical);
        lastRowTypical = typical;
        std::copy(line, line + bytes, packedAbove.begin());
        std::swap(rows[0], rows[1]);
        std::swap(rows[1], rows[2]);
        std::uint8_t* current = row(2);
        unpack(line, current);
        if (typical)
            return;
        const std::uint8_t* above2 = row(0);
        const std::uint8_t* above1 = row(1);
        unsigned window2 = 0;
        unsigned window1 = 0;
        unsigned left = 0;
        for (int dx = -2; dx <= 2; ++dx)
            window2 = window2 << 1 | above2[dx];
        for (int dx = -3; dx <= 3; ++dx)
            window1 = window1 << 1 | above1[dx];
        for (int x = 0; x < width; ++x) {
            const unsigned context = window2 << (kAbove1Bits + kLeftBits) | window1 << kLeftBits | left;
            const int pixel = current[x];
            coder.encode(contexts[context], pixel);
            window2 = (window2 << 1 | above2[x + 3]) & ((1u << kAbove2Bits) - 1);
            window1 = (window1 << 1 | above1[x + 4]) & ((1u << kAbove1Bits) - 1);
            left = (left << 1 | static_cast<unsigned>(pixel)) & ((1u << kLeftBits) - 1);
        }
    }

    std::string pageInformation(std::uint32_t height) const
    {
        std::string data;
        putBigEndian(data, static_cast<std::uint32_t>(pageWidth), 4);
        putBigEndian(data, height, 4);
        putBigEndian(data, pixelsPerMetre, 4);
        putBigEndian(data, pixelsPerMetre, 4);
        data.push_back('\1');  // lossless; white by default, regions combined by OR
        putBigEndian(data, 0, 2);  // not striped
        return segmentHeader(0, kPageInformation, static_cast<std::uint32_t>(data.size())) + data;
    }

    std::string regionHeader(std::uint32_t height) const
    {
        std::string data;
        putBigEndian(data, static_cast<std::uint32_t>(width), 4);
        putBigEndian(data, height, 4);
        putBigEndian(data, static_cast<std::uint32_t>(region.x), 4);
        putBigEndian(data, static_cast<std::uint32_t>(region.y), 4);
        data.push_back('\0');  // combined by OR
        data.push_back('\x08');  // arithmetic coding, template 0, typical prediction
        // The adaptive pixels where the template has them: (3,-1), (-3,-1), (2,-2), (-2,-2).
        for (const int offset : {3, -1, -3, -1, 2, -2, -2, -2})
            data.push_back(static_cast<char>(static_cast<std::int8_t>(offset)));
        return segmentHeader(1, kImmediateLosslessGenericRegion,
                             static_cast<std::uint32_t>(data.size() + coded.size()))
            + data;
    }

    bool emit(const std::string& bytes)
    {
        return sink(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
};

Jbig2Writer::Jbig2Writer(Sink sink, Form form) : state_(std::make_unique<State>(std::move(sink), form)) {}

Jbig2Writer::Jbig2Writer(Jbig2Writer&&) noexcept = default;

Jbig2Writer::~Jbig2Writer() = default;

bool Jbig2Writer::begin(const ImageLayout& layout)
{
    return begin(layout, Region {0, 0, layout.pixelsPerLine, layout.lines});
}

bool Jbig2Writer::begin(const ImageLayout& layout, Region region)
{
    State& state = *state_;
    if (state.begun || layout.depth != 1 || layout.format != PixelFormat::Gray || layout.pixelsPerLine <= 0
        || (layout.lines <= 0 && layout.lines != -1))
        return false;
    const bool wholePage = region.x == 0 && region.y == 0 && region.width == layout.pixelsPerLine
        && region.height == layout.lines;
    if (!wholePage
        && (layout.lines <= 0 || region.x < 0 || region.y < 0 || region.width <= 0 || region.height <= 0
            || region.x > layout.pixelsPerLine - region.width || region.y > layout.lines - region.height))
        return false;
    state.begun = true;
    state.pageWidth = layout.pixelsPerLine;
    state.pageHeight = layout.lines;
    state.region = region;
    state.width = region.width;
    state.promisedLines = region.height;
    if (std::isfinite(layout.resolutionDpi) && layout.resolutionDpi > 0 && layout.resolutionDpi < 1e6)
        state.pixelsPerMetre = static_cast<std::uint32_t>(std::lround(layout.resolutionDpi / 0.0254));
    state.contexts.assign(std::size_t {1} << (kAbove2Bits + kAbove1Bits + kLeftBits), 0);
    for (std::vector<std::uint8_t>& row : state.rows)
        row.assign(static_cast<std::size_t>(state.width) + 2 * kMargin, 0);
    state.packedAbove.assign((static_cast<std::size_t>(state.width) + 7) / 8, 0);
    return true;
}

bool Jbig2Writer::writeLine(const std::uint8_t* line)
{
    State& state = *state_;
    if (!state.begun || state.ended || state.linesWritten == std::numeric_limits<std::uint32_t>::max() - 1
        || (state.promisedLines > 0 && state.linesWritten >= state.promisedLines))
        return false;
    state.codeRow(line);
    ++state.linesWritten;
    return true;
}

bool Jbig2Writer::end()
{
    State& state = *state_;
    if (!state.begun || state.ended || state.linesWritten == 0
        || (state.promisedLines > 0 && state.linesWritten != state.promisedLines))
        return false;
    state.ended = true;
    state.coder.flush();
    // The region's length, its header's 18 bytes with the data, is a 32-bit
    // field whose all-ones value means a length unknown.
    if (state.coded.size() >= std::numeric_limits<std::uint32_t>::max() - 64)
        return false;
    const auto height = static_cast<std::uint32_t>(state.linesWritten);
    const auto pageHeight = state.pageHeight > 0 ? static_cast<std::uint32_t>(state.pageHeight) : height;
    std::string head;
    if (state.form == Form::File) {
        head = std::string("\x97JB2\r\n\x1A\n", 8);
        head.push_back('\1');  // sequential, the number of pages known
        putBigEndian(head, 1, 4);
    }
    head += state.pageInformation(pageHeight) + state.regionHeader(height);
    if (!state.emit(head) || !state.sink(state.coded.data(), state.coded.size()))
        return false;
    if (state.form == Form::Embedded)
        return true;
    return state.emit(segmentHeader(2, kEndOfPage, 0) + segmentHeader(3, kEndOfFile, 0));
}
