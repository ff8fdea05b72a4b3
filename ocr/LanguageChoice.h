#pragma once
#include "ocr/PageTurnMeasure.h"
#include "ocr/TextEngine.h"

#include <leptonica/allheaders.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Which of the installed languages a page is written in. A few of its widest
// lines are read quickly in the first candidate, and every candidate's
// dictionary counts the words it knows: the language the page is written in
// knows nearly all of them, any other far fewer, even where the first
// candidate misread a letter it lacks; a close call reads as many words
// again. Only when no dictionary knows half of the words (another script
// than the first candidate's) does each candidate read the lines itself. The look costs a small part of reading the page,
// and a page in a language that is not installed goes to the installed one
// that knows most of its words: the closest, never none. A page without a
// line to look at (a photograph, an empty sheet) takes the first candidate.

// The engines loaded so far, one per language set, kept for later pages.
class EngineShelf {
public:
    // The engine for these languages, loading it the first time; nothing,
    // with the reason in error, when its data cannot be loaded.
    TextEngine* engine(const std::string& languages, std::string& error);

private:
    std::map<std::string, std::unique_ptr<TextEngine>> engines_;
};

struct LanguageScore {
    std::string language;
    int words = 0;  // looked at
    int known = 0;  // of those, in the language's dictionary
    double share() const { return words > 0 ? static_cast<double>(known) / words : 0; }
};

struct LanguageChoice {
    std::string language;  // empty only when no candidate loads
    std::string error;     // why not, then
    std::vector<LanguageScore> scores;  // for the log and for tuning
    bool eachRead = false;  // every candidate had to read the lines
};

// The strips of a grey page (8 bits, 0 black) that hold one line of text
// each, found by the rows its ink darkens: body text, the widest first.
// Lines that lean merge into bands too tall for a line and are left out.
std::vector<TextBox> lineStrips(Pix* grey, int resolution);

// candidates in the order to prefer on a tie (the window's own first).
LanguageChoice chooseLanguage(Pix* page, int resolution, const std::vector<std::string>& candidates,
                              EngineShelf& shelf);

// "deu,eng,fra" as the protocol carries a choice; one set alone for a
// language chosen by hand.
std::vector<std::string> languageCandidates(const std::string& request);
