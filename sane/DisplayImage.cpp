/*
 * Shrinks a page to a small 8-bit image while its lines arrive. The constructor chooses a step,
 * addLine keeps the lines and pixels that are multiples of it, and takeNewRows hands out the rows
 * filled since its last call. When a page of unknown height runs out of rows, thinByHalf doubles
 * the step and goes on in the same room. Throughout, row r holds page line r * step_.
 */
#include "sane/DisplayImage.h"

#include <algorithm>
#include <cstring>

namespace {

// Pixels 0, n, 2n, … of an 8-bit row, side by side.
void pickEveryNthPixel(std::uint8_t* to, const std::uint8_t* from, int pixels, int n, int channels)
{
    const std::size_t stride = static_cast<std::size_t>(n) * static_cast<std::size_t>(channels);
    for (int x = 0; x < pixels; ++x)
        std::memcpy(to + static_cast<std::size_t>(x) * channels, from + x * stride, static_cast<std::size_t>(channels));
}

}

DisplayImage::DisplayImage(const ImageLayout& layout, int maxWidth, int maxHeight) : layout_(layout)
{
    // Rounded up so that the copy stays within the limit: 2480 pixels into 1000 give step 3 and a
    // width of 826.
    const int byWidth = (layout.pixelsPerLine + maxWidth - 1) / std::max(1, maxWidth);
    const int byHeight = layout.lines > 0 ? (layout.lines + maxHeight - 1) / std::max(1, maxHeight) : 1;
    step_ = std::max({1, byWidth, byHeight});
    width_ = std::max(1, layout.pixelsPerLine / step_);
    const int rows = layout.lines > 0 ? std::max(1, layout.lines / step_) : std::max(1, maxHeight);
    image_ = QImage(width_, rows, layout.format == PixelFormat::Rgb ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    image_.fill(Qt::white);
}

int DisplayImage::pixelSample(const std::uint8_t* line, int pixel, int channel) const
{
    const int channels = layout_.channels();
    const long sample = static_cast<long>(pixel) * channels + channel;
    switch (layout_.depth) {
    case 1:
        // The leftmost pixel is the highest bit and a set bit is black: sample 10 is in byte 1,
        // shifted right by 5.
        return (line[sample / 8] >> (7 - sample % 8)) & 1 ? 0 : 255;
    case 16: {
        std::uint16_t value;
        // Copied because the line need not be aligned for 16-bit access. The samples are in the
        // machine's byte order, and the high byte is kept.
        std::memcpy(&value, line + sample * 2, 2);
        return value >> 8;
    }
    default:
        return line[sample];
    }
}

void DisplayImage::addLine(const std::uint8_t* line)
{
    const int index = linesSeen_++;
    if (index % step_ != 0)
        return;
    if (rowsFilled_ >= image_.height()) {
        if (layout_.lines > 0)
            return;
        thinByHalf();
        if (index % step_ != 0)
            return;
    }
    std::uint8_t* row = image_.scanLine(rowsFilled_++);
    const int channels = layout_.channels();
    // This runs on the thread that reads the page: 8-bit samples, by far the
    // most common, are picked straight out of the line.
    if (layout_.depth == 8) {
        pickEveryNthPixel(row, line, width_, step_, channels);
        return;
    }
    for (int x = 0; x < width_; ++x) {
        for (int channel = 0; channel < channels; ++channel)
            row[x * channels + channel] = static_cast<std::uint8_t>(pixelSample(line, x * step_, channel));
    }
}

// Keeps every other row and column: row r then holds line r * step_ of the
// page again, and the copy never needs more room than it first took.
void DisplayImage::thinByHalf()
{
    const int channels = layout_.channels();
    const int width = std::max(1, width_ / 2);
    // Rounded up because row 0 stays: of 5 rows, 0, 2 and 4 are kept.
    const int rows = (rowsFilled_ + 1) / 2;
    QImage thinned(width, image_.height(), image_.format());
    thinned.fill(Qt::white);
    for (int y = 0; y < rows; ++y) {
        pickEveryNthPixel(thinned.scanLine(y), image_.constScanLine(y * 2), width, 2, channels);
    }
    image_ = thinned;
    step_ *= 2;
    width_ = width;
    rowsFilled_ = rows;
    // The rows already handed out now stand for other page lines, so all of them are handed out
    // again.
    rowsTaken_ = 0;
}

DisplayRows DisplayImage::takeNewRows()
{
    DisplayRows taken;
    if (rowsFilled_ == rowsTaken_)
        return taken;
    taken.rows = image_.copy(0, rowsTaken_, width_, rowsFilled_ - rowsTaken_);
    taken.firstRow = rowsTaken_;
    taken.totalRows = layout_.lines > 0 ? image_.height() : -1;
    rowsTaken_ = rowsFilled_;
    return taken;
}

QImage DisplayImage::image() const
{
    // The full height is returned even early on, with the rows still to come left white.
    if (layout_.lines > 0)
        return image_.copy();
    return image_.copy(0, 0, width_, std::max(1, rowsFilled_));
}
