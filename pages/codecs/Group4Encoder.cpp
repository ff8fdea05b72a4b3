#include "pages/codecs/Group4Encoder.h"

#include <tiffio.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr tmsize_t kCodedBufferSize = 64 * 1024;

// libtiff holds the coder; it is driven here as if it wrote a TIFF file of one
// page in one strip. Only the strip's bytes, which libtiff appends in order
// while rows are coded, go to the sink; the header and directory around them
// are counted and dropped.
struct Group4Session {
    explicit Group4Session(Group4Writer::Sink&& sinkIn) : sink(std::move(sinkIn)) {}

    Group4Writer::Sink sink;
    TIFF* tiff = nullptr;
    std::vector<std::uint8_t> row;
    std::uint32_t rows = 0;
    std::uint32_t rowsWritten = 0;
    bool passing = false;  // while the strip is being written
    bool broken = false;
    std::uint64_t position = 0;
    std::uint64_t extent = 0;
};

Group4Session& sessionOf(thandle_t handle)
{
    return *static_cast<Group4Session*>(handle);
}

tmsize_t onRead(thandle_t, void*, tmsize_t)
{
    return 0;
}

tmsize_t onWrite(thandle_t handle, void* data, tmsize_t size)
{
    Group4Session& session = sessionOf(handle);
    if (session.passing) {
        // The strip grows at the end of the file, one piece after another;
        // anything else would not be the stream this writer promises.
        if (session.broken || session.position != session.extent
            || !session.sink(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size))) {
            session.broken = true;
            return -1;
        }
    }
    session.position += static_cast<std::uint64_t>(size);
    if (session.position > session.extent)
        session.extent = session.position;
    return size;
}

toff_t onSeek(thandle_t handle, toff_t offset, int whence)
{
    Group4Session& session = sessionOf(handle);
    const std::uint64_t origin = whence == SEEK_CUR ? session.position : whence == SEEK_END ? session.extent : 0;
    session.position = origin + offset;  // wraps for negative offsets, as libtiff means them
    return session.position;
}

int onClose(thandle_t)
{
    return 0;
}

toff_t onSize(thandle_t handle)
{
    return sessionOf(handle).extent;
}

int onMessage(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;  // failures reach the caller as return values; nothing goes to stderr
}

TIFF* openCoder(Group4Session& session)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, onMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onMessage, nullptr);
    TIFF* tiff = TIFFClientOpenExt("line art", "w", &session, onRead, onWrite, onSeek, onClose, onSize, nullptr,
                                   nullptr, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

}  // namespace

struct Group4Writer::State : Group4Session {
    using Group4Session::Group4Session;
};

Group4Writer::Group4Writer(Sink sink) : state_(std::make_unique<State>(std::move(sink))) {}

Group4Writer::Group4Writer(Group4Writer&&) noexcept = default;

Group4Writer::~Group4Writer()
{
    if (state_ && state_->tiff) {
        state_->passing = false;
        TIFFClose(state_->tiff);
    }
}

bool Group4Writer::begin(const ImageLayout& layout)
{
    State& state = *state_;
    if (state.tiff || layout.depth != 1 || layout.format != PixelFormat::Gray || layout.pixelsPerLine <= 0
        || layout.lines <= 0)
        return false;
    state.tiff = openCoder(state);
    if (!state.tiff)
        return false;
    state.rows = static_cast<std::uint32_t>(layout.lines);
    state.row.resize(layout.packedBytesPerLine());
    TIFF* tiff = state.tiff;
    // One strip for the page, so that every row is coded against the one
    // above it, as a single Group 4 stream must be.
    if (!TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(layout.pixelsPerLine))
        || !TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, state.rows) || !TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1)
        || !TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1)
        || !TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE)
        || !TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB)
        || !TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, state.rows)
        || !TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4))
        return false;
    // libtiff would otherwise buffer the whole strip's raw size before coding.
    if (!TIFFWriteBufferSetup(tiff, nullptr, kCodedBufferSize))
        return false;
    state.passing = true;
    return true;
}

bool Group4Writer::writeLine(const std::uint8_t* line)
{
    State& state = *state_;
    if (!state.tiff || !state.passing || state.rowsWritten >= state.rows)
        return false;
    // libtiff's coder takes a writable row.
    std::memcpy(state.row.data(), line, state.row.size());
    if (TIFFWriteScanline(state.tiff, state.row.data(), state.rowsWritten, 0) != 1 || state.broken)
        return false;
    ++state.rowsWritten;
    return true;
}

bool Group4Writer::end()
{
    State& state = *state_;
    if (!state.tiff || !state.passing || state.rowsWritten != state.rows)
        return false;
    const bool flushed = TIFFFlushData(state.tiff) == 1 && !state.broken;
    state.passing = false;
    return flushed;
}
