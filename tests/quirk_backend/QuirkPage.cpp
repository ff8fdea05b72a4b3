#include "QuirkPage.h"

#include <algorithm>
#include <fstream>

namespace quirk {
namespace {

constexpr double inset = 4;
constexpr double frameWidth = 2;
constexpr double squareFrom = 10, squareTo = 30;
constexpr double digitTop = 10, digitWidth = 12, digitHeight = 20, digitGap = 4, stroke = 2.5;

// Segments a (top), b, c, d (foot), e, f, g (middle), one bit each.
constexpr unsigned char segmentsOf[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};

bool within(double value, double from, double to)
{
    return value >= from && value < to;
}

bool digitInk(int digit, double x, double y)
{
    const unsigned segments = segmentsOf[digit];
    const double half = digitHeight / 2;
    const bool top = within(y, 0, stroke), middle = within(y, half - stroke / 2, half + stroke / 2),
               foot = within(y, digitHeight - stroke, digitHeight);
    const bool left = within(x, 0, stroke), right = within(x, digitWidth - stroke, digitWidth);
    const bool upper = within(y, 0, half), lower = within(y, half, digitHeight);
    return ((segments & 0x01) && top && within(x, 0, digitWidth))
        || ((segments & 0x02) && right && upper) || ((segments & 0x04) && right && lower)
        || ((segments & 0x08) && foot && within(x, 0, digitWidth))
        || ((segments & 0x10) && left && lower) || ((segments & 0x20) && left && upper)
        || ((segments & 0x40) && middle && within(x, 0, digitWidth));
}

}

std::shared_ptr<const SheetImage> readSheetImage(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    if (!(file >> magic >> width >> height >> maximum) || magic != "P5" || maximum != 255 || width <= 0
        || height <= 0)
        return nullptr;
    file.get();
    auto image = std::make_shared<SheetImage>();
    image->width = width;
    image->height = height;
    image->grey.resize(static_cast<std::size_t>(width) * height);
    if (!file.read(reinterpret_cast<char*>(image->grey.data()), static_cast<std::streamsize>(image->grey.size())))
        return nullptr;
    return image;
}

int PageDrawing::bytesPerLine() const
{
    return depth == 1 ? (pixelsPerLine + 7) / 8 : pixelsPerLine * channels;
}

bool PageDrawing::ink(double x, double y) const
{
    if (turned) {
        x = paperWidth - x;
        y = paperLength - y;
    }
    if (!within(x, 0, paperWidth) || !within(y, 0, paperLength))
        return false;
    const bool inFrame = within(x, inset, paperWidth - inset) && within(y, inset, paperLength - inset);
    const bool inInner = within(x, inset + frameWidth, paperWidth - inset - frameWidth)
        && within(y, inset + frameWidth, paperLength - inset - frameWidth);
    if (inFrame && !inInner)
        return true;
    if (within(x, squareFrom, squareTo) && within(y, squareFrom, squareTo))
        return true;
    if (within(x, paperWidth * 0.3, paperWidth * 0.7) && within(y, paperLength - 14, paperLength - 10))
        return true;
    int digits[10];
    int count = 0;
    for (int n = std::max(number, 0); count == 0 || n > 0; n /= 10)
        digits[count++] = n % 10;
    for (int i = 0; i < count; ++i) {
        const double digitLeft = squareTo + digitGap + i * (digitWidth + digitGap);
        if (digitInk(digits[count - 1 - i], x - digitLeft, y - digitTop))
            return true;
    }
    return false;
}

std::uint8_t PageDrawing::grey(double x, double y) const
{
    if (turned) {
        x = paperWidth - x;
        y = paperLength - y;
    }
    const int column = static_cast<int>(x / 25.4 * 300), row = static_cast<int>(y / 25.4 * 300);
    if (column < 0 || row < 0 || column >= image->width || row >= image->height)
        return 255;
    return image->grey[static_cast<std::size_t>(row) * image->width + column];
}

void PageDrawing::drawLine(int line, std::vector<std::uint8_t>& out) const
{
    out.assign(bytesPerLine(), 0);
    const double mmPerPixel = 25.4 / dpi;
    const double y = top + (line + 0.5) * mmPerPixel;
    for (int px = 0; px < pixelsPerLine; ++px) {
        const double x = left + (px + 0.5) * mmPerPixel;
        const std::uint8_t level = image ? grey(x, y) : ink(x, y) ? 0 : 255;
        if (depth == 1) {
            if (level < 128)
                out[px / 8] |= std::uint8_t(0x80 >> (px % 8));
        } else {
            std::fill_n(out.begin() + px * channels, channels, level);
        }
    }
}

}
