// A two-sided stack through a one-sided feeder: the order its pages are read
// in, and the one PDF that waits between the passes and is then completed in
// that order.
#include "document_pages.h"

#include "pages/pdf/PdfEncoder.h"
#include "pages/TwoSidedDocument.h"
#include "scan/TwoSidedOrder.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(TwoSidedOrderTest, FrontsAndBacksInterleaveInReadingOrder)
{
    struct Case {
        const char* what;
        std::vector<bool> fronts;  // per sheet read: its page kept
        std::vector<bool> backs;   // in the order read, the last sheet's first
        std::vector<std::size_t> order;
    };
    // Document places: the fronts kept first, then the backs kept.
    const Case cases[] = {
        {"three sheets", {true, true, true}, {true, true, true}, {0, 5, 1, 4, 2, 3}},
        {"one sheet", {true}, {true}, {0, 1}},
        {"the second sheet's back blank", {true, true, true}, {true, false, true}, {0, 4, 1, 2, 3}},
        {"the first sheet's front blank", {false, true, true}, {true, true, true}, {4, 0, 3, 1, 2}},
        {"backs stopped after one: the last sheet's", {true, true, true}, {true}, {0, 1, 2, 3}},
        {"a back more than fronts goes last", {true, true}, {true, true, true}, {0, 3, 1, 2, 4}},
        {"no backs read", {true, true}, {}, {0, 1}},
        {"nothing kept", {false}, {false}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(twoSidedReadingOrder(c.fronts, c.backs), c.order) << c.what;
}

// Pages told apart by their size in the file: width 10 + 10 × number points.
PageKind numbered(int number)
{
    return {"grey", PixelFormat::Gray, 8, 10 + 10 * number, 7, 72};
}

void scan(PageOutput& output, int number, bool blank = false)
{
    const PageKind kind = numbered(number);
    ASSERT_TRUE(output.preparePage());
    ImageEncoder& encoder = output.beginPage(layoutOf(kind));
    for (int y = 0; y < kind.height; ++y)
        ASSERT_TRUE(encoder.writeLine(rawLine(number, kind, y).data()));
    if (blank) {
        ASSERT_TRUE(output.skipPage());
        return;
    }
    ASSERT_TRUE(encoder.finish());
    fs::path published;
    ASSERT_TRUE(output.endPage(published));
    EXPECT_TRUE(published.empty()) << "a page of the document named on its own";
}

// The page numbers of a PDF made of numbered() pages, in the order a viewer shows them.
std::vector<int> pageNumbers(const fs::path& file)
{
    int status = 0;
    const std::string check = run("/usr/bin/qpdf --check " + file.string(), &status);
    EXPECT_EQ(status, 0) << check;
    const std::string info = run("/usr/bin/pdfinfo -f 1 -l 99 " + file.string());
    std::vector<int> numbers;
    const std::regex size(R"(Page +\d+ size: +(\d+) x 7 pts)");
    for (auto it = std::sregex_iterator(info.begin(), info.end(), size); it != std::sregex_iterator(); ++it)
        numbers.push_back((std::stoi((*it)[1]) - 10) / 10);
    return numbers;
}

class TwoSidedDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!toolsInstalled())
            GTEST_SKIP() << "qpdf and poppler-utils are needed";
        request_.folder = folder_.path();
        request_.format = ImageFormat::Pdf;
        request_.batch = true;
        request_.oneFile = true;
        request_.sides = ScanRequest::Sides::Fronts;
    }

    fs::path complete(TwoSidedDocument& document)
    {
        fs::path published;
        EXPECT_TRUE(document.endRun(published));
        EXPECT_TRUE(document.ended());
        return published;
    }

    ScratchFolder folder_;
    ScanRequest request_;
};

