#include "pages/pdf/PdfPageTurn.h"

#include "pages/pdf/PdfEncoder.h"
#include "pages/pdf/PdfSyntax.h"

#include <cmath>

PageTurn drawnTurn(const PageTurn& turn)
{
    PageTurn drawn = turn;
    drawn.quarterTurns = (turn.quarterTurns % 4 + 4) % 4;
    if (!std::isfinite(turn.skewDegrees) || std::abs(turn.skewDegrees) > PdfWriter::kMaxSkewDegrees)
        drawn.skewDegrees = 0;
    return drawn;
}

std::string pdfMatrix(double a, double b, double c, double d, double e, double f)
{
    std::string matrix;
    for (const double value : {a, b, c, d})
        matrix += pdfNumber(value, 8) += ' ';
    matrix += pdfNumber(e);
    matrix += ' ';
    matrix += pdfNumber(f);
    return matrix;
}

std::string skewMatrix(double degrees, double width, double height)
{
    const double angle = degrees * M_PI / 180;
    const double cosine = std::cos(angle);
    const double sine = std::sin(angle);
    const double centreX = width / 2;
    const double centreY = height / 2;
    return pdfMatrix(cosine, -sine, sine, cosine, centreX - cosine * centreX - sine * centreY,
                     centreY + sine * centreX - cosine * centreY);
}

std::string uprightMatrix(int quarterTurns, double width, double height)
{
    switch (quarterTurns) {
    case 1:
        return pdfMatrix(0, 1, -1, 0, width, 0);
    case 2:
        return pdfMatrix(-1, 0, 0, -1, width, height);
    case 3:
        return pdfMatrix(0, -1, 1, 0, 0, height);
    default:
        return pdfMatrix(1, 0, 0, 1, 0, 0);
    }
}

std::string paperFill(const PageTurn& turn, const std::string& width, const std::string& height)
{
    std::string fill = "q ";
    for (const std::uint8_t channel : turn.paper)
        fill += pdfNumber(channel / 255.0) += ' ';
    fill += "rg 0 0 ";
    fill += width;
    fill += ' ';
    fill += height;
    fill += " re f Q ";
    return fill;
}
