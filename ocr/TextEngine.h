#pragma once
#include "pages/RecognitionProtocol.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <string>
#include <vector>

// One loaded text engine: the data of one language (or one "deu+eng" set),
// kept between pages since loading it costs more than reading a small page.
// It reads a whole page into the protocol's lines, or a strip of one as a
// single line for a quick look at which language a page is written in.
class TextEngine {
public:
    TextEngine() = default;
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;
    ~TextEngine() { api_.End(); }

    // The installed language codes, sorted, each as the protocol carries it.
    std::vector<std::string> languages();

    // Empty on success, else why the languages could not be loaded.
    std::string load(const std::string& languages);
    const std::string& loaded() const { return loaded_; }

    std::vector<recognition_protocol::LineOnWire> recognize(Pix* pix, int resolution);

    // The boxes of the page's lines of text, from layout analysis alone.
    std::vector<TextBox> textLines(Pix* pix, int resolution);

    // A strip of the page holding one line, read quickly: its words of two
    // letters or more, their punctuation left off.
    std::vector<std::string> readLine(Pix* line, int resolution);
    // Whether the language's dictionary holds the word.
    bool knows(const std::string& word);

private:
    tesseract::TessBaseAPI api_;
    std::string loaded_;
};
