#include "pages/codecs/TiffEncoder.h"

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kStripBytes = 64 * 1024;

// libtiff's view of the caller's descriptor. Offsets are relative to where
// the descriptor stood at the start, and the position is tracked here so
// that the appends libtiff asks for cost no system call.
struct TiffOutput {
    TiffOutput(TiffWriter::Sink&& sinkIn, int fdIn) : sink(std::move(sinkIn)), fd(fdIn) {}

    bool moveTo(std::uint64_t target)
    {
        if (target != position && ::lseek(fd, base + static_cast<off_t>(target), SEEK_SET) < 0) {
            error = errno;
            broken = true;
            return false;
        }
        position = target;
        return true;
    }

    TiffWriter::Sink sink;
    int fd;
    off_t base = 0;
    std::uint64_t position = 0;
    std::uint64_t extent = 0;
    int error = 0;
    bool broken = false;  // after a failure every write is refused, so nothing lands in the wrong place
};

TiffOutput& outputOf(thandle_t handle)
{
    return *static_cast<TiffOutput*>(handle);
}

tmsize_t onTiffRead(thandle_t handle, void* data, tmsize_t size)
{
    TiffOutput& output = outputOf(handle);
    const ssize_t got =
        ::pread(output.fd, data, static_cast<std::size_t>(size), output.base + static_cast<off_t>(output.position));
    if (got > 0)
        output.position += static_cast<std::uint64_t>(got);
    return got;
}

tmsize_t onTiffWrite(thandle_t handle, void* data, tmsize_t size)
{
    TiffOutput& output = outputOf(handle);
    if (output.broken || !output.sink(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size))) {
        output.broken = true;
        return -1;
    }
    output.position += static_cast<std::uint64_t>(size);
    output.extent = std::max(output.extent, output.position);
    return size;
}

toff_t onTiffSeek(thandle_t handle, toff_t offset, int whence)
{
    TiffOutput& output = outputOf(handle);
    const std::uint64_t origin = whence == SEEK_CUR ? output.position : whence == SEEK_END ? output.extent : 0;
    const std::uint64_t target = origin + offset;  // wraps for negative offsets, as libtiff means them
    return output.moveTo(target) ? target : static_cast<toff_t>(-1);
}

int onTiffClose(thandle_t)
{
    return 0;  // the descriptor is the caller's
}

toff_t onTiffSize(thandle_t handle)
{
    return outputOf(handle).extent;
}

int onTiffMessage(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;  // failures reach the caller as return values; nothing goes to stderr
}

struct TiffSession {
    TiffSession(TiffWriter::Sink&& sink, int fd) : output(std::move(sink), fd) {}

    TiffOutput output;
    TIFF* tiff = nullptr;
    std::size_t lineBytes = 0;
    std::uint32_t rowsPerStrip = 1;
    std::vector<std::uint8_t> strip;
    std::uint32_t rowsInStrip = 0;
    std::uint32_t rowsWritten = 0;
    std::uint32_t stripsWritten = 0;
    bool pageOpen = false;
    int pages = 0;
    std::uint64_t pagesEnd = 0;  // the file's length after the last ended page
};

TIFF* openTiff(TiffOutput& output, bool big)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, onTiffMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onTiffMessage, nullptr);
    TIFF* tiff = TIFFClientOpenExt("page", big ? "w8" : "w", &output, onTiffRead, onTiffWrite, onTiffSeek, onTiffClose,
                                   onTiffSize, nullptr, nullptr, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

void describePage(TIFF* tiff, const ImageLayout& layout, std::uint32_t rowsPerStrip)
{
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(layout.pixelsPerLine));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.depth);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.channels());
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (layout.depth == 1) {
        // Scanners set bits for black, as MinIsWhite does; G4 is what
        // document software expects of bilevel pages, and it is fast.
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    } else {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                     layout.format == PixelFormat::Rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        // Sensor noise on paper defeats PackBits (the file grows) and leaves
        // LZW and Deflate at half size for 10 to 30 times the time of storing
        // the samples as they are; the scan must not take longer than with
        // tools that write uncompressed TIFF, so the samples stay as they are.
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    }
    if (layout.resolutionDpi > 0) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(layout.resolutionDpi));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(layout.resolutionDpi));
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
}

