// Decoding what the encoders wrote, each format by an independent reader.
#pragma once
#include "decoded_page.h"
#include "pdf_page_reader.h"
#include "tiff_decoder.h"

inline DecodedPage decodeWithQt(ImageFormat format, const QByteArray& bytes, const ImageLayout& layout)
{
    // Depth and colour type are read from the raw header, since QImage may convert the samples to
    // a layout of its own. The signature takes 8 bytes, the chunk's length and type 8, width and
    // height 8, so the depth is byte 24 and the colour type byte 25.
    if (format == ImageFormat::Png && bytes.size() > 26) {
        EXPECT_EQ(static_cast<int>(bytes[24]), layout.depth) << "PNG bit depth";
        EXPECT_EQ(static_cast<int>(bytes[25]), layout.format == PixelFormat::Rgb ? 2 : 0) << "PNG colour type";
    }
    QImage image;
    if (!image.loadFromData(bytes, format == ImageFormat::Png ? "PNG" : "JPEG")) {
        ADD_FAILURE() << "Qt cannot read the file";
        return {};
    }
    EXPECT_EQ(image.dotsPerMeterX(), kDotsPerMeterAt300Dpi);
    // This works both ways: a colour page must contain at least one pixel whose components differ,
    // or it counts as grey.
    EXPECT_EQ(image.allGray(), layout.format == PixelFormat::Gray);
    DecodedPage page;
    page.resize(image.width(), image.height(), layout.channels());
    // rgba64 gives 8-bit components on the 16-bit scale, 0x12 as 0x1212, which agrees with the
    // factor 257 used for TIFF and PDF.
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            for (int c = 0; c < page.channels; ++c)
                page.at(x, y, c) = channelOf(image.pixelColor(x, y).rgba64(), c);
    return page;
}

inline DecodedPage decodePage(ImageFormat format, const ScratchFile& file, const ImageLayout& layout)
{
    switch (format) {
    case ImageFormat::Tiff:
        return decodeTiff(file.fd(), layout);
    case ImageFormat::Pdf: {
        const PdfPage page = readPdf(file.bytes(), layout);
        // Points are pixels * 72 / dpi, so 600 pixels at 300 dpi make 144. An unreadable PDF has 0
        // for both sides and passes here, but readPdf has already added its failure.
        EXPECT_NEAR(page.mediaWidth, page.image.width * 72 / kDpi, 0.001) << "page width in points";
        EXPECT_NEAR(page.mediaHeight, page.image.height * 72 / kDpi, 0.001) << "page height in points";
        return page.image;
    }
    default:
        return decodeWithQt(format, file.bytes(), layout);
    }
}

inline off_t sizeOf(int fd)
{
    // Zeroed first, so a failing fstat gives size 0. Asking by descriptor needs no file name and
    // leaves the read position alone.
    struct stat info {};
    ::fstat(fd, &info);
    return info.st_size;
}

// An aggregate that test lists fill by position, so the order of its members matters to them.
struct PageCase {
    ImageFormat format;
    PixelFormat pixels;
    int depth;
};

using PageParam = std::tuple<PageCase, bool>;  // the case, and whether the height is known up front
