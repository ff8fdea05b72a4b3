#include "pages/pdf/PdfLayeredPage.h"

#include "pages/codecs/Group4Encoder.h"
#include "pages/codecs/Jbig2Encoder.h"
#include "pages/codecs/JpegEncoder.h"
#include "pages/pdf/PdfSyntax.h"

#include <algorithm>
#include <cmath>

namespace {

bool jpegOf(const LayerImage& image, int quality, std::string& out)
{
    JpegWriter writer(
        [&](const std::uint8_t* data, std::size_t size) {
            out.append(reinterpret_cast<const char*>(data), size);
            return true;
        },
        quality);
    ImageLayout layout;
    layout.format = image.channels == 3 ? PixelFormat::Rgb : PixelFormat::Gray;
    layout.depth = 8;
    layout.pixelsPerLine = image.width;
    layout.bytesPerLine = image.width * image.channels;
    layout.lines = image.height;
    if (!writer.begin(layout))
        return false;
    for (int y = 0; y < image.height; ++y)
        if (!writer.writeLine(&image.samples[std::size_t(y) * std::size_t(layout.bytesPerLine)]))
            return false;
    return writer.end();
}

ImageLayout maskLayout(const TextMask& mask)
{
    ImageLayout layout;
    layout.depth = 1;
    layout.pixelsPerLine = mask.area.width;
    layout.bytesPerLine = int(mask.bytesPerRow());
    layout.lines = mask.area.height;
    return layout;
}

template <typename Writer>
Writer writerInto(std::string& out, auto... form)
{
    return Writer(
        [&out](const std::uint8_t* data, std::size_t size) {
            out.append(reinterpret_cast<const char*>(data), size);
            return true;
        },
        form...);
}

bool group4Of(const TextMask& mask, std::string& out)
{
    Group4Writer writer = writerInto<Group4Writer>(out);
    if (!writer.begin(maskLayout(mask)))
        return false;
    for (int y = 0; y < mask.area.height; ++y)
        if (!writer.writeLine(&mask.bits[std::size_t(y) * mask.bytesPerRow()]))
            return false;
    return writer.end();
}

// The rows and columns a mask's ink spans, its left edge on a whole byte so
// that its rows are coded from the mask's own bytes; white pages a row.
Jbig2Writer::Region inkRegion(const TextMask& mask)
{
    const std::size_t bytes = mask.bytesPerRow();
    int top = -1, bottom = -1;
    std::vector<std::uint8_t> columns(bytes, 0);
    for (int y = 0; y < mask.area.height; ++y) {
        const std::uint8_t* row = &mask.bits[std::size_t(y) * bytes];
        std::uint8_t any = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            columns[i] |= row[i];
            any |= row[i];
        }
        if (any) {
            top = top < 0 ? y : top;
            bottom = y;
        }
    }
    if (top < 0)
        return {0, 0, std::min(8, mask.area.width), 1};
    const auto first = std::size_t(std::find_if(columns.begin(), columns.end(), [](std::uint8_t b) { return b; }) - columns.begin());
    std::size_t last = bytes - 1;
    while (!columns[last])
        --last;
    int right = int(last) * 8 + 7;
    while (!((columns[last] >> (7 - right % 8)) & 1))
        --right;
    const int left = int(first) * 8;
    return {left, top, std::min(right, mask.area.width - 1) - left + 1, bottom - top + 1};
}

bool jbig2Of(const TextMask& mask, std::string& out)
{
    Jbig2Writer writer = writerInto<Jbig2Writer>(out, Jbig2Writer::Form::Embedded);
    const Jbig2Writer::Region region = inkRegion(mask);
    if (!writer.begin(maskLayout(mask), region))
        return false;
    for (int y = region.y; y < region.y + region.height; ++y)
        if (!writer.writeLine(&mask.bits[std::size_t(y) * mask.bytesPerRow() + std::size_t(region.x) / 8]))
            return false;
    return writer.end();
}

std::string imageObject(const std::string& entries, const std::string& data)
{
    std::string body = "<< /Type /XObject /Subtype /Image " + entries + " /Length " + std::to_string(data.size())
        + " >>\nstream\n";
    body += data;
    body += "\nendstream";
    return body;
}

std::string fill(LayerColour colour, bool grey)
{
    if (grey)
        return pdfNumber(colour.red / 255.0) + " g ";
    return pdfNumber(colour.red / 255.0) + " " + pdfNumber(colour.green / 255.0) + " " + pdfNumber(colour.blue / 255.0)
        + " rg ";
}

}  // namespace

std::string layeredResources(std::size_t imageCount, int firstObject)
{
    std::string resources = "<<";
    for (std::size_t i = 0; i < imageCount; ++i)
        resources += " /L" + std::to_string(i) + " " + pdfReference(firstObject + int(i));
    return resources + " >>";
}

