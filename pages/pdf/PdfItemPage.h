#pragma once
#include "pages/pdf/PdfSyntax.h"
#include "scan/ImageLayout.h"
#include "scan/ItemCut.h"

#include <string>

// An item's own page in a PDF: its size in points, and the `cm` operands that
// turn the scan (drawn from the page's origin at its own size) so that the
// item lies level on the page and fills it. The scan's pixels stay as they
// were scanned; only how they are drawn changes.
struct PdfItemPage {
    double width = 0;
    double height = 0;
    std::string matrix;
};

inline PdfItemPage pdfItemPage(const ItemCut& cut, const ImageLayout& layout, double pointsPerPixel)
{
    const ItemCutPixels item = itemCutPixels(cut, layout.pixelsPerLine);
    PdfItemPage page;
    page.width = item.width * pointsPerPixel;
    page.height = item.height * pointsPerPixel;
    // The item's centre with y upwards, as the page counts.
    const double centreX = item.centreX * pointsPerPixel;
    const double centreY = (layout.lines - item.centreY) * pointsPerPixel;
    const double c = item.cosine, s = item.sine;
    for (const double value : {c, s, -s, c})
        page.matrix += pdfNumber(value, 8) += ' ';
    page.matrix += pdfNumber(page.width / 2 - c * centreX + s * centreY);
    page.matrix += ' ';
    page.matrix += pdfNumber(page.height / 2 - s * centreX - c * centreY);
    return page;
}