TEST_F(TwoSidedDocumentTest, WaitsUnnamedForTheBacksThenReadsAsPrinted)
{
    TwoSidedDocument document(request_, nullptr, {});
    // Printed 1 to 6 on three sheets: fronts 1, 3, 5, then the backs turned over: 6, 4, 2.
    for (int page : {1, 3, 5})
        scan(document, page);
    EXPECT_TRUE(document.staysOpen(ScanOutcome::FeederEmpty));
    EXPECT_EQ(folder_.names(), std::vector<std::string>{}) << "the fronts showed before the backs were read";
    document.startBacks();
    for (int page : {6, 4, 2})
        scan(document, page);
    EXPECT_FALSE(document.staysOpen(ScanOutcome::FeederEmpty));
    EXPECT_EQ((std::pair{document.frontSheets(), document.backSheets()}), (std::pair{3, 3}));
    const fs::path file = complete(document);
    EXPECT_EQ(file, folder_.path() / "scan.pdf");
    EXPECT_EQ(pageNumbers(file), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(TwoSidedDocumentTest, BlankSidesLeftOutKeepTheOthersInPlace)
{
    TwoSidedDocument document(request_, nullptr, {});
    scan(document, 1);
    scan(document, 3);
    scan(document, 5);
    document.startBacks();
    scan(document, 6);
    scan(document, 4, /*blank=*/true);
    scan(document, 2);
    EXPECT_EQ(document.backSheets(), 3) << "a blank side is still a sheet read";
    EXPECT_EQ(pageNumbers(complete(document)), (std::vector<int>{1, 2, 3, 5, 6}));
}

TEST_F(TwoSidedDocumentTest, EndedBetweenThePassesHoldsTheFronts)
{
    TwoSidedDocument document(request_, nullptr, {});
    scan(document, 1);
    scan(document, 3);
    EXPECT_EQ(pageNumbers(complete(document)), (std::vector<int>{1, 3}));
    EXPECT_FALSE(document.staysOpen(ScanOutcome::FeederEmpty)) << "a completed document cannot wait again";
}

TEST_F(TwoSidedDocumentTest, StaysOpenOnlyWhereNothingIsLostByIt)
{
    struct Case {
        const char* what;
        int fronts;
        bool backsPass;
        int backs;
        ScanOutcome outcome;
        bool open;
    };
    const Case cases[] = {
        {"fronts read, feeder empty", 2, false, 0, ScanOutcome::FeederEmpty, true},
        {"fronts cancelled", 2, false, 0, ScanOutcome::Cancelled, false},
        {"fronts jammed", 2, false, 0, ScanOutcome::Jammed, false},
        {"no fronts at all", 0, false, 0, ScanOutcome::NoDocuments, false},
        {"backs pass found no paper", 2, true, 0, ScanOutcome::NoDocuments, true},
        {"backs read, feeder empty", 2, true, 2, ScanOutcome::FeederEmpty, false},
        {"backs jammed after one", 2, true, 1, ScanOutcome::Jammed, false},
        {"backs cancelled before any", 2, true, 0, ScanOutcome::Cancelled, false},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        ScanRequest request = request_;
        request.folder = folder.path();
        TwoSidedDocument document(request, nullptr, {});
        for (int i = 0; i < c.fronts; ++i)
            scan(document, 2 * i + 1);
        if (c.backsPass)
            document.startBacks();
        for (int i = 0; i < c.backs; ++i)
            scan(document, 2 * (c.fronts - i));
        EXPECT_EQ(document.staysOpen(c.outcome), c.open) << c.what;
    }
}

TEST(PdfReadingOrderTest, AnOrderThatDoesNotNameEachPageOnceKeepsTheScannedOrder)
{
    if (!toolsInstalled())
        GTEST_SKIP() << "qpdf and poppler-utils are needed";
    const std::vector<std::vector<std::size_t>> wrong = {{0, 0, 1}, {0, 1}, {2, 1, 3}, {0, 1, 2, 3}};
    for (const auto& order : wrong) {
        ScratchFolder folder;
        const fs::path file = folder.path() / "pages.pdf";
        std::string bytes;
        PdfWriter writer([&bytes](const std::uint8_t* data, std::size_t size) {
            bytes.append(reinterpret_cast<const char*>(data), size);
            return true;
        });
        for (int number : {1, 2, 3}) {
            const PageKind kind = numbered(number);
            ASSERT_TRUE(writer.begin(layoutOf(kind)));
            for (int y = 0; y < kind.height; ++y)
                ASSERT_TRUE(writer.writeLine(rawLine(number, kind, y).data()));
            ASSERT_TRUE(writer.end());
        }
        ASSERT_TRUE(writer.close(order));
        FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        std::ostringstream named;
        for (std::size_t page : order)
            named << page << ' ';
        EXPECT_EQ(pageNumbers(file), (std::vector<int>{1, 2, 3})) << "order " << named.str();
    }
}

}  // namespace