// The height grows with every strip, so libtiff always knows where the
// strip belongs and the directory written at the end holds the full height.
bool writeStrip(TiffSession& session)
{
    if (session.rowsInStrip == 0)
        return true;
    session.rowsWritten += session.rowsInStrip;
    if (!TIFFSetField(session.tiff, TIFFTAG_IMAGELENGTH, session.rowsWritten))
        return false;
    const auto size = static_cast<tmsize_t>(session.rowsInStrip * session.lineBytes);
    session.rowsInStrip = 0;
    return TIFFWriteEncodedStrip(session.tiff, session.stripsWritten++, session.strip.data(), size) == size;
}

}  // namespace

struct TiffWriter::State : TiffSession {
    using TiffSession::TiffSession;
};

TiffWriter::TiffWriter(Sink sink, int fd) : state_(std::make_unique<State>(std::move(sink), fd)) {}

TiffWriter::TiffWriter(TiffWriter&&) noexcept = default;

TiffWriter::~TiffWriter()
{
    if (state_ && state_->tiff) {
        state_->output.broken = true;  // an unfinished page: libtiff's closing flush must write nothing
        TIFFClose(state_->tiff);
    }
}

bool TiffWriter::begin(const ImageLayout& layout)
{
    State& state = *state_;
    if (state.pageOpen || state.output.broken)
        return false;
    state.lineBytes = layout.packedBytesPerLine();
    state.rowsPerStrip = static_cast<std::uint32_t>(std::max<std::size_t>(1, kStripBytes / state.lineBytes));
    state.strip.resize(state.rowsPerStrip * state.lineBytes);
    state.rowsInStrip = 0;
    state.rowsWritten = 0;
    state.stripsWritten = 0;
    state.pageOpen = true;
    if (!state.tiff) {
        const off_t start = ::lseek(state.output.fd, 0, SEEK_CUR);
        state.output.base = start < 0 ? 0 : start;  // a pipe: appends work, the final seek back will fail
        const bool big = layout.lines > 0
            && static_cast<std::uint64_t>(layout.lines) * state.lineBytes > (std::uint64_t {3} << 30);
        state.tiff = openTiff(state.output, big);
        if (!state.tiff)
            return false;
    }
    describePage(state.tiff, layout, state.rowsPerStrip);
    return true;
}

bool TiffWriter::writeLine(const std::uint8_t* line)
{
    State& state = *state_;
    if (!state.tiff || !state.pageOpen)
        return false;
    // Copied even when a strip is one line: codecs may change the rows they are handed.
    std::memcpy(state.strip.data() + state.rowsInStrip * state.lineBytes, line, state.lineBytes);
    if (++state.rowsInStrip < state.rowsPerStrip)
        return true;
    return writeStrip(state);
}

bool TiffWriter::end()
{
    State& state = *state_;
    if (!state.tiff || !state.pageOpen || !writeStrip(state))
        return false;
    // Links the page's directory to the one before and starts an empty one,
    // which closing the file does not write.
    if (!TIFFWriteDirectory(state.tiff) || state.output.broken)
        return false;
    state.pageOpen = false;
    ++state.pages;
    state.pagesEnd = state.output.extent;
    return true;
}

bool TiffWriter::close()
{
    State& state = *state_;
    if (state.pageOpen || state.pages == 0)
        return false;
    if (state.tiff) {
        const bool flushed = TIFFFlush(state.tiff) == 1 && !state.output.broken;
        TIFFClose(state.tiff);
        state.tiff = nullptr;
        if (!flushed)
            return false;
    }
    // libtiff ends on the header; the caller expects the descriptor past the file like other formats leave it.
    return state.output.moveTo(state.output.extent);
}

int TiffWriter::pages() const
{
    return state_->pages;
}

bool TiffWriter::pageOpen() const
{
    return state_->pageOpen;
}

std::uint64_t TiffWriter::dropPage()
{
    State& state = *state_;
    if (state.tiff) {
        // The page's strips lie past the last directory, which still ends the
        // chain: closing without a write leaves the file as it was there.
        state.output.broken = true;
        TIFFClose(state.tiff);
        state.tiff = nullptr;
    }
    state.pageOpen = false;
    state.output.broken = false;
    state.output.extent = state.pagesEnd;
    state.output.position = ~std::uint64_t {0};  // unknown: the next move seeks
    return state.pagesEnd;
}

int TiffWriter::errorNumber() const
{
    return state_->output.error;
}
