// The invisible text over a scanned page, as the tools people use read it.
#include "pdf_text_fixture.h"

#include <cstring>
#include <limits>
#include <map>
#include <sstream>

namespace {

struct BoxedWord {
    std::string text;
    double xMin, yMin, xMax, yMax;
};

std::string unescaped(std::string text)
{
    for (const auto& [entity, letter] : {std::pair {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::strlen(entity), letter);
    return text;
}

std::vector<BoxedWord> wordsWithBoxes(const PdfFile& file)
{
    std::vector<BoxedWord> words;
    const std::string html = file.tool("pdftotext", "-bbox");
    const std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back({unescaped((*it)[5]), std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return words;
}

TEST(PdfTextLayerTest, WordsComeBackWholeWhereTheyArePrinted)
{
    if (!textToolsInstalled())
        GTEST_SKIP() << "qpdf and poppler-utils are needed";
    // Letters outside ASCII and the Basic Multilingual Plane, and words that
    // would be PDF syntax if they reached the page as written.
    const std::vector<std::string> first {"Größe", "élève", ")", "Tj", "\\", "BT", "(x)"};
    const std::vector<std::string> second {"ET", "\xF0\x9F\x98\x80", "end%", "<<", "Zoë"};
    const RecognizedPage text = pageOf({lineOf(first, 40, 100), lineOf(second, 40, 200)});
    const PdfFile file(pdfWithText(&text));
    file.expectValid();

    const std::string fonts = file.tool("pdffonts");
    EXPECT_TRUE(std::regex_search(fonts, std::regex(R"(Type 3\s+Custom\s+yes\s+no\s+yes)"))) << fonts;
    const std::string extracted = file.tool("pdftotext");
    EXPECT_NE(extracted.find("Größe élève ) Tj \\ BT (x)\n"), std::string::npos) << extracted;
    EXPECT_NE(extracted.find("ET \xF0\x9F\x98\x80 end% << Zoë\n"), std::string::npos) << extracted;

    // Each word within a few points of where it is printed (the read copy's
    // pixels are 1/150 inch: half a point each).
    const std::vector<BoxedWord> found = wordsWithBoxes(file);
    std::vector<RecognizedWord> expected;
    for (const RecognizedLine& line : text.lines)
        expected.insert(expected.end(), line.words.begin(), line.words.end());
    ASSERT_EQ(found.size(), expected.size());
    const double points = 72 / text.resolutionDpi;
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].text, expected[i].text);
        const TextBox& box = expected[i].box;
        EXPECT_NEAR(found[i].xMin, box.left * points, 1) << found[i].text;
        EXPECT_NEAR(found[i].xMax, box.right * points, 1) << found[i].text;
        EXPECT_NEAR(found[i].yMin, box.top * points, 3) << found[i].text;
        EXPECT_NEAR(found[i].yMax, box.bottom * points, 3) << found[i].text;
    }
}

// On a sheet that lay askew every line slopes; extraction must still read
// whole words in whole lines, as the words were read.
TEST(PdfTextLayerTest, SkewedLinesReadAsWholeWords)
{
    if (!textToolsInstalled())
        GTEST_SKIP() << "qpdf and poppler-utils are needed";
    const std::vector<std::string> words {"Sehr", "geehrte", "Damen", "und", "Herren,", "wir", "danken", "Ihnen",
                                          "für", "die", "Größe", "der", "Lieferung."};
    for (const double degrees : {-1.6, 1.6, 2.5}) {
        const double slope = std::tan(degrees * M_PI / 180);
        std::vector<RecognizedLine> lines;
        for (int row = 0; row < 6; ++row)
            lines.push_back(lineOf(words, 20, 60 + 50 * row, slope, 7, 14, 4));
        const RecognizedPage text = pageOf(lines);
        const PdfFile file(pdfWithText(&text));
        file.expectValid();
        std::istringstream extracted(file.tool("pdftotext"));
        std::string line;
        int whole = 0;
        while (std::getline(extracted, line))
            if (line == "Sehr geehrte Damen und Herren, wir danken Ihnen für die Größe der Lieferung.")
                ++whole;
        EXPECT_EQ(whole, 6) << degrees << " degrees:\n" << file.tool("pdftotext");
    }
}

// The extractors people's tools use, each as its program prints a file's text.
struct Extractor {
    const char* name;
    const char* program;  // in /usr/bin
    std::string options;  // before the file
};

const std::vector<Extractor>& extractors()
{
    static const std::vector<Extractor> all {
        {"poppler", "pdftotext", ""},
        {"MuPDF", "mutool", "draw -F txt -o -"},
        {"pdfminer", "pdf2txt", ""},
        {"Ghostscript", "gs", "-q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -sOutputFile=-"},
        {"pdf.js", "node", KORVI_PDFJS_TEXT},
    };
    return all;
}

bool extractorsInstalled()
{
    return textToolsInstalled() && ::access("/usr/bin/mutool", X_OK) == 0 && ::access("/usr/bin/pdf2txt", X_OK) == 0
        && ::access("/usr/bin/gs", X_OK) == 0 && ::access("/usr/bin/node", X_OK) == 0
        && ::access("/usr/share/nodejs/pdfjs-dist/build/pdf.js", R_OK) == 0;
}

// The words of `expected` that `text` holds as whole words, each as often as
// it is there: two words read as one count as neither.
std::size_t wholeWordsFound(const std::vector<std::string>& expected, const std::string& text)
{
    std::map<std::string, int> found;
    std::istringstream tokens(text);
    for (std::string token; tokens >> token;)
        ++found[token];
    std::size_t hits = 0;
    for (const std::string& word : expected)
        hits += found[word]-- > 0;
    return hits;
}

// A letter's lines, level and askew both ways: every extractor reads every
// word whole. Tools that go by where glyphs lie alone glue the words of an
// askew line together unless a real space stands between them.
TEST(PdfTextLayerTest, EveryExtractorReadsWholeWords)
{
    if (!extractorsInstalled())
        GTEST_SKIP() << "qpdf and the extractors' packages (see dev.sh) are needed";
    const std::vector<std::vector<std::string>> rows {
        {"Sehr", "geehrte", "Frau", "Schäfer,", "vielen", "Dank", "für", "Ihr", "Schreiben", "vom", "3.", "Mai."},
        {"Die", "Rechnung", "über", "214,50", "€", "liegt", "bei;", "bitte", "überweisen", "Sie", "bis", "Ende"},
        {"des", "Monats.", "Für", "Rückfragen", "erreichen", "Sie", "uns", "täglich", "außer", "sonntags."},
        {"Mit", "freundlichen", "Grüßen", "aus", "der", "Straße", "am", "Fluss"},
    };
    std::vector<std::string> expected;
    for (const std::vector<std::string>& row : rows)
        expected.insert(expected.end(), row.begin(), row.end());
    for (const double degrees : {0.0, -1.6, 1.6, 2.5}) {
        const double slope = std::tan(degrees * M_PI / 180);
        std::vector<RecognizedLine> lines;
        for (std::size_t row = 0; row < rows.size(); ++row)
            lines.push_back(lineOf(rows[row], 20, 60 + 50 * static_cast<int>(row), slope, 5, 14, 4));
        const RecognizedPage text = pageOf(lines);
        const PdfFile file(pdfWithText(&text));
        file.expectValid();
        for (const Extractor& extractor : extractors()) {
            const std::string extracted = file.tool(extractor.program, extractor.options);
            EXPECT_EQ(wholeWordsFound(expected, extracted), expected.size())
                << extractor.name << ", " << degrees << " degrees:\n" << extracted;
        }
    }
}

// The space between two words runs from the end of one to the start of the
// next, so that no word moves and no tool finds a second gap beside it.
TEST(PdfTextLayerTest, SpacesFillTheGapsBetweenWords)
{
    if (!extractorsInstalled())
        GTEST_SKIP() << "qpdf and the extractors' packages (see dev.sh) are needed";
    // Gaps of a letter's width, of less and of more.
    RecognizedLine line = lineOf({"eins", "zwei", "drei", "vier"}, 40, 100);
    line.words[2].box.left -= 9;
    line.words[2].box.right -= 9;
    line.words[3].box.left += 5;
    line.words[3].box.right += 5;
    const RecognizedPage text = pageOf({line, lineOf({"allein"}, 40, 200)});
    const PdfFile file(pdfWithText(&text));
    file.expectValid();

    struct Glyph {
        std::string letter;
        double left, right;
    };
    std::vector<Glyph> glyphs;
    const std::string structured = file.tool("mutool", "draw -F stext -o -");
    const std::regex glyph(R"re(<char quad="([\d.]+) [\d.]+ ([\d.]+) [^"]*"[^>]* c="([^"]*)")re");
    for (auto it = std::sregex_iterator(structured.begin(), structured.end(), glyph); it != std::sregex_iterator(); ++it)
        glyphs.push_back({(*it)[3], std::stod((*it)[1]), std::stod((*it)[2])});
    std::string letters;
    for (const Glyph& g : glyphs)
        letters += g.letter;
    EXPECT_EQ(letters, "eins zwei drei vierallein") << structured;
    int spaces = 0;
    for (std::size_t i = 1; i + 1 < glyphs.size(); ++i) {
        if (glyphs[i].letter != " ")
            continue;
        ++spaces;
        EXPECT_NEAR(glyphs[i].left, glyphs[i - 1].right, 0.01) << "space " << spaces;
        EXPECT_NEAR(glyphs[i].right, glyphs[i + 1].left, 0.01) << "space " << spaces;
    }
    EXPECT_EQ(spaces, 3);
    for (const Extractor& extractor : extractors()) {
        const std::string extracted = file.tool(extractor.program, extractor.options);
        EXPECT_NE(extracted.find("eins zwei drei vier"), std::string::npos) << extractor.name << ":\n" << extracted;
    }
}

// A page turned upright by the viewer, or drawn level, reads the same: the
// words were read on the upright page and lie level on it.
TEST(PdfTextLayerTest, TurnedPagesReadAsWholeLines)
{
    if (!textToolsInstalled())
        GTEST_SKIP() << "qpdf and poppler-utils are needed";
    const std::vector<std::string> words {"Veuillez", "trouver", "ci-joint", "la", "facture", "de", "l'élève."};
    std::vector<RecognizedLine> lines;
    for (int row = 0; row < 6; ++row)
        lines.push_back(lineOf(words, 20, 60 + 50 * row, 0, 7, 14, 4));
    const RecognizedPage text = pageOf(lines);
    for (const PageTurn turn : {PageTurn {1, 0}, PageTurn {2, 0}, PageTurn {3, 0}, PageTurn {2, -2.5}}) {
        // The scan lay as the turn says: on its side it is taller than wide.
        const bool sideways = turn.quarterTurns % 2 != 0;
        const PdfFile file(pdfWithText(&text, sideways ? kPageHeight : kPageWidth, sideways ? kPageWidth : kPageHeight,
                                       turn));
        file.expectValid();
        std::istringstream extracted(file.tool("pdftotext"));
        std::string line;
        int whole = 0;
        while (std::getline(extracted, line))
            whole += line == "Veuillez trouver ci-joint la facture de l'élève.";
        EXPECT_EQ(whole, 6) << turn.quarterTurns << " quarter turns:\n" << file.tool("pdftotext");
    }
}

// Whatever recognition says (boxes beyond the page, boxes of no size, words
// of nothing, bytes that are no UTF-8, more distinct letters than one font
// holds), the file stays sound and every word that has letters is there.
TEST(PdfTextLayerTest, OddWordsAndBoxesKeepTheFileSound)
{
    if (!textToolsInstalled())
        GTEST_SKIP() << "qpdf and poppler-utils are needed";
    std::string manyLetters;  // 300 distinct CJK ideographs in one word: two fonts
    for (char32_t point = 0x4E00; point < 0x4E00 + 300; ++point) {
        manyLetters += static_cast<char>(0xE0 | (point >> 12));
        manyLetters += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        manyLetters += static_cast<char>(0x80 | (point & 0x3F));
    }
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Each odd word on a line of its own, so that their boxes do not overlap.
    const auto alone = [](std::string word, TextBox box, TextBox lineBox, double baseline = 0, double slope = 0) {
        RecognizedLine line;
        line.words = {{std::move(word), box}};
        line.box = lineBox;
        line.baselineY = baseline;
        line.baselineSlope = slope;
        return line;
    };
    std::vector<RecognizedLine> odd {
        alone("", {10, 10, 50, 30}, {10, 10, 50, 30}),
        alone("outside", {-500, -500, -100, -100}, {-500, -500, -100, -100}, kNaN, kNaN),
        alone("beyond", {5000, 5000, 9000, 9000}, {5000, 5000, 9000, 9000}, 1e300, 1e300),
        alone("flat", {100, 60, 100, 60}, {kMin, kMin, kMax, kMax}, kNaN, std::numeric_limits<double>::infinity()),
        alone("reversed", {300, 120, 200, 100}, {300, 120, 200, 100}, -1e300, -5),
        alone("huge", {kMin, 150, kMax, 170}, {kMin, 150, kMax, 170}, 165, 0),
        alone(std::string("bad\xFF\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80", 14), {40, 200, 90, 220}, {}, 215, 0),
        alone(manyLetters, {20, 300, 580, 340}, {20, 300, 580, 340}, 335, 0),
    };
    // Words that overlap, and one that runs back to the left, on one line:
    // the space between them still has a width.
    RecognizedLine crowded = alone("over", {100, 380, 160, 400}, {20, 380, 260, 400}, 398, 0);
    crowded.words.push_back({"lapping", {150, 380, 260, 400}});
    crowded.words.push_back({"back", {20, 380, 80, 400}});
    odd.push_back(crowded);
    const RecognizedPage text = pageOf(odd);
    const PdfFile file(pdfWithText(&text));
    file.expectValid();
    const std::string extracted = file.tool("pdftotext");
    for (const std::string word :
         {"outside", "beyond", "flat", "reversed", "huge", "bad\xEF\xBF\xBD", "over", "lapping", "back"})
        EXPECT_NE(extracted.find(word), std::string::npos) << word << " in\n" << extracted;
    EXPECT_NE(extracted.find(manyLetters), std::string::npos) << extracted;

    // A page read at no size, or with nothing on it, has no text and no font.
    RecognizedPage empty = text;
    empty.width = 0;
    const PdfFile nothing(pdfWithText(&empty));
    nothing.expectValid();
    EXPECT_EQ(nothing.tool("pdffonts").find("Type 3"), std::string::npos);
}

}  // namespace
