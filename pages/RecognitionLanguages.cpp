#include "pages/RecognitionLanguages.h"

#include "pages/RecognitionProtocol.h"

#include <algorithm>
#include <array>

namespace {

// One row of the table. The fields point at string literals, which lets the whole table be a
// compile-time constant and keeps the pointers valid for the program's lifetime. The code is what
// recognitionLanguage() searches by, the locale name what preferredLanguage() searches by. Both
// take the first match, so a new row that shares a locale name with another gives way to the one
// above it.
struct Known {
    const char* code;
    const char* localeName;
    const char* englishName;
};

// The engine's language data as it is published; variants of one language
// share its locale name and differ in the English name.
constexpr std::array known = {
    Known{"afr", "af", "Afrikaans"},
    Known{"amh", "am", "Amharic"},
    Known{"ara", "ar", "Arabic"},
    Known{"asm", "as", "Assamese"},
    Known{"aze", "az", "Azerbaijani"},
    Known{"aze_cyrl", "az_Cyrl", "Azerbaijani (Cyrillic)"},
    Known{"bel", "be", "Belarusian"},
    Known{"ben", "bn", "Bengali"},
    Known{"bod", "bo", "Tibetan"},
    Known{"bos", "bs", "Bosnian"},
    Known{"bre", "br", "Breton"},
    Known{"bul", "bg", "Bulgarian"},
    Known{"cat", "ca", "Catalan"},
    Known{"ceb", "", "Cebuano"},
    Known{"ces", "cs", "Czech"},
    Known{"chi_sim", "zh_Hans", "Chinese (Simplified)"},
    Known{"chi_sim_vert", "zh_Hans", "Chinese (Simplified, vertical)"},
    Known{"chi_tra", "zh_Hant", "Chinese (Traditional)"},
    Known{"chi_tra_vert", "zh_Hant", "Chinese (Traditional, vertical)"},
    Known{"chr", "", "Cherokee"},
    Known{"cos", "co", "Corsican"},
    Known{"cym", "cy", "Welsh"},
    Known{"dan", "da", "Danish"},
    Known{"deu", "de", "German"},
    Known{"div", "dv", "Dhivehi"},
    Known{"dzo", "dz", "Dzongkha"},
    Known{"ell", "el", "Greek"},
    Known{"eng", "en", "English"},
    Known{"enm", "", "Middle English"},
    Known{"epo", "eo", "Esperanto"},
    Known{"est", "et", "Estonian"},
    Known{"eus", "eu", "Basque"},
    Known{"fao", "fo", "Faroese"},
    Known{"fas", "fa", "Persian"},
    Known{"fil", "fil", "Filipino"},
    Known{"fin", "fi", "Finnish"},
    Known{"fra", "fr", "French"},
    Known{"frk", "de", "German (Fraktur)"},
    Known{"frm", "", "Middle French"},
    Known{"fry", "fy", "Western Frisian"},
    Known{"gla", "gd", "Scottish Gaelic"},
    Known{"gle", "ga", "Irish"},
    Known{"glg", "gl", "Galician"},
    Known{"grc", "", "Ancient Greek"},
    Known{"guj", "gu", "Gujarati"},
    Known{"hat", "ht", "Haitian Creole"},
    Known{"heb", "he", "Hebrew"},
    Known{"hin", "hi", "Hindi"},
    Known{"hrv", "hr", "Croatian"},
    Known{"hun", "hu", "Hungarian"},
    Known{"hye", "hy", "Armenian"},
    Known{"iku", "iu", "Inuktitut"},
    Known{"ind", "id", "Indonesian"},
    Known{"isl", "is", "Icelandic"},
    Known{"ita", "it", "Italian"},
    Known{"ita_old", "", "Old Italian"},
    Known{"jav", "jv", "Javanese"},
    Known{"jpn", "ja", "Japanese"},
    Known{"jpn_vert", "ja", "Japanese (vertical)"},
    Known{"kan", "kn", "Kannada"},
    Known{"kat", "ka", "Georgian"},
    Known{"kat_old", "", "Old Georgian"},
    Known{"kaz", "kk", "Kazakh"},
    Known{"khm", "km", "Khmer"},
    Known{"kir", "ky", "Kyrgyz"},
    Known{"kmr", "ku", "Kurmanji Kurdish"},
    Known{"kor", "ko", "Korean"},
    Known{"kor_vert", "ko", "Korean (vertical)"},
    Known{"lao", "lo", "Lao"},
    Known{"lat", "la", "Latin"},
    Known{"lav", "lv", "Latvian"},
    Known{"lit", "lt", "Lithuanian"},
    Known{"ltz", "lb", "Luxembourgish"},
    Known{"mal", "ml", "Malayalam"},
    Known{"mar", "mr", "Marathi"},
    Known{"mkd", "mk", "Macedonian"},
    Known{"mlt", "mt", "Maltese"},
    Known{"mon", "mn", "Mongolian"},
    Known{"mri", "mi", "Maori"},
    Known{"msa", "ms", "Malay"},
    Known{"mya", "my", "Burmese"},
    Known{"nep", "ne", "Nepali"},
    Known{"nld", "nl", "Dutch"},
    Known{"nor", "nb", "Norwegian"},
    Known{"oci", "oc", "Occitan"},
    Known{"ori", "or", "Odia"},
    Known{"pan", "pa", "Punjabi"},
    Known{"pol", "pl", "Polish"},
    Known{"por", "pt", "Portuguese"},
    Known{"pus", "ps", "Pashto"},
    Known{"que", "qu", "Quechua"},
    Known{"ron", "ro", "Romanian"},
    Known{"rus", "ru", "Russian"},
    Known{"san", "sa", "Sanskrit"},
    Known{"sin", "si", "Sinhala"},
    Known{"slk", "sk", "Slovak"},
    Known{"slv", "sl", "Slovenian"},
    Known{"snd", "sd", "Sindhi"},
    Known{"spa", "es", "Spanish"},
    Known{"spa_old", "", "Old Spanish"},
    Known{"sqi", "sq", "Albanian"},
    Known{"srp", "sr", "Serbian"},
    Known{"srp_latn", "sr_Latn", "Serbian (Latin)"},
    Known{"sun", "su", "Sundanese"},
    Known{"swa", "sw", "Swahili"},
    Known{"swe", "sv", "Swedish"},
    Known{"syr", "syr", "Syriac"},
    Known{"tam", "ta", "Tamil"},
    Known{"tat", "tt", "Tatar"},
    Known{"tel", "te", "Telugu"},
    Known{"tgk", "tg", "Tajik"},
    Known{"tha", "th", "Thai"},
    Known{"tir", "ti", "Tigrinya"},
    Known{"ton", "to", "Tongan"},
    Known{"tur", "tr", "Turkish"},
    Known{"uig", "ug", "Uyghur"},
    Known{"ukr", "uk", "Ukrainian"},
    Known{"urd", "ur", "Urdu"},
    Known{"uzb", "uz", "Uzbek"},
    Known{"uzb_cyrl", "uz_Cyrl", "Uzbek (Cyrillic)"},
    Known{"vie", "vi", "Vietnamese"},
    Known{"yid", "yi", "Yiddish"},
    Known{"yor", "yo", "Yoruba"},
    // ISO 639-2/B codes, which some data is named by.
    Known{"ger", "de", "German"},
    Known{"fre", "fr", "French"},
    Known{"dut", "nl", "Dutch"},
    Known{"chi", "zh", "Chinese"},
    Known{"cze", "cs", "Czech"},
    Known{"gre", "el", "Greek"},
    Known{"rum", "ro", "Romanian"},
    Known{"slo", "sk", "Slovak"},
};

// Compares the whole code, case included, so a longer code that merely begins with one of these is
// still offered.
bool helperData(const std::string& code)
{
    return code == "osd" || code == "equ";
}

// "de_DE.UTF-8", "de-AT" and "de" all give "de".
std::string languageOf(const std::string& localeName)
{
    // Without a separator the search gives npos, and substr() then returns the whole name. A name
    // that begins with a separator gives an empty string, which preferredLanguage() has to allow
    // for.
    return localeName.substr(0, localeName.find_first_of("_-.@"));
}

}  // namespace

