/*
 * Merges three separately delivered colour planes into RGB rows without holding a page in memory.
 * Rows passed to addLine go to one temporary file per channel, and interleave later rewinds the
 * files and reads them in step, handing each merged row to the sink. All rows must be added before
 * interleave runs, since it moves the same file positions that addLine writes at.
 */
#include "scan/PlaneInterleaver.h"

#include "scan/ImageLayout.h"

#include <algorithm>
#include <cerrno>

PlaneInterleaver::PlaneInterleaver(int pixelsPerLine, int depth, int planeBytesPerLine)
    : pixelsPerLine_(pixelsPerLine), depth_(depth), planeBytesPerLine_(planeBytesPerLine)
{
}

PlaneInterleaver::~PlaneInterleaver()
{
    for (std::FILE* plane : planes_) {
        if (plane)
            std::fclose(plane);
    }
}

int PlaneInterleaver::interleavedBytesPerLine() const
{
    ImageLayout colour;
    colour.format = PixelFormat::Rgb;
    colour.depth = depth_;
    colour.pixelsPerLine = pixelsPerLine_;
    return static_cast<int>(colour.packedBytesPerLine());
}

bool PlaneInterleaver::addLine(int channel, const std::uint8_t* line)
{
    if (channel < 0 || channel > 2)
        return false;
    std::FILE*& plane = planes_[channel];
    // The file is opened on a channel's first row, so a channel that never got one stays null and
    // makes interleave fail with EIO.
    if (!plane && !(plane = std::tmpfile())) {
        error_ = errno;
        return false;
    }
    if (std::fwrite(line, 1, static_cast<std::size_t>(planeBytesPerLine_), plane) !=
        static_cast<std::size_t>(planeBytesPerLine_)) {
        error_ = errno ? errno : EIO;
        return false;
    }
    ++lines_[channel];
    return true;
}

namespace {

int bitAt(const std::uint8_t* bytes, long index)
{
    // The most significant bit is the leftmost pixel: index 10 reads byte 1 shifted right by 5.
    return (bytes[index / 8] >> (7 - index % 8)) & 1;
}

void setBit(std::uint8_t* bytes, long index, int bit)
{
    // Only ones are written, so the buffer must be zeroed before each row.
    if (bit)
        bytes[index / 8] = static_cast<std::uint8_t>(bytes[index / 8] | (0x80 >> (index % 8)));
}

}

bool PlaneInterleaver::interleave(const std::function<bool(const std::uint8_t* line)>& sink)
{
    // With 100, 100 and 98 rows spooled, 98 are merged and the surplus is dropped.
    const long lines = std::min({lines_[0], lines_[1], lines_[2]});
    for (std::FILE* plane : planes_) {
        if (!plane || std::fflush(plane) != 0 || std::fseek(plane, 0, SEEK_SET) != 0) {
            error_ = plane ? errno : EIO;
            return false;
        }
    }
    std::vector<std::uint8_t> inputs[3];
    for (auto& input : inputs)
        input.resize(static_cast<std::size_t>(planeBytesPerLine_));
    std::vector<std::uint8_t> output(static_cast<std::size_t>(interleavedBytesPerLine()));
    const int sampleBytes = depth_ / 8;

    for (long line = 0; line < lines; ++line) {
        for (int channel = 0; channel < 3; ++channel) {
            if (std::fread(inputs[channel].data(), 1, inputs[channel].size(), planes_[channel]) !=
                inputs[channel].size()) {
                error_ = EIO;
                return false;
            }
        }
        if (depth_ == 1) {
            std::fill(output.begin(), output.end(), 0);
            for (long pixel = 0; pixel < pixelsPerLine_; ++pixel) {
                for (int channel = 0; channel < 3; ++channel)
                    setBit(output.data(), pixel * 3 + channel, bitAt(inputs[channel].data(), pixel));
            }
        } else {
            for (long pixel = 0; pixel < pixelsPerLine_; ++pixel) {
                for (int channel = 0; channel < 3; ++channel) {
                    // At 16 bits, green of pixel 2 moves from byte 4 of its plane to byte 14 of
                    // the row; the byte order within a sample is kept.
                    std::copy_n(inputs[channel].data() + pixel * sampleBytes, sampleBytes,
                                output.data() + (pixel * 3 + channel) * sampleBytes);
                }
            }
        }
        // A sink that returns false ends the run without touching error_. The row buffer is
        // reused, so the sink must copy what it wants to keep.
        if (!sink(output.data()))
            return false;
    }
    return true;
}
