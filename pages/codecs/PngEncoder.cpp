#include "pages/codecs/PngEncoder.h"

#include "pages/codecs/BufferedOutput.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

namespace {

struct PngSession {
    explicit PngSession(PngWriter::Sink&& sink) : output(std::move(sink)) {}

    BufferedOutput output;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

[[noreturn]] void onPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

void onPngWrite(png_structp png, png_bytep data, png_size_t size)
{
    if (!static_cast<BufferedOutput*>(png_get_io_ptr(png))->append(data, size))
        png_error(png, "write failed");
}

void onPngFlush(png_structp) {}

png_uint_32 pixelsPerMeter(double dpi)
{
    return static_cast<png_uint_32>(std::clamp(std::lround(dpi / 0.0254), 1L, 0x7fffffffL));
}

// The functions below call setjmp: nothing with a destructor may live in them.

bool writeHeader(png_structp png, png_infop info, const ImageLayout& layout)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    const int colorType = layout.format == PixelFormat::Rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.pixelsPerLine), static_cast<png_uint_32>(layout.lines),
                 layout.depth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.resolutionDpi > 0) {
        const png_uint_32 density = pixelsPerMeter(layout.resolutionDpi);
        png_set_pHYs(png, info, density, density, PNG_RESOLUTION_METER);
    }
    // Measured on 300 to 1200 dpi pages: level 4 is the first of zlib's
    // lazy-matching levels and gives files as small as the default level 6
    // in a third to two thirds of its time; levels 1 to 3 are faster still
    // but an eighth to a third larger. Sub and Up catch flat areas and
    // repeated lines; Average is what predicts sensor noise on paper and
    // photos, and without it a real page comes out 4% larger. Paeth would
    // save a further 0.4% there but costs flat pages a third more time; on
    // 1-bit lines filters only add work.
    png_set_compression_level(png, 4);
    png_set_filter(png, PNG_FILTER_TYPE_BASE,
                   layout.depth == 1 ? PNG_FILTER_NONE : PNG_FILTER_SUB | PNG_FILTER_UP | PNG_FILTER_AVG);
    png_write_info(png, info);
    if (layout.depth == 1)
        png_set_invert_mono(png);  // scanners set bits for black, PNG grey sets them for white
    if (layout.depth == 16 && std::endian::native == std::endian::little)
        png_set_swap(png);
    return true;
}

bool writeRow(png_structp png, const std::uint8_t* line)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_row(png, line);
    return true;
}

bool writeTrailer(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_end(png, info);
    return true;
}

}  // namespace

struct PngWriter::State : PngSession {
    using PngSession::PngSession;
};

PngWriter::PngWriter(Sink sink) : state_(std::make_unique<State>(std::move(sink))) {}

PngWriter::PngWriter(PngWriter&&) noexcept = default;

PngWriter::~PngWriter()
{
    if (state_ && state_->png)
        png_destroy_write_struct(&state_->png, &state_->info);
}

bool PngWriter::begin(const ImageLayout& layout)
{
    State& state = *state_;
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (!state.png)
        return false;
    state.info = png_create_info_struct(state.png);
    if (!state.info)
        return false;
    png_set_write_fn(state.png, &state.output, onPngWrite, onPngFlush);
    return writeHeader(state.png, state.info, layout);
}

bool PngWriter::writeLine(const std::uint8_t* line)
{
    return state_->png && writeRow(state_->png, line);
}

bool PngWriter::end()
{
    return state_->png && writeTrailer(state_->png, state_->info) && state_->output.flush();
}
