// Masks for the JBIG2 coder's suites: line art packed as scanners send it,
// text drawn with real fonts (Qt for the fonts only) and cut as a scanner's
// line art is, and made-up pages that reach the coder's edges.
#pragma once
#include "scan/ImageLayout.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

// A page of line art, packed as scanners send it: most significant bit
// first, a set bit is ink. The bits past the width are left set, so that a
// coder reading them shows.
struct Mask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bits;

    Mask(int w, int h) : width(w), height(h), bits(static_cast<std::size_t>(bytesPerLine()) * h, 0)
    {
        const int tail = w % 8;
        if (tail != 0)
            for (int y = 0; y < h; ++y)
                line(y)[bytesPerLine() - 1] = static_cast<std::uint8_t>(0xFF >> tail);
    }
    int bytesPerLine() const { return (width + 7) / 8; }
    std::uint8_t* line(int y) { return bits.data() + static_cast<std::size_t>(y) * bytesPerLine(); }
    const std::uint8_t* line(int y) const { return bits.data() + static_cast<std::size_t>(y) * bytesPerLine(); }
    bool ink(int x, int y) const { return (line(y)[x / 8] >> (7 - x % 8)) & 1; }
    void set(int x, int y) { line(y)[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8)); }
    ImageLayout layout() const
    {
        ImageLayout layout;
        layout.depth = 1;
        layout.pixelsPerLine = width;
        layout.bytesPerLine = bytesPerLine();
        layout.lines = height;
        layout.resolutionDpi = 300;
        return layout;
    }
};

// Drawn in grey with smoothing, then cut at half, as a scanner's line art is.
inline Mask drawn(int width, int height, const std::function<void(QPainter&)>& draw)
{
    QImage page(width, height, QImage::Format_Grayscale8);
    page.fill(255);
    {
        QPainter painter(&page);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        draw(painter);
    }
    Mask mask(width, height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* grey = page.constScanLine(y);
        for (int x = 0; x < width; ++x)
            if (grey[x] < 128)
                mask.set(x, y);
    }
    return mask;
}

inline QFont sans(double points, int dpi)
{
    QFont font("DejaVu Sans");
    font.setPixelSize(static_cast<int>(std::lround(points * dpi / 72)));
    return font;
}

inline const char* const kParagraph =
    "Please keep this letter with your papers. The meter in the cellar was read on Sunday morning and the "
    "figure is given overleaf, with the date of the reading and the number 6 819 308 of the meter itself.";

inline constexpr int kA4Width = 2480;  // at 300 dpi
inline constexpr int kA4Height = 3508;

inline Mask letter()
{
    return drawn(kA4Width, kA4Height, [](QPainter& p) {
        p.setPen(Qt::black);
        p.setFont(sans(16, 300));
        p.drawText(QRect(295, 300, 1900, 120), Qt::AlignLeft, "Reading of 3 March: 48 219 kWh");
        p.setFont(sans(11, 300));
        for (int line = 0; line < 30; ++line)
            p.drawText(QRect(295, 500 + line * 90, 1900, 90), Qt::AlignLeft | Qt::TextSingleLine, kParagraph);
        p.setFont(sans(6, 300));
        for (int line = 0; line < 6; ++line)
            p.drawText(QRect(295, 3200 + line * 40, 1900, 40), Qt::AlignLeft | Qt::TextSingleLine, kParagraph);
    });
}

// A form's grid of one-pixel rules with figures in its cells.
inline Mask tableRules()
{
    return drawn(kA4Width, 1400, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::black, 0));
        for (int row = 0; row <= 20; ++row)
            p.drawLine(200, 100 + row * 60, 2280, 100 + row * 60);
        for (int column = 0; column <= 8; ++column)
            p.drawLine(200 + column * 260, 100, 200 + column * 260, 1300);
        p.setFont(sans(8, 300));
        for (int row = 0; row < 20; ++row)
            for (int column = 0; column < 8; ++column)
                p.drawText(QRect(210 + column * 260, 100 + row * 60, 240, 60), Qt::AlignRight | Qt::AlignVCenter,
                           QString::number((row * 7919 + column * 104729) % 100000 / 100.0, 'f', 2));
    });
}

// The widest line art a flatbed gives: A4's 210 mm at 1200 dpi, 9921 pixels,
// with ink in the first and the last column.
inline Mask widest()
{
    Mask mask = drawn(9921, 160, [](QPainter& p) {
        p.setPen(Qt::black);
        p.setFont(sans(9, 1200));
        p.drawText(QRect(400, 10, 9400, 140), Qt::AlignLeft | Qt::TextSingleLine, kParagraph);
    });
    for (int y = 0; y < mask.height; ++y) {
        mask.set(0, y);
        mask.set(mask.width - 1, y);
    }
    return mask;
}

// Irregular, so that a mirrored or shifted bit shows.
inline Mask patterned(int width, int height)
{
    Mask mask(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x * 3 + y) % 7 < 3)
                mask.set(x, y);
    return mask;
}

// Salt and pepper everywhere: nothing to predict, so the coder's register
// carries and stuffs bytes at every turn.
inline Mask noise(int width, int height, int inkPerMille)
{
    Mask mask(width, height);
    std::mt19937 random(11);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (static_cast<int>(random() % 1000) < inkPerMille)
                mask.set(x, y);
    return mask;
}

inline Mask filled(int width, int height)
{
    Mask mask(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask.set(x, y);
    return mask;
}
