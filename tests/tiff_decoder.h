// TIFF files decoded by libtiff, strip by strip.
#pragma once
#include "decoded_page.h"

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

inline DecodedPage decodeTiff(int fd, const ImageLayout& layout)
{
    const int reading = ::dup(fd);
    ::lseek(reading, 0, SEEK_SET);
    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFFdOpen(reading, "scan", "r"));
    if (!tiff) {
        ADD_FAILURE() << "libtiff cannot read the file";
        return {};
    }
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samplesPerPixel = 0, photometric = 0, compression = 0, unit = 0;
    float xResolution = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &xResolution);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    EXPECT_EQ(bits, layout.depth);
    EXPECT_EQ(samplesPerPixel, layout.channels());
    EXPECT_FLOAT_EQ(xResolution, static_cast<float>(kDpi));
    EXPECT_EQ(unit, RESUNIT_INCH);
    if (layout.depth == 1) {
        EXPECT_EQ(compression, COMPRESSION_CCITTFAX4) << "documents expect Group 4 line art";
    }
    const int expectedPhotometric = layout.depth == 1                ? PHOTOMETRIC_MINISWHITE
        : layout.format == PixelFormat::Rgb ? PHOTOMETRIC_RGB
                                            : PHOTOMETRIC_MINISBLACK;
    EXPECT_EQ(photometric, expectedPhotometric);
    if (bits != layout.depth || samplesPerPixel != layout.channels())
        return {};

    DecodedPage page;
    page.resize(static_cast<int>(width), static_cast<int>(height), samplesPerPixel);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff.get())));
    for (int y = 0; y < page.height; ++y) {
        if (TIFFReadScanline(tiff.get(), row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
            ADD_FAILURE() << "row " << y << " unreadable";
            return {};
        }
        for (int i = 0; i < page.width * page.channels; ++i) {
            int value = 0;
            if (bits == 1) {
                const bool black = bitAt(row.data(), i) == (photometric == PHOTOMETRIC_MINISWHITE ? 1 : 0);
                value = black ? 0 : 0xFFFF;
            } else if (bits == 8) {
                value = row[i] * 257;
            } else {
                std::uint16_t sample;
                std::memcpy(&sample, &row[2 * i], sizeof sample);
                value = sample;
            }
            page.samples[static_cast<std::size_t>(y) * page.width * page.channels + i] = value;
        }
    }
    return page;
}
