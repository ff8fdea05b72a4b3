#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

// Scanners that send colour as three separate frames (red, green, blue) give
// each plane whole before the next begins. The planes wait in unnamed
// temporary files, so memory stays at a few lines whatever the page size.
class PlaneInterleaver {
public:
    // depth: 1, 8 or 16 bits per sample; planeBytesPerLine may include padding.
    PlaneInterleaver(int pixelsPerLine, int depth, int planeBytesPerLine);
    ~PlaneInterleaver();

    // channel: 0 red, 1 green, 2 blue. False when the spool cannot be written.
    bool addLine(int channel, const std::uint8_t* line);
    long linesIn(int channel) const { return lines_[static_cast<std::size_t>(channel)]; }
    int interleavedBytesPerLine() const;
    // Hands out the lines all three planes have, as interleaved RGB.
    bool interleave(const std::function<bool(const std::uint8_t* line)>& sink);
    int errorNumber() const { return error_; }

private:
    int pixelsPerLine_;
    int depth_;
    int planeBytesPerLine_;
    std::FILE* planes_[3] = {nullptr, nullptr, nullptr};
    long lines_[3] = {0, 0, 0};
    int error_ = 0;
};
