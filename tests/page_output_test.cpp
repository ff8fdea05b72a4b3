// What a run of scans leaves in the folder, and when: one file or a file per page.
#include "document_pages.h"

#include "pages/PageOutput.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The output of a press of Scan: what appears in the folder, and when.
ScanRequest requestFor(const ScratchFolder& folder, ImageFormat format, bool batch = true, bool oneFile = true)
{
    // Fields not set here keep the defaults of ScanRequest.
    ScanRequest request;
    request.folder = folder.path();
    request.format = format;
    request.batch = batch;
    request.oneFile = oneFile;
    return request;
}

// One whole page through the output; the file it published, if any.
fs::path scanPage(PageOutput& output, int page, const PageKind& kind)
{
    // The order is fixed: prepare, begin, every line from the top, finish the encoder, then end
    // the page. The encoder is held by reference, so the output must outlive its use.
    EXPECT_TRUE(output.preparePage());
    ImageEncoder& encoder = output.beginPage(layoutOf(kind));
    for (int y = 0; y < kind.height; ++y)
        EXPECT_TRUE(encoder.writeLine(rawLine(page, kind, y).data()));
    EXPECT_TRUE(encoder.finish());
    fs::path published;
    EXPECT_TRUE(output.endPage(published));
    return published;
}

// The pages go in through scanPage, whose empty path means that nothing was published yet. Only
// endRun reports a path and makes the name visible.
TEST(PageOutputTest, OneFileAppearsOnlyWhenTheRunEnds)
{
    ScratchFolder folder;
    const ScanRequest request = requestFor(folder, ImageFormat::Pdf);
    const auto output = makePageOutput(request);
    for (int page = 0; page < 3; ++page) {
        EXPECT_TRUE(scanPage(*output, page, kPages[page]).empty()) << "a page reported before the run ended";
        EXPECT_EQ(folder.names().size(), 0u) << "something showed before the document was complete";
    }
    fs::path published;
    ASSERT_TRUE(output->endRun(published));
    EXPECT_EQ(published, folder.path() / "scan.pdf");
    EXPECT_EQ(folder.names(), std::vector<std::string> {"scan.pdf"});
    if (toolsInstalled())
        expectPdfPages(published, 3);
}

// One file needs all three: a format that holds several pages, a batch, and the request for it. If
// one is missing, each of the two pages gets its own file.
TEST(PageOutputTest, WhatDecidesBetweenOneFileAndFilesPerPage)
{
    struct Case {
        ImageFormat format;
        bool batch;
        bool asked;
        std::vector<std::string> files;
    };
    // "scan-2" is listed ahead of "scan." because '-' sorts before '.', although it is the second
    // page.
    const Case cases[] = {
        {ImageFormat::Pdf, true, true, {"scan.pdf"}},
        {ImageFormat::Tiff, true, true, {"scan.tiff"}},
        {ImageFormat::Pdf, true, false, {"scan-2.pdf", "scan.pdf"}},
        {ImageFormat::Png, true, true, {"scan-2.png", "scan.png"}},  // PNG holds one page
        {ImageFormat::Pdf, false, true, {"scan-2.pdf", "scan.pdf"}},  // no feeder: pages of their own
    };
    // A fresh folder per case keeps files of an earlier case from affecting the names.
    for (const Case& c : cases) {
        ScratchFolder folder;
        const ScanRequest request = requestFor(folder, c.format, c.batch, c.asked);
        const auto output = makePageOutput(request);
        for (int page = 0; page < 2; ++page)
            scanPage(*output, page, kPages[1]);
        fs::path published;
        ASSERT_TRUE(output->endRun(published));
        EXPECT_EQ(folder.names(), c.files) << displayNameFor(c.format) << " batch " << c.batch << " asked " << c.asked;
    }
}

// The page gets a single line and neither finish nor endPage. Ending such a run still counts as
// success, with an empty path and no partial file in the folder.
TEST(PageOutputTest, ARunWithoutAFinishedPageLeavesNothing)
{
    ScratchFolder folder;
    const ScanRequest request = requestFor(folder, ImageFormat::Tiff);
    const auto output = makePageOutput(request);
    ASSERT_TRUE(output->preparePage());
    ImageEncoder& encoder = output->beginPage(layoutOf(kPages[2]));
    ASSERT_TRUE(encoder.writeLine(rawLine(0, kPages[2], 0).data()));
    fs::path published;
    EXPECT_TRUE(output->endRun(published));
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(folder.names().size(), 0u);
}

// Creating the output does not report the problem; preparePage does, before an encoder exists or a
// line is scanned, and errorNumber then tells the reason.
TEST(PageOutputTest, AMissingFolderShowsBeforeTheFirstPage)
{
    ScanRequest request;
    request.folder = "/nonexistent/korvi";
    request.format = ImageFormat::Pdf;
    request.batch = true;
    request.oneFile = true;
    const auto output = makePageOutput(request);
    EXPECT_FALSE(output->preparePage());
    EXPECT_EQ(output->errorNumber(), ENOENT);
}

}  // namespace
