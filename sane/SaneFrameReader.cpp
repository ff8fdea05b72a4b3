#include "sane/SaneFrameReader.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <vector>

int channelOf(SANE_Frame frame)
{
    switch (frame) {
    case SANE_FRAME_RED:
        return 0;
    case SANE_FRAME_GREEN:
        return 1;
    case SANE_FRAME_BLUE:
        return 2;
    default:
        return -1;
    }
}

bool describeFrame(const SANE_Parameters& parameters, ImageLayout& layout)
{
    // A single colour plane is laid out as Gray, one sample per pixel; channelOf tells which
    // colour it carries.
    const bool plane = channelOf(parameters.format) >= 0;
    if (parameters.format != SANE_FRAME_GRAY && parameters.format != SANE_FRAME_RGB && !plane)
        return false;
    if (parameters.depth != 1 && parameters.depth != 8 && parameters.depth != 16)
        return false;
    layout.format = parameters.format == SANE_FRAME_RGB ? PixelFormat::Rgb : PixelFormat::Gray;
    layout.depth = parameters.depth;
    layout.pixelsPerLine = parameters.pixels_per_line;
    layout.bytesPerLine = parameters.bytes_per_line;
    layout.lines = parameters.lines;
    if (layout.format == PixelFormat::Rgb && layout.depth == 1)
        return false;
    // Lines may be longer than their packed pixels, for padding, but not shorter, or pixels would
    // be read past the end. The sign is checked before the cast, which would turn a negative
    // length into a huge one. A line count of -1 means the height is not known.
    return layout.pixelsPerLine > 0 && layout.bytesPerLine >= 0 &&
           static_cast<std::size_t>(layout.bytesPerLine) >= layout.packedBytesPerLine() && layout.bytesPerLine < (1 << 26) &&
           layout.lines >= -1;
}

FrameReadResult readFrame(SANE_Handle handle, int bytesPerLine, long maxLines,
                          const std::atomic<bool>& cancelRequested,
                          const std::function<bool(const std::uint8_t* line)>& sink,
                          const std::function<void(long long bytesRead)>& progress,
                          const std::function<bool()>& deviceGone)
{
    int emptyReads = 0;
    std::vector<std::uint8_t> chunk(256 * 1024);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(bytesPerLine));
    std::size_t lineFill = 0;
    long long received = 0;
    FrameReadResult result;

    for (;;) {
        if (cancelRequested.load())
            return {FrameEnd::Cancelled, SANE_STATUS_CANCELLED, result.lines, received};
        SANE_Int length = 0;
        const SANE_Status status = sane_read(handle, chunk.data(), static_cast<SANE_Int>(chunk.size()), &length);
        if (status == SANE_STATUS_EOF)
            break;
        if (status != SANE_STATUS_GOOD) {
            const bool cancelled = cancelRequested.load() || status == SANE_STATUS_CANCELLED;
            return {cancelled ? FrameEnd::Cancelled : FrameEnd::DeviceFailed, status, result.lines, received};
        }
        length = std::clamp<SANE_Int>(length, 0, static_cast<SANE_Int>(chunk.size()));
        if (length == 0) {
            // Nothing read is allowed, but a connection that died answers
            // nothing forever.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (++emptyReads % 50 == 0 && deviceGone && deviceGone())
                return {FrameEnd::DeviceFailed, SANE_STATUS_IO_ERROR, result.lines, received};
            continue;
        }
        emptyReads = 0;
        std::size_t offset = 0;
        while (offset < static_cast<std::size_t>(length)) {
            const std::size_t left = static_cast<std::size_t>(length) - offset;
            const std::uint8_t* whole = nullptr;
            if (lineFill == 0 && left >= line.size()) {
                // Most lines arrive whole: the sink reads them where they lie
                // rather than from a copy, which at high resolutions is a
                // pass over the page on the thread every byte waits for.
                whole = chunk.data() + offset;
                offset += line.size();
            } else {
                const std::size_t taken = std::min(line.size() - lineFill, left);
                std::memcpy(line.data() + lineFill, chunk.data() + offset, taken);
                lineFill += taken;
                offset += taken;
                if (lineFill < line.size())
                    continue;
                lineFill = 0;
                whole = line.data();
            }
            if (maxLines >= 0 && result.lines >= maxLines)
                continue;
            if (!sink(whole))
                return {FrameEnd::SinkFailed, SANE_STATUS_GOOD, result.lines, received};
            ++result.lines;
        }
        received += length;
        progress(received);
    }
    result.bytes = received;
    // Some backends end a cancelled frame with a plain end-of-file.
    if (cancelRequested.load())
        return {FrameEnd::Cancelled, SANE_STATUS_CANCELLED, result.lines, received};
    return result;
}
