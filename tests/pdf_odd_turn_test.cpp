// Turns no measure could mean, as the tools people use show the page.
#include "turned_sheets.h"

#include <fcntl.h>
#include <climits>
#include <limits>

namespace {

// A turn no measure could mean is not applied as given: quarter turns count
// modulo four (each is a turn the viewer can take), an angle beyond ten
// degrees or not a number leaves the page unskewed (rather than skewed by
// some other angle), and the file stays sound.
TEST(PdfPageTurnTest, ImpossibleTurnsAreNotDrawn)
{
    if (!toolsThere())
        GTEST_SKIP() << "qpdf and poppler-utils are needed";
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        PageTurn given;
        PageTurn drawn;
    };
    const Case cases[] = {
        {{4, 0, kCream}, {0, 0, kCream}},
        {{-1, std::numeric_limits<double>::quiet_NaN(), kCream}, {3, 0, kCream}},
        {{INT_MIN, kInf, kCream}, {0, 0, kCream}},
        {{INT_MAX, -kInf, kCream}, {3, 0, kCream}},
        {{6, 10.01, kCream}, {2, 0, kCream}},
        {{0, -45, kCream}, {0, 0, kCream}},
        {{1, 1e308, kCream}, {1, 0, kCream}},
        {{0, -10, kCream}, {0, -10, kCream}},
        {{0, 1e-9, kCream}, {0, 0, kCream}},
    };
    ScratchFolder folder;
    const fs::path path = folder.path() / "odd.pdf";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    auto document = makeDocumentEncoder(ImageFormat::Pdf, fd);
    const RecognizedPage text = printedText();
    for (const Case& c : cases) {
        const QImage image = scanned(c.drawn);
        scanInto(document->beginPage(layoutOf(image)), image);
        ASSERT_TRUE(document->pageText(&text, c.given));
    }
    ASSERT_TRUE(document->finish());
    ::close(fd);

    expectSound(path);
    const int pages = static_cast<int>(std::size(cases));
    const std::string info = run("/usr/bin/pdfinfo -f 1 -l " + std::to_string(pages) + " " + path.string());
    for (int page = 1; page <= pages; ++page) {
        const Case& c = cases[page - 1];
        char name[64];
        std::snprintf(name, sizeof name, "%d quarter turns, %g degrees", c.given.quarterTurns, c.given.skewDegrees);
        expectReadsAsPrinted(path, page, {name, c.drawn, true, true}, info);
    }
}

}  // namespace