std::optional<PdfLayeredDrawing> drawLayeredPage(const PageLayers& layers, int firstObject, int jpegQuality,
                                                 MaskCoding coding)
{
    if (layers.width <= 0 || layers.height <= 0 || layers.resolutionDpi <= 0)
        return std::nullopt;
    const double scale = 72.0 / layers.resolutionDpi;
    const double pageHeight = layers.height * scale;
    PdfLayeredDrawing drawing;
    // An image drawn over `width` × `height` of the scan's pixels, its top
    // left at (x, y) counted from the page's top left.
    // `inset`: a thousandth of a point inside on every side. Renderers
    // paint the pixels an image's edges fall in, so an image placed exactly
    // on the pixels' edges is painted a pixel wider than it is, resampled,
    // its pixels moved over (poppler) or blurred (MuPDF). Inset, a
    // photograph covers exactly its own pixels at the scan's resolution in
    // poppler, MuPDF and Ghostscript alike.
    auto draw = [&](const std::string& image, double x, double y, double width, double height, bool inset = false) {
        const std::string name = "/L" + std::to_string(drawing.images.size());
        drawing.images.push_back(image);
        const double by = inset ? 0.001 : 0;
        const int decimals = inset ? 4 : 3;
        drawing.content += pdfNumber(width * scale - 2 * by, decimals) + " 0 0 "
            + pdfNumber(height * scale - 2 * by, decimals) + " " + pdfNumber(x * scale + by, decimals) + " "
            + pdfNumber(pageHeight - (y + height) * scale + by, decimals) + " cm " + name + " Do Q\n";
    };
    auto photograph = [&](const LayerImage& image, std::size_t& bytes, bool inset) {
        std::string data;
        if (!jpegOf(image, jpegQuality, data))
            return false;
        bytes += data.size();
        drawing.content += "q ";
        draw(imageObject(std::string("/Width ") + std::to_string(image.width) + " /Height "
                             + std::to_string(image.height) + " /ColorSpace "
                             + (image.channels == 3 ? "/DeviceRGB" : "/DeviceGray")
                             + " /BitsPerComponent 8 /Filter /DCTDecode",
                         data),
             image.area.x, image.area.y, image.area.width, image.area.height, inset);
        return true;
    };

    if (!layers.onePicture) {
        if (layers.flatBackground) {
            drawing.content += "q " + fill(layers.paper, layers.grey) + "0 0 " + pdfNumber(layers.width * scale) + " "
                + pdfNumber(pageHeight) + " re f Q\n";
        } else {
            // The reduced image's pixels are whole steps of the scan's: it
            // reaches a little past the page's right and bottom edges, which
            // the page's box cuts off.
            const LayerImage& background = layers.background;
            const double step = double(layers.width) / background.width;
            const double stepDown = double(layers.height) / background.height;
            const double reduction = std::max(std::ceil(step - 1e-9), std::ceil(stepDown - 1e-9));
            LayerImage placed = background;
            placed.area = {0, 0, int(background.width * reduction), int(background.height * reduction)};
            if (!photograph(placed, drawing.backgroundBytes, false))
                return std::nullopt;
        }
        for (const TextMask& mask : layers.masks) {
            std::string data;
            const bool coded = coding == MaskCoding::Jbig2 ? jbig2Of(mask, data) : group4Of(mask, data);
            if (!coded)
                return std::nullopt;
            drawing.maskBytes += data.size();
            std::string entries = "/Width " + std::to_string(mask.area.width) + " /Height "
                + std::to_string(mask.area.height) + " /ImageMask true /BitsPerComponent 1 /Filter ";
            if (coding == MaskCoding::Jbig2)
                entries += "/JBIG2Decode";
            else
                entries += "/CCITTFaxDecode /DecodeParms << /K -1 /Columns " + std::to_string(mask.area.width)
                    + " /Rows " + std::to_string(mask.area.height) + " >>";
            drawing.content += "q " + fill(mask.colour, layers.grey);
            draw(imageObject(entries, data), mask.area.x, mask.area.y, mask.area.width, mask.area.height);
        }
    }
    // A page kept whole is drawn as its one picture would be.
    for (const LayerImage& photo : layers.photos)
        if (!photograph(photo, drawing.photoBytes, !layers.onePicture))
            return std::nullopt;
    drawing.resources = layeredResources(drawing.images.size(), firstObject);
    return drawing;
}

std::optional<std::string> layeredPagePdf(const PageLayers& layers, int jpegQuality, MaskCoding coding)
{
    constexpr int kFirstImage = 5;
    const auto drawing = drawLayeredPage(layers, kFirstImage, jpegQuality, coding);
    if (!drawing)
        return std::nullopt;
    const double scale = 72.0 / layers.resolutionDpi;
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + pdfNumber(layers.width * scale) + " "
            + pdfNumber(layers.height * scale) + "] /Resources << /XObject " + drawing->resources
            + " >> /Contents 4 0 R >>",
        pdfStream(drawing->content),
    };
    objects.insert(objects.end(), drawing->images.begin(), drawing->images.end());
    return pdfFileOf(objects);
}
