#pragma once
#include <cstddef>
#include <cstdint>

enum class PixelFormat { Gray, Rgb };

// The shape of the raw lines a scanner delivers for one page, independent of
// the scanner library. Samples of depth 16 are in host byte order; at depth 1
// a set bit is black, most significant bit first.
struct ImageLayout {
    PixelFormat format = PixelFormat::Gray;
    int depth = 8;
    int pixelsPerLine = 0;
    int bytesPerLine = 0;
    int lines = -1;  // -1: not known until the scan ends (hand scanners)
    double resolutionDpi = 0;

    int channels() const { return format == PixelFormat::Rgb ? 3 : 1; }
    // A line without the device's padding: the samples packed, the last byte
    // filled up with unused bits.
    std::size_t packedBytesPerLine() const
    {
        return (static_cast<std::size_t>(pixelsPerLine) * static_cast<std::size_t>(channels())
                    * static_cast<std::size_t>(depth)
                + 7)
            / 8;
    }
};
