// Which recognition languages a person is offered, which one comes first,
// and what the window names them by.
#include "pages/RecognitionLanguages.h"

#include <gtest/gtest.h>

TEST(RecognitionLanguagesTest, HelperDataIsNeverOffered)
{
    // The input is unsorted, names eng twice and ends in an empty code; the answer must come back
    // sorted, with each code once and the empty one dropped.
    EXPECT_EQ(choosableLanguages({"osd", "fra", "eng", "equ", "deu", "eng", ""}),
              (std::vector<std::string>{"deu", "eng", "fra"}));
    // With nothing but helper data installed the answer is an empty list, not a default language.
    EXPECT_TRUE(choosableLanguages({"osd"}).empty());
}

TEST(RecognitionLanguagesTest, CodesMapToNamesTheWindowCanTranslate)
{
    struct Case {
        const char* code;
        const char* localeName;
        const char* englishName;
    };
    // The type is spelled out because a range-for cannot deduce an element type from nested
    // braces.
    for (const Case& c : std::initializer_list<Case>{
             {"deu", "de", "German"},
             {"ger", "de", "German"},  // the ISO 639-2/B code
             {"fra", "fr", "French"},
             {"fre", "fr", "French"},
             {"eng", "en", "English"},
             {"spa", "es", "Spanish"},
             {"ita", "it", "Italian"},
             {"nld", "nl", "Dutch"},
             {"por", "pt", "Portuguese"},
             {"chi_sim", "zh_Hans", "Chinese (Simplified)"},
             {"chi_tra", "zh_Hant", "Chinese (Traditional)"},
             {"srp_latn", "sr_Latn", "Serbian (Latin)"},
             {"grc", "", "Ancient Greek"},
             {"xyz", "", "xyz"},  // data of someone's own
         }) {
        const RecognitionLanguage language = recognitionLanguage(c.code);
        // The code comes back as it was passed in: ger shares its names with deu but stays ger.
        EXPECT_EQ(language.code, c.code);
        // An empty locale name means there is only the English name to show; for xyz that is the
        // code itself.
        EXPECT_EQ(language.localeName, c.localeName) << c.code;
        EXPECT_EQ(language.englishName, c.englishName) << c.code;
    }
}

TEST(RecognitionLanguagesTest, TheWindowsLanguageComesFirstWhereItIsInstalled)
{
    // jpn_vert stands before jpn on purpose: taking the first entry that begins with jpn would
    // give the vertical data and fail the ja_JP case.
    const std::vector<std::string> installed = {"chi_sim", "chi_tra", "deu", "eng", "fra", "frk", "jpn_vert", "jpn"};
    struct Case {
        const char* locale;
        const char* first;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"de_DE.UTF-8", "deu"},  // not the Fraktur data, though it is German too
             {"de-AT", "deu"},
             {"fr", "fra"},
             {"fr_CA", "fra"},
             {"en_GB", "eng"},
             {"ja_JP", "jpn"},  // not the vertical data
             {"zh_CN", "chi_sim"},
             {"zh_TW", "chi_tra"},
             {"zh_Hant_HK", "chi_tra"},
             {"es_ES", "eng"},  // not installed: English
             {"C", "eng"},
             {"", "eng"},
         })
        EXPECT_EQ(preferredLanguage(installed, c.locale), c.first) << c.locale;
    // Neither Spanish nor English is installed here, so the first entry of the list is taken.
    EXPECT_EQ(preferredLanguage({"deu", "fra"}, "es_ES"), "deu");
    // With nothing installed there is no language to prefer, and the answer is an empty string.
    EXPECT_EQ(preferredLanguage({}, "de_DE"), "");
}

TEST(RecognitionLanguagesTest, AutomaticWeighsThePreferredFirstAndAtMostEight)
{
    struct Case {
        std::vector<std::string> choosable;
        const char* preferred;
        const char* choice;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{"deu", "eng", "fra"}, "fra", "fra,eng,deu"},
             {{"deu", "eng", "fra"}, "eng", "eng,deu,fra"},
             {{"deu", "eng"}, "xyz", "eng,deu"},
             {{"deu"}, "deu", ""},
             {{}, "", ""},
             {{"ara", "ces", "dan", "deu", "eng", "fin", "fra", "ita", "nld", "spa"}, "spa",
              "spa,eng,ara,ces,dan,deu,fin,fra"},
         })
        EXPECT_EQ(automaticLanguages(c.choosable, c.preferred), c.choice) << c.preferred;
    // Names of one's own data, as long as the engine allows: as many as the
    // request carries.
    const std::string a(64, 'a'), b(64, 'b'), c(64, 'c'), d(64, 'd');
    EXPECT_EQ(automaticLanguages({a, b, c, d}, a), a + "," + b + "," + c);
    EXPECT_EQ(automaticLanguages({a, std::string(200, 'z')}, a), "") << "one alone is no choice";
}
