#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The recognition languages a person can choose, and what the window needs
// to name them. The engine names its languages by its own codes (mostly ISO
// 639-2, "deu", "fra", with script variants such as "chi_sim"); the window
// names them through a locale name ("de", "fr", "zh_Hans") in its own
// language. Data that recognises no language of its own (orientation, maths)
// is never offered.
struct RecognitionLanguage {
    std::string code;        // the engine's, e.g. "deu"
    std::string localeName;  // ISO 639-1 with script or region where it matters, "" when none exists
    std::string englishName; // a name to fall back on, e.g. "German"
};

// The installed codes a person may choose, sorted by code, without the
// engine's helper data ("osd", "equ") and without duplicates.
std::vector<std::string> choosableLanguages(const std::vector<std::string>& installed);

// What is known of a code; a code not in the table keeps only itself, with
// its code as its English name.
RecognitionLanguage recognitionLanguage(const std::string& code);

// The language to offer first: the window's own (a locale name such as
// "de_DE" or "fr") where it is installed, else English where that is, else
// the first installed one, else "" when none is.
std::string preferredLanguage(const std::vector<std::string>& choosable, const std::string& windowLocale);

// The BCP 47 tag of the language a page was read in ("deu" gives "de",
// "chi_sim" "zh-Hans"; a set "deu+eng" its first), for a document's language
// entry; "" where the code names no language a tag exists for.
std::string languageTag(const std::string& engineLanguages);

// At most this many languages are weighed for each page: the helper keeps
// each one's engine loaded, and reads a few lines in each where none fits.
inline constexpr std::size_t maxAutomaticLanguages = 8;

// The choice the helper is sent for "Automatic" ("eng,deu,fra"): the
// preferred language first, which wins a tie, then English, then the others
// by code, at most maxAutomaticLanguages of them; "" when fewer than two are
// choosable.
std::string automaticLanguages(const std::vector<std::string>& choosable, const std::string& preferred);
