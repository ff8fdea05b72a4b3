/*
 * Checks the helpers that keep a list of scanned files, caption a button with its length and write
 * the list out as text. Recording returns the new length, which is the kind of count the caption
 * takes, and the report is made from the same list.
 */
#include "scan/ScanList.h"

#include <gtest/gtest.h>

TEST(InsertCaption, AppendsTheCountInParenthesesToTheLabel)
{
    const std::vector<std::tuple<std::string, std::size_t, std::string>> cases{
        {"Insert", 1, "Insert (1)"},
        {"Insert", 2, "Insert (2)"},
        {"Insert", 10, "Insert (10)"},
        {"Insert", 12345, "Insert (12345)"},
        {"", 1, " (1)"},
        {"Einf\xC3\xBCgen", 3, "Einf\xC3\xBCgen (3)"},
    };
    for (const auto& [label, count, caption] : cases)
        EXPECT_EQ(insertCaption(label, count), caption);
}

TEST(InsertCaption, DoesNotDependOnTheLocale)
{
    std::locale::global(std::locale(std::locale::classic(), new std::numpunct<char>()));
    EXPECT_EQ(insertCaption("Insert", 1000000), "Insert (1000000)");
    std::locale::global(std::locale::classic());
}

TEST(RecordScan, AppendsWithoutAnyTestAndCountsDuplicates)
{
    ScanLocations scanned;
    EXPECT_EQ(recordScan(scanned, "/out/a.jpg"), 1u);
    // The same path counts again, and no path has to exist on disk.
    EXPECT_EQ(recordScan(scanned, "/out/a.jpg"), 2u);
    EXPECT_EQ(recordScan(scanned, "/elsewhere/does-not-exist.png"), 3u);
    EXPECT_EQ(scanned.back(), "/elsewhere/does-not-exist.png");
}

TEST(InsertReport, WritesFileNamesOnlyOnePerLine)
{
    // An empty list still gives one newline, and names pass through byte for byte, even with a
    // line break inside.
    const std::vector<std::pair<ScanLocations, std::string>> cases{
        {{}, "\n"},
        {{"/out/a.jpg"}, "a.jpg\n"},
        {{"/out/a.jpg", "/out/b c.jpg"}, "a.jpg\nb c.jpg\n"},
        {{"/out/a.jpg", "/out/a.jpg"}, "a.jpg\na.jpg\n"},
        {{"/out/\xC3\x84.png"}, "\xC3\x84.png\n"},
        {{"/out/two\nlines.png"}, "two\nlines.png\n"},
        {{"/out/\xff\xfe.png"}, "\xff\xfe.png\n"},
    };
    for (const auto& [scanned, report] : cases)
        EXPECT_EQ(insertReport(scanned), report);
}

TEST(InsertReport, TwoScansGiveTheFourteenBytesOfTheExample)
{
    const std::string report = insertReport({"/out/a.jpg", "/out/b c.jpg"});
    // 5 + 1 bytes for a.jpg and its newline, 7 + 1 for b c.jpg.
    EXPECT_EQ(report.size(), 14u);
}
