#pragma once
#include <cstddef>
#include <cstdint>

// Whether a sheet carries ink, judged on the small copy the window keeps of
// each page (8-bit grey or RGB rows, any resolution from about 25 dpi up),
// once the page has ended. It promises:
//  - really blank paper is blank: a tinted sheet (cream, recycled grey, light
//    blue), faint show-through of the other side, a few specks of dust and the
//    sensor's noise never count;
//  - a sheet with one short line of text, a signature or a page number is
//    never blank;
//  - in doubt the page is kept: a copy too dark to have paper, or with no
//    pixels at all, is not blank.
//
// The rule. Paper is the sheet's own level, the 90th percentile of brightness
// inside a 5 mm margin (the margin holds the sheet's edge and its shadow). Ink
// is a pixel darker than 75 % of that level, so tinted paper is judged as
// white paper is. Ink counts only where a 4 mm square (stepped by 2 mm) holds
// at least 0.5 mm² of it: a printed mark is ink gathered in one place, a speck
// of dust is not. The page is blank when no square does.
//
// Why not a share of the page: on A4, an 8 pt page number is 0.002 % of the
// page and one short line 0.03 %, against 0.001 % of ink pixels on a dusty
// blank back, so a share threshold (a peer's 0.15 % among them) drops sheets
// people wrote on. The evidence, on sheets as the window's copy shows them
// after 300 and 150 dpi scans (tests/page_ink_test.cpp, and the paper stack's
// own sheets in tests/e2e/test_paper_stack.py):
//  - the largest mark on a blank back, dust and all, is 0.13 to 0.23 mm²; an
//    8 pt page number makes 0.90 mm², pencil initials 2.0, a signature 2.6, a
//    short line 4: the 0.5 mm² line sits a factor of 2 from either side;
//  - show-through as strong as a fifth of the back's print keeps 82 % of the
//    paper's level, soft pencil on recycled grey paper falls to 70 %, black
//    and blue ink far lower: 75 % sits between; noise of 8 levels never
//    reaches it.
struct PixelRows {
    const std::uint8_t* pixels = nullptr;  // first row; rows top to bottom
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;  // bytes from one row to the next
    int channels = 1;           // 1 (grey) or 3 (RGB)
    double resolutionDpi = 0;   // of this copy, not of the scan
};

struct PaperColour {
    std::uint8_t red = 255;
    std::uint8_t green = 255;
    std::uint8_t blue = 255;
};

struct PageInk {
    bool blank = false;
    // Ink that counts, as a share of the pixels looked at (0 to 1).
    double inkShare = 0;
    // The most ink in any one 4 mm square, in mm²: what the verdict rests on.
    double largestMarkMm2 = 0;
    // The sheet's own colour, for whoever fills around a turned page.
    PaperColour paper;
    int paperLevel = 255;
};

namespace pageink {
inline constexpr double marginMm = 5.0;
inline constexpr double paperPercentile = 0.90;
inline constexpr double inkBelowPaper = 0.75;
inline constexpr double squareMm = 4.0;
inline constexpr double markMm2 = 0.5;
// Paper darker than this is no paper: an unlit or covered sheet is kept.
inline constexpr int darkestPaper = 96;
}

PageInk measurePageInk(const PixelRows& page);
