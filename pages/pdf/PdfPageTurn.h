#pragma once
#include "scan/PageTurn.h"

#include <string>

// How a page's turn is drawn in a PDF. Quarter turns are left to the page's
// rotation entry, so the image's bytes stay as scanned; a skew places the
// image turned about the page's centre, over the paper's colour where the
// turned image leaves the corners bare; and the text, read on the upright
// page, is taken back into the page's own space. Sizes are in points.

// The turn as it is drawn: one that could only be a wrong measure (an angle
// beyond PdfWriter::kMaxSkewDegrees or not finite) turns nothing rather
// than a page the wrong way, and quarter turns count modulo four.
PageTurn drawnTurn(const PageTurn& turn);

// The matrix operands of a `cm`.
std::string pdfMatrix(double a, double b, double c, double d, double e, double f);

// Places the image turned clockwise (as the page is seen) by the skew about
// the page's centre: the quarter turns the viewer adds turn about the same
// centre, so the order of the two does not matter.
std::string skewMatrix(double degrees, double width, double height);

// Takes the page as the viewer shows it after the rotation entry's quarter
// turns clockwise (where the text was read) back to the page's own space.
std::string uprightMatrix(int quarterTurns, double width, double height);

// The whole page filled with the paper's colour.
std::string paperFill(const PageTurn& turn, const std::string& width, const std::string& height);
