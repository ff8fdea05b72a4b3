/*
 * Gives each image format its extension, without a dot, and its display name, and lists the
 * formats with PNG first.
 */
#include "scan/ImageFormat.h"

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
        // Leaves the switch for the shared return, which also covers values outside the enum.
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
    static const std::vector<ImageFormat> formats {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Tiff,
                                                   ImageFormat::Pdf};
    return formats;
}
