/*
 * Maps each image format to its extension, its display name and the page encoder that writes it.
 * In each switch PNG breaks out to the final return, so a value outside the enum is treated as PNG
 * too.
 */
#include "scan/ImageEncoder.h"

#include "scan/JpegEncoder.h"
#include "scan/PageEncoder.h"
#include "scan/PdfEncoder.h"
#include "scan/PngEncoder.h"
#include "scan/TiffEncoder.h"

std::string extensionFor(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Jpeg:
        return "jpg";
    case ImageFormat::Tiff:
        return "tiff";
    case ImageFormat::Pdf:
        return "pdf";
    case ImageFormat::Png:
        break;
    }
    return "png";
}

std::string displayNameFor(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Jpeg:
        return "JPEG";
    case ImageFormat::Tiff:
        return "TIFF";
    case ImageFormat::Pdf:
        return "PDF";
    case ImageFormat::Png:
        break;
    }
    return "PNG";
}

const std::vector<ImageFormat>& allImageFormats()
{
    // Built on the first call and kept, so the returned reference stays valid between calls.
    static const std::vector<ImageFormat> formats {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Tiff,
                                                   ImageFormat::Pdf};
    return formats;
}

std::unique_ptr<ImageEncoder> makeImageEncoder(ImageFormat format, int fd, const ImageLayout& layout,
                                               int jpegQuality)
{
    // The answer is handed to the encoder rather than acted on here: an unsuitable layout still
    // yields an object, not null.
    const bool usable = encodable(format, layout);
    switch (format) {
    case ImageFormat::Jpeg:
        return std::make_unique<PageEncoder<JpegWriter>>(fd, layout, usable, jpegQuality);
    case ImageFormat::Tiff:
        // TIFF passes the descriptor a second time as its extra argument, where JPEG passes the
        // quality; the other formats ignore the quality.
        return std::make_unique<PageEncoder<TiffWriter>>(fd, layout, usable, fd);
    case ImageFormat::Pdf:
        return std::make_unique<PageEncoder<PdfWriter>>(fd, layout, usable);
    case ImageFormat::Png:
        break;
    }
    return std::make_unique<PageEncoder<PngWriter>>(fd, layout, usable);
}
