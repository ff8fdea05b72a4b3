#include "pages/codecs/ImageEncoder.h"

#include "pages/codecs/ItemCutEncoder.h"
#include "pages/codecs/JpegEncoder.h"
#include "pages/codecs/PageEncoder.h"
#include "pages/pdf/PdfEncoder.h"
#include "pages/codecs/PngEncoder.h"
#include "pages/codecs/TiffEncoder.h"

#include <utility>

std::unique_ptr<ImageEncoder> makeImageEncoder(ImageFormat format, int fd, const ImageLayout& layout,
                                               int jpegQuality, const ItemCut& cut, PageHolder holder)
{
    if (cut.cuts() && format == ImageFormat::Pdf)
        return std::make_unique<PageEncoder<PdfWriter>>(fd, layout, encodable(format, layout), jpegQuality, cut);
    if (cut.cuts() && layout.pixelsPerLine > 0 && encodable(format, layout))
        return makeItemCutEncoder(layout, cut, [&](const ImageLayout& cutLayout) {
            return makeImageEncoder(format, fd, cutLayout, jpegQuality);
        });
    const bool usable = encodable(format, layout);
    switch (format) {
    case ImageFormat::Jpeg:
        return std::make_unique<PageEncoder<JpegWriter>>(fd, layout, usable, jpegQuality);
    case ImageFormat::Tiff:
        return std::make_unique<PageEncoder<TiffWriter>>(fd, layout, usable, fd);
    case ImageFormat::Pdf:
        return std::make_unique<PageEncoder<PdfWriter>>(fd, layout, usable, jpegQuality, ItemCut{}, std::move(holder));
    case ImageFormat::Png:
        break;
    }
    return std::make_unique<PageEncoder<PngWriter>>(fd, layout, usable);
}
