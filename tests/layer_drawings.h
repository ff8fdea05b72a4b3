#pragma once
// A page's layers and its one picture as poppler, MuPDF and Ghostscript draw
// them, and how far apart two drawings are.
#include "document_pages.h"
#include "layered_pages.h"
#include "pages/codecs/JpegEncoder.h"
#include "pages/layers/PageLayers.h"
#include "pages/pdf/PdfLayeredPage.h"

#include <QImage>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

inline int level(const QImage& image, int x, int y)
{
    if (image.format() == QImage::Format_Grayscale8)
        return image.constScanLine(y)[x];
    const std::uint8_t* p = image.constScanLine(y) + 3 * x;
    return (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8;
}

inline std::string jpegOfPage(const QImage& image)
{
    std::string bytes;
    JpegWriter writer(
        [&](const std::uint8_t* data, std::size_t size) {
            bytes.append(reinterpret_cast<const char*>(data), size);
            return true;
        },
        75);
    ImageLayout layout;
    layout.format = image.format() == QImage::Format_Grayscale8 ? PixelFormat::Gray : PixelFormat::Rgb;
    layout.pixelsPerLine = image.width();
    layout.bytesPerLine = int(image.bytesPerLine());
    layout.lines = image.height();
    writer.begin(layout);
    for (int y = 0; y < image.height(); ++y)
        writer.writeLine(image.constScanLine(y));
    writer.end();
    return bytes;
}

// A PGM's grey levels, as the renderers write them.
inline QImage readPgm(const fs::path& file)
{
    QImage image;
    image.load(QString::fromStdString(file.string()), "PGM");
    return image.convertToFormat(QImage::Format_Grayscale8);
}

inline double meanDifferenceAt75Dpi(const QImage& page, const QImage& drawn)
{
    constexpr int kStep = made::kDpi / 75;
    const int width = std::min(page.width() / kStep, drawn.width());
    const int height = std::min(page.height() / kStep, drawn.height());
    double error = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int sum = 0;
            for (int dy = 0; dy < kStep; ++dy)
                for (int dx = 0; dx < kStep; ++dx)
                    sum += level(page, x * kStep + dx, y * kStep + dy);
            error += std::abs(double(sum) / (kStep * kStep) - drawn.constScanLine(y)[x]);
        }
    return error / (double(width) * height);
}

// The page kept as one picture, as today's pages are, nearly losslessly.
inline std::string onePicturePdf(const QImage& image)
{
    PageLayers one;
    one.width = image.width();
    one.height = image.height();
    one.resolutionDpi = made::kDpi;
    one.onePicture = true;
    LayerImage picture;
    picture.area = {0, 0, image.width(), image.height()};
    picture.width = image.width();
    picture.height = image.height();
    picture.channels = image.format() == QImage::Format_Grayscale8 ? 1 : 3;
    for (int y = 0; y < image.height(); ++y)
        picture.samples.insert(picture.samples.end(), image.constScanLine(y),
                               image.constScanLine(y) + image.width() * picture.channels);
    one.photos.push_back(std::move(picture));
    return layeredPagePdf(one, 95, MaskCoding::Jbig2).value_or("");
}

// Mean differences between two drawings at 75 dpi, over the whole page,
// away from the ink (paper, bands, pictures) and near it (a pixel at 75 dpi
// round the drawn ink), and how much lighter the first is near the ink.
struct Differences {
    double page = 0;
    double awayFromInk = 0;
    double nearInk = 0;
    double lighterNearInk = 0;
};

inline Differences meanDifferences(const QImage& a, const QImage& b, const QImage& ink)
{
    constexpr int kStep = made::kDpi / 75;
    const int width = std::min({a.width(), b.width(), ink.width() / kStep});
    const int height = std::min({a.height(), b.height(), ink.height() / kStep});
    std::vector<char> inked(std::size_t(width) * height, 0);
    for (int y = 0; y < height * kStep; ++y)
        for (int x = 0; x < width * kStep; ++x)
            if (ink.constScanLine(y)[x] < 128)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int bx = x / kStep + dx, by = y / kStep + dy;
                        if (bx >= 0 && by >= 0 && bx < width && by < height)
                            inked[std::size_t(by) * width + bx] = 1;
                    }
    double sums[2] = {};
    double lighter = 0;
    long counts[2] = {};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int near = inked[std::size_t(y) * width + x];
            const int difference = int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x]);
            sums[near] += std::abs(difference);
            lighter += near ? difference : 0;
            ++counts[near];
        }
    return {(sums[0] + sums[1]) / double(std::max(1L, counts[0] + counts[1])), sums[0] / double(std::max(1L, counts[0])),
            sums[1] / double(std::max(1L, counts[1])), lighter / double(std::max(1L, counts[1]))};
}

inline bool pdfToolsInstalled()
{
    for (const char* tool : {"/usr/bin/qpdf", "/usr/bin/pdfimages", "/usr/bin/pdftoppm", "/usr/bin/mutool", "/usr/bin/gs"})
        if (::access(tool, X_OK) != 0)
            return false;
    return true;
}
