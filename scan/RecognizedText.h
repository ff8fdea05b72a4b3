#pragma once
#include <string>
#include <vector>

// What text recognition read on a page: words with their boxes, gathered in
// lines, in the pixels of the image that was read (origin at the top left,
// y downwards). That image may be a smaller copy of the page, so the page
// says its own size and resolution. The words are outside input: a page can
// print anything, and nothing read may change the structure of a file.
struct TextBox {
    // Right and bottom are exclusive.
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct RecognizedWord {
    std::string text;  // UTF-8
    TextBox box;
};

struct RecognizedLine {
    std::vector<RecognizedWord> words;
    TextBox box;
    // The baseline: its y at the line box's left edge, and its slope (dy/dx).
    double baselineY = 0;
    double baselineSlope = 0;
};

struct RecognizedPage {
    int width = 0;
    int height = 0;
    double resolutionDpi = 0;
    std::vector<RecognizedLine> lines;
    // The recognition engine's code of the language it was read in ("deu"),
    // empty where that is not known.
    std::string language;
};