std::vector<std::string> choosableLanguages(const std::vector<std::string>& installed)
{
    std::vector<std::string> choosable;
    for (const std::string& code : installed)
        if (!code.empty() && !helperData(code))
            choosable.push_back(code);
    // unique() removes equal neighbours only, so the sort has to come first. Installed codes
    // "eng", "osd", "deu", "eng" end up as "deu", "eng". The order also decides which language
    // preferredLanguage() falls back on at the very end.
    std::sort(choosable.begin(), choosable.end());
    choosable.erase(std::unique(choosable.begin(), choosable.end()), choosable.end());
    return choosable;
}

// Matches the code exactly and copies the row into strings of its own. Variants can share a locale
// name: "deu" and "frk" both give "de", and just the English names, "German" and "German
// (Fraktur)", tell them apart.
RecognitionLanguage recognitionLanguage(const std::string& code)
{
    for (const Known& entry : known)
        if (code == entry.code)
            return {code, entry.localeName, entry.englishName};
    // Language data the table does not list stays usable: the code itself stands in as the name to
    // show.
    return {code, "", code};
}

// Reduces the window's locale to the spelling the table uses, then returns the first row with that
// locale name whose code is also in choosable. For "de_AT" the wanted name is "de"; with "deu" and
// "frk" both installed the answer is "deu", and with "frk" as the only German data it is "frk".
// For "zh_HK" the wanted name becomes "zh_Hant", which leads to "chi_tra".
std::string preferredLanguage(const std::vector<std::string>& choosable, const std::string& windowLocale)
{
    // May be empty, for instance when windowLocale is. The table is then skipped, as an empty name
    // would otherwise match the rows of languages that have no locale name.
    std::string wanted = languageOf(windowLocale);
    // Searches the full locale name, because languageOf() has already cut script and region from
    // wanted. Chinese, Serbian, Uzbek and Azerbaijani need them to choose between scripts; for
    // "sr_Latn_RS" the wanted name becomes "sr_Latn".
    const auto names = [&windowLocale](const char* part) { return windowLocale.find(part) != std::string::npos; };
    if (wanted == "zh")
        wanted = names("Hant") || names("_TW") || names("_HK") || names("_MO") ? "zh_Hant" : "zh_Hans";
    else if (wanted == "sr" && names("Latn"))
        wanted = "sr_Latn";
    else if ((wanted == "uz" || wanted == "az") && names("Cyrl"))
        wanted += "_Cyrl";
    else if (wanted == "no" || wanted == "nn")
        wanted = "nb";
    // The table lists each language's plain data before its variants
    // ("deu" before "frk", "jpn" before "jpn_vert").
    if (!wanted.empty())
        for (const Known& entry : known)
            if (wanted == entry.localeName && std::find(choosable.begin(), choosable.end(), entry.code) != choosable.end())
                return entry.code;
    // Reached when the window's language has no row in the table or none of its data is installed.
    if (std::find(choosable.begin(), choosable.end(), "eng") != choosable.end())
        return "eng";
    // front() on an empty vector is undefined, hence the test. In a list from choosableLanguages()
    // the first entry is the lowest code in sort order.
    return choosable.empty() ? std::string() : choosable.front();
}

std::string languageTag(const std::string& engineLanguages)
{
    std::string tag = recognitionLanguage(engineLanguages.substr(0, engineLanguages.find('+'))).localeName;
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

std::string automaticLanguages(const std::vector<std::string>& choosable, const std::string& preferred)
{
    if (choosable.size() < 2)
        return {};
    std::vector<std::string> chosen;
    const auto add = [&chosen, &choosable](const std::string& code) {
        if (chosen.size() < maxAutomaticLanguages && std::find(choosable.begin(), choosable.end(), code) != choosable.end()
            && std::find(chosen.begin(), chosen.end(), code) == chosen.end())
            chosen.push_back(code);
    };
    // English next, since so much of what is printed is.
    add(preferred);
    add("eng");
    for (const std::string& code : choosable)
        add(code);
    // The request carries as many as fit; long names of one's own data may not all.
    std::string choice;
    for (const std::string& code : chosen)
        if (choice.size() + 1 + code.size() <= recognition_protocol::maxLanguageLength)
            choice += (choice.empty() ? "" : ",") + code;
    return choice.find(',') == std::string::npos ? std::string() : choice;
}
