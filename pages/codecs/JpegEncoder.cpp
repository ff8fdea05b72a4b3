#include "pages/codecs/JpegEncoder.h"

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kOutputBufferSize = 64 * 1024;

struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

struct JpegSession {
    JpegSession(JpegWriter::Sink&& sinkIn, int qualityIn) : sink(std::move(sinkIn)), quality(qualityIn) {}

    JpegWriter::Sink sink;
    int quality;
    ImageLayout layout;
    JpegErrors errors {};
    jpeg_destination_mgr destination {};
    jpeg_compress_struct cinfo {};
    bool created = false;
    std::vector<JOCTET> outputBuffer;
    std::vector<JSAMPLE> row;
};

JpegSession& sessionOf(j_compress_ptr cinfo)
{
    return *static_cast<JpegSession*>(cinfo->client_data);
}

[[noreturn]] void onJpegError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

void onJpegMessage(j_common_ptr) {}

void onJpegStart(j_compress_ptr cinfo)
{
    JpegSession& session = sessionOf(cinfo);
    cinfo->dest->next_output_byte = session.outputBuffer.data();
    cinfo->dest->free_in_buffer = session.outputBuffer.size();
}

boolean onJpegBufferFull(j_compress_ptr cinfo)
{
    JpegSession& session = sessionOf(cinfo);
    if (!session.sink(session.outputBuffer.data(), session.outputBuffer.size()))
        std::longjmp(session.errors.jump, 1);
    onJpegStart(cinfo);
    return TRUE;
}

void onJpegEnd(j_compress_ptr cinfo)
{
    JpegSession& session = sessionOf(cinfo);
    const std::size_t used = session.outputBuffer.size() - cinfo->dest->free_in_buffer;
    if (used > 0 && !session.sink(session.outputBuffer.data(), used))
        std::longjmp(session.errors.jump, 1);
}

// JPEG holds 8-bit samples only: 16-bit samples keep their high byte, line
// art (when a caller insists) becomes black and white grey.
void toEightBit(const ImageLayout& layout, const std::uint8_t* line, JSAMPLE* out)
{
    const int samples = layout.pixelsPerLine * layout.channels();
    if (layout.depth == 16) {
        for (int i = 0; i < samples; ++i) {
            std::uint16_t sample;
            std::memcpy(&sample, line + 2 * i, sizeof sample);
            out[i] = static_cast<JSAMPLE>(sample >> 8);
        }
    } else {
        for (int i = 0; i < samples; ++i) {
            const bool black = (line[i / 8] >> (7 - i % 8)) & 1;
            out[i] = black ? 0 : 255;
        }
    }
}

// The functions below call setjmp: nothing with a destructor may live in them.

bool startCompression(JpegSession& session)
{
    if (setjmp(session.errors.jump))
        return false;
    jpeg_compress_struct& cinfo = session.cinfo;
    jpeg_create_compress(&cinfo);
    session.created = true;
    cinfo.client_data = &session;
    cinfo.dest = &session.destination;

    const ImageLayout& layout = session.layout;
    cinfo.image_width = static_cast<JDIMENSION>(layout.pixelsPerLine);
    cinfo.image_height = static_cast<JDIMENSION>(layout.lines);
    cinfo.input_components = layout.channels();
    cinfo.in_color_space = layout.format == PixelFormat::Rgb ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(session.quality, 1, 100), TRUE);
    if (layout.resolutionDpi > 0) {
        const auto density = static_cast<UINT16>(std::clamp(std::lround(layout.resolutionDpi), 1L, 65535L));
        cinfo.density_unit = 1;  // dots per inch
        cinfo.X_density = density;
        cinfo.Y_density = density;
    }
    jpeg_start_compress(&cinfo, TRUE);
    return true;
}

bool compressRow(JpegSession& session, JSAMPROW row)
{
    if (setjmp(session.errors.jump))
        return false;
    JSAMPROW rows[] = {row};
    jpeg_write_scanlines(&session.cinfo, rows, 1);
    return true;
}

bool finishCompression(JpegSession& session)
{
    if (setjmp(session.errors.jump))
        return false;
    jpeg_finish_compress(&session.cinfo);
    return true;
}

}  // namespace

struct JpegWriter::State : JpegSession {
    using JpegSession::JpegSession;
};

JpegWriter::JpegWriter(Sink sink, int quality) : state_(std::make_unique<State>(std::move(sink), quality)) {}

JpegWriter::JpegWriter(JpegWriter&&) noexcept = default;

JpegWriter::~JpegWriter()
{
    if (state_ && state_->created)
        jpeg_destroy_compress(&state_->cinfo);
}

bool JpegWriter::begin(const ImageLayout& layout)
{
    State& state = *state_;
    state.layout = layout;
    state.outputBuffer.resize(kOutputBufferSize);
    state.row.resize(static_cast<std::size_t>(layout.pixelsPerLine) * static_cast<std::size_t>(layout.channels()));

    state.cinfo.err = jpeg_std_error(&state.errors.base);
    state.errors.base.error_exit = onJpegError;
    state.errors.base.output_message = onJpegMessage;
    state.destination.init_destination = onJpegStart;
    state.destination.empty_output_buffer = onJpegBufferFull;
    state.destination.term_destination = onJpegEnd;
    return startCompression(state);
}

bool JpegWriter::writeLine(const std::uint8_t* line)
{
    State& state = *state_;
    if (!state.created)
        return false;
    // libjpeg only reads the rows it is given, so 8-bit lines go in as they
    // came rather than through one more copy of the page.
    if (state.layout.depth == 8)
        return compressRow(state, const_cast<JSAMPLE*>(line));
    toEightBit(state.layout, line, state.row.data());
    return compressRow(state, state.row.data());
}

bool JpegWriter::end()
{
    return state_->created && finishCompression(*state_);
}
