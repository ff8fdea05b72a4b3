// A page that lay askew, upside down or on its side in the feeder, as the
// tools people use show and read it once it is given its turn.
#include "turned_sheets.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>

namespace {

const Sheet kSheets[] = {
    {"straight", {0, 0, kCream}, true, true},
    {"rising 3 degrees", {0, 3, kCream}, true, true},
    {"falling 1.6 degrees", {0, -1.6, kCream}, true, true},
    {"on its left side", {1, 0, kCream}, true, true},
    {"upside down", {2, 0, kCream}, true, true},
    {"on its right side", {3, 0, kCream}, true, true},
    {"upside down and rising 3 degrees", {2, 3, kCream}, true, true},
    {"on its left side and falling 1.6 degrees", {1, -1.6, kCream}, true, true},
    {"on its right side and rising 10 degrees", {3, 10, kCream}, true, true},
    {"turned without text", {2, -1.6, kCream}, true, false},
    {"rising 3 degrees, left as it lay", {0, 3, kCream}, false, false},
};

// One file of sheets that each lay their own way.
TEST(PdfPageTurnTest, EveryPageReadsAsPrinted)
{
    if (!toolsThere())
        GTEST_SKIP() << "qpdf and poppler-utils are needed";
    ScratchFolder folder;
    const fs::path path = folder.path() / "stack.pdf";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    auto document = makeDocumentEncoder(ImageFormat::Pdf, fd);
    const RecognizedPage text = printedText();
    for (const Sheet& sheet : kSheets) {
        const QImage image = scanned(sheet.lay);
        scanInto(document->beginPage(layoutOf(image)), image);
        ASSERT_TRUE(document->pageText(sheet.withText ? &text : nullptr, sheet.turned ? sheet.lay : PageTurn {}));
    }
    ASSERT_TRUE(document->finish());
    ::close(fd);

    expectSound(path);
    const int pages = static_cast<int>(std::size(kSheets));
    const std::string info = run("/usr/bin/pdfinfo -f 1 -l " + std::to_string(pages) + " " + path.string());
    for (int page = 1; page <= pages; ++page) {
        const Sheet& sheet = kSheets[page - 1];
        // The page keeps the scan's size; the viewer turns it.
        const bool sideways = sheet.lay.quarterTurns % 2 != 0;
        char size[96];
        std::snprintf(size, sizeof size, R"(Page\s+%d size:\s+%g x %g pts)", page, (sideways ? kHeight : kWidth) * kPoint,
                      (sideways ? kWidth : kHeight) * kPoint);
        EXPECT_TRUE(std::regex_search(info, std::regex(size))) << "no " << size << " in\n" << info;
        expectReadsAsPrinted(path, page, sheet, info);
    }
}

// A page of its own takes its turn with its text, or without any.
TEST(PdfPageTurnTest, FileOfItsOwnTakesTheTurn)
{
    if (!toolsThere())
        GTEST_SKIP() << "qpdf and poppler-utils are needed";
    ScratchFolder folder;
    const RecognizedPage text = printedText();
    for (const Sheet& sheet : {Sheet {"upside down, rising 3 degrees", {2, 3, kCream}, true, true},
                               Sheet {"on its right side, no text", {3, -1.6, kCream}, true, false}}) {
        const fs::path path = folder.path() / "page.pdf";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const QImage image = scanned(sheet.lay);
        auto encoder = makeImageEncoder(ImageFormat::Pdf, fd, layoutOf(image));
        scanInto(*encoder, image);
        ASSERT_TRUE(encoder->giveText(sheet.withText ? &text : nullptr, sheet.lay));
        ::close(fd);
        expectSound(path);
        expectReadsAsPrinted(path, 1, sheet, run("/usr/bin/pdfinfo -f 1 -l 1 " + path.string()));
    }
}

// Turning costs the scan nothing: the image in the file is the one scanned,
// byte for byte, whatever the turn.
TEST(PdfPageTurnTest, ImageStaysAsScanned)
{
    if (!toolsThere() || ::access("/usr/bin/pdfimages", X_OK) != 0)
        GTEST_SKIP() << "qpdf and poppler-utils are needed";
    const PageTurn turns[] = {{}, {2, 3, kCream}, {1, -1.6, kCream}, {3, 0, kCream}};
    ScratchFolder folder;
    const fs::path path = folder.path() / "same.pdf";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    auto document = makeDocumentEncoder(ImageFormat::Pdf, fd);
    const QImage image = scanned({1, 2, kCream});
    for (const PageTurn& turn : turns) {
        scanInto(document->beginPage(layoutOf(image)), image);
        ASSERT_TRUE(document->pageText(nullptr, turn));
    }
    ASSERT_TRUE(document->finish());
    ::close(fd);
    expectSound(path);

    const std::string listing = run("/usr/bin/pdfimages -list " + path.string());
    const std::regex asScanned(R"(\n\s+\d+\s+\d+\s+image\s+450\s+600\s+rgb\s+3\s+8\s+jpeg\s)");
    EXPECT_EQ(std::distance(std::sregex_iterator(listing.begin(), listing.end(), asScanned), std::sregex_iterator()),
              static_cast<long>(std::size(turns)))
        << listing;
    run("/usr/bin/pdfimages -j " + path.string() + " " + (folder.path() / "image").string());
    const auto bytesOf = [&folder](int index) {
        char name[32];
        std::snprintf(name, sizeof name, "image-%03d.jpg", index);
        std::ifstream file(folder.path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::string first = bytesOf(0);
    ASSERT_FALSE(first.empty());
    for (int index = 1; index < static_cast<int>(std::size(turns)); ++index)
        EXPECT_TRUE(bytesOf(index) == first) << "page " << index + 1;
}

}  // namespace
