#include "scan/FormatChoice.h"

#include "scan/ScanMode.h"

bool losslessFormatsHold(const ImageLayout& layout)
{
    if (layout.depth == 1)
        return layout.format == PixelFormat::Gray;
    return layout.depth == 8 || layout.depth == 16;
}

bool formatSuits(ImageFormat format, const ImageLayout& layout)
{
    // For 1-bit grey, JPEG fails here while the other formats pass; 1-bit colour fails for all.
    return losslessFormatsHold(layout) && !(format == ImageFormat::Jpeg && layout.depth == 1);
}

ImageFormat formatForPage(ImageFormat chosen, const ImageLayout& layout)
{
    return formatSuits(chosen, layout) ? chosen : ImageFormat::Png;
}

bool twoSidedDocumentFor(ImageFormat format, bool batch, bool oneFile)
{
    return format == ImageFormat::Pdf && oneFileForBatch(format, batch, oneFile);
}

bool oneFileForBatch(ImageFormat format, bool batch, bool asked)
{
    return asked && batch && (format == ImageFormat::Pdf || format == ImageFormat::Tiff);
}

ImageFormat formatForSettings(ImageFormat chosen, const OptionList& options)
{
    // Works from the options, before any page layout is known.
    if (chosen == ImageFormat::Jpeg && producesLineArt(options))
        return ImageFormat::Png;
    return chosen;
}
