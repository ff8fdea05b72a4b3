// A searchable PDF says its language, so that a screen reader speaks it
// right: the catalog names the language most pages were read in, and each
// page's text is marked with its own. The file stays valid throughout.
#include "document_pages.h"
#include "pages/PdfEncoder.h"
#include "pages/RecognitionLanguages.h"
#include "scan/RecognizedText.h"

#include <fstream>
#include <optional>
#include <regex>

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 400;

// Each page is white with one word read on it in the language given; no
// language at all (nullopt) is a page saved without text.
std::string pdfOf(const std::vector<std::optional<std::string>>& languages)
{
    ImageLayout layout;
    layout.format = PixelFormat::Gray;
    layout.depth = 8;
    layout.pixelsPerLine = kWidth;
    layout.bytesPerLine = kWidth;
    layout.lines = kHeight;
    layout.resolutionDpi = 200;
    std::string bytes;
    PdfWriter writer([&bytes](const std::uint8_t* data, std::size_t size) {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    });
    const std::vector<std::uint8_t> white(kWidth, 255);
    for (const std::optional<std::string>& language : languages) {
        EXPECT_TRUE(writer.begin(layout));
        for (int y = 0; y < kHeight; ++y)
            EXPECT_TRUE(writer.writeLine(white.data()));
        EXPECT_TRUE(writer.endImage());
        RecognizedPage text{kWidth, kHeight, 200, {}, language.value_or("")};
        RecognizedLine line;
        line.box = {100, 100, 300, 140};
        line.baselineY = 135;
        line.words.push_back({"Wort", line.box});
        text.lines.push_back(line);
        EXPECT_TRUE(writer.endPage(language ? &text : nullptr));
    }
    EXPECT_TRUE(writer.close());
    return bytes;
}

struct Languages {
    std::string catalog;             // "" when it has none
    std::vector<std::string> pages;  // each page's marked text's, "" for none
    std::string text;                // all of it as pdftotext reads it
};

// Read back by qpdf, which checks the file and writes its streams out plain.
Languages languagesOf(const std::string& bytes)
{
    const fs::path path = fs::path(::testing::TempDir()) / (std::to_string(::getpid()) + "-languages.pdf");
    std::ofstream(path, std::ios::binary) << bytes;
    int status = -1;
    const std::string check = run("/usr/bin/qpdf --check " + path.string(), &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    const std::string plain = run("/usr/bin/qpdf --qdf --object-streams=disable " + path.string() + " -");
    Languages found;
    found.text = run("/usr/bin/pdftotext " + path.string() + " -");
    fs::remove(path);
    std::smatch match;
    const std::regex catalog(R"(<<[^<>]*/Type /Catalog[^<>]*>>)");
    EXPECT_TRUE(std::regex_search(plain, match, catalog)) << plain.substr(0, 2000);
    std::smatch lang;
    const std::string catalogText = match.str();
    if (std::regex_search(catalogText, lang, std::regex(R"(/Lang \(([^)]*)\))")))
        found.catalog = lang[1];
    // qpdf heads each page's drawing with a comment naming the page.
    const std::regex contents(R"(%% Contents for page \d+[^]*?endstream)");
    for (auto it = std::sregex_iterator(plain.begin(), plain.end(), contents); it != std::sregex_iterator(); ++it) {
        const std::string drawing = it->str();
        found.pages.push_back(std::regex_search(drawing, lang, std::regex(R"(/Span <<\s*/Lang \(([^)]*)\)\s*>>\s*BDC)"))
                                  ? lang[1].str()
                                  : "");
        EXPECT_EQ(drawing.find("BDC") == std::string::npos, drawing.find("EMC") == std::string::npos) << drawing;
    }
    return found;
}

}  // namespace

TEST(PdfLanguageTest, TheCatalogNamesTheMostCommonLanguageAndEachPageItsOwn)
{
    if (!toolsInstalled() || ::access("/usr/bin/pdftotext", X_OK) != 0)
        GTEST_SKIP() << "qpdf and poppler-utils are needed";
    struct Case {
        const char* what;
        std::vector<std::optional<std::string>> read;
        std::string catalog;
        std::vector<std::string> pages;
    };
    const Case cases[] = {
        {"mostly German", {"fra", "deu", "eng", "deu"}, "de", {"fr", "de", "en", "de"}},
        {"a tie goes to the first seen", {"chi_sim", "fra"}, "zh-Hans", {"zh-Hans", "fr"}},
        {"a set is its first language", {"deu+eng"}, "de", {"de"}},
        {"pages without text or language count for none", {std::nullopt, "", "fra", std::nullopt}, "fr",
         {"", "", "fr", ""}},
        {"a language no tag names", {"xyz", "grc"}, "", {"", ""}},
        {"no text at all", {std::nullopt}, "", {""}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const Languages found = languagesOf(pdfOf(test.read));
        EXPECT_EQ(found.catalog, test.catalog);
        EXPECT_EQ(found.pages, test.pages);
        // The marks leave the words as they were.
        std::size_t words = 0;
        for (std::size_t at = found.text.find("Wort"); at != std::string::npos; at = found.text.find("Wort", at + 1))
            ++words;
        EXPECT_EQ(words, static_cast<std::size_t>(std::count_if(test.read.begin(), test.read.end(),
                                                                  [](const auto& read) { return bool(read); })));
    }
}

TEST(PdfLanguageTest, EngineCodesBecomeLanguageTags)
{
    for (const auto& [code, tag] : std::initializer_list<std::pair<const char*, const char*>>{
             {"deu", "de"}, {"fra", "fr"}, {"eng", "en"}, {"ger", "de"}, {"frk", "de"}, {"chi_tra", "zh-Hant"},
             {"srp_latn", "sr-Latn"}, {"eng+fra", "en"}, {"enm", ""}, {"xyz", ""}, {"", ""}})
        EXPECT_EQ(languageTag(code), tag) << code;
}
