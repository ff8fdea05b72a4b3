// Pages made up for the encoder suites, and the encoding of them into a file.
#pragma once
#include "pages/codecs/ImageEncoder.h"
#include "scan/FormatChoice.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

constexpr int kWidth = 37;  // not a multiple of 8: line art ends in a partial byte
constexpr int kHeight = 11;
constexpr int kPadding = 5;
constexpr double kDpi = 300;
constexpr int kDotsPerMeterAt300Dpi = 11811;

// Smooth in the high byte (so JPEG keeps it), busy in the low byte (so a
// 16-bit byte-order mistake shows).
inline std::uint16_t sampleAt(int x, int y, int channel, int width, int height)
{
    return static_cast<std::uint16_t>(x * 40000 / width + y * 20000 / height + channel * 2000 + (x * 7 + y * 13) % 256);
}

// Irregular, so inverted or mirrored bits within a byte show.
inline bool blackAt(int x, int y)
{
    return (x * 3 + y) % 7 < 3;
}

inline ImageLayout layoutFor(PixelFormat format, int depth, int width, int lines)
{
    ImageLayout layout;
    layout.format = format;
    layout.depth = depth;
    layout.pixelsPerLine = width;
    layout.bytesPerLine = (width * layout.channels() * depth + 7) / 8 + kPadding;
    layout.lines = lines;
    layout.resolutionDpi = kDpi;
    return layout;
}

// A raw scanner line; the unused bits and padding bytes are set so that
// reading them would show.
inline std::vector<std::uint8_t> rawLine(const ImageLayout& layout, int y, int height)
{
    std::vector<std::uint8_t> line(static_cast<std::size_t>(layout.bytesPerLine), 0xA5);
    const int samples = layout.pixelsPerLine * layout.channels();
    if (layout.depth == 1) {
        std::fill(line.begin(), line.begin() + (samples + 7) / 8, 0xFF);
        for (int x = 0; x < samples; ++x)
            if (!blackAt(x, y))
                line[x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
        return line;
    }
    for (int x = 0; x < layout.pixelsPerLine; ++x)
        for (int c = 0; c < layout.channels(); ++c) {
            const std::uint16_t sample = sampleAt(x, y, c, layout.pixelsPerLine, height);
            const int index = x * layout.channels() + c;
            if (layout.depth == 8) {
                line[index] = static_cast<std::uint8_t>(sample >> 8);
            } else {
                std::memcpy(&line[2 * index], &sample, sizeof sample);
            }
        }
    return line;
}

// The value a lossless file must hold, on a 16-bit scale.
inline int expectedSample16(const ImageLayout& layout, int x, int y, int channel, int height)
{
    if (layout.depth == 1)
        return blackAt(x, y) ? 0 : 0xFFFF;
    const std::uint16_t sample = sampleAt(x, y, channel, layout.pixelsPerLine, height);
    return layout.depth == 16 ? sample : (sample >> 8) * 257;
}

inline int channelOf(const QRgba64& color, int channel)
{
    return channel == 0 ? color.red() : channel == 1 ? color.green() : color.blue();
}

class ScratchFile {
public:
    ScratchFile()
    {
        std::string pattern = ::testing::TempDir() + "encoded-XXXXXX";
        fd_ = ::mkstemp(pattern.data());
        ::unlink(pattern.c_str());
    }
    ~ScratchFile() { ::close(fd_); }
    int fd() const { return fd_; }

    QByteArray bytes() const
    {
        struct stat info {};
        ::fstat(fd_, &info);
        QByteArray data(static_cast<qsizetype>(info.st_size), '\0');
        const ssize_t read = ::pread(fd_, data.data(), static_cast<std::size_t>(data.size()), 0);
        data.resize(read < 0 ? 0 : static_cast<qsizetype>(read));
        return data;
    }

private:
    int fd_ = -1;
};

struct Encoded {
    bool ok = false;
    int error = 0;
    int linesWritten = 0;
};

// Feeds `lineCount` lines of the test pattern (for a page `height` tall) and
// finishes; stops at the first failure like a caller would.
inline Encoded encode(ImageFormat format, int fd, const ImageLayout& layout, int lineCount, int height, int quality = 95)
{
    auto encoder = makeImageEncoder(format, fd, layout, quality);
    bool ok = true;
    for (int y = 0; y < lineCount && ok; ++y)
        ok = encoder->writeLine(rawLine(layout, y, height).data());
    ok = ok && encoder->finish();
    return {ok, encoder->errorNumber(), encoder->linesWritten()};
}
