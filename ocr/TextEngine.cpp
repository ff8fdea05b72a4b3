#include "ocr/TextEngine.h"

#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>

namespace rp = recognition_protocol;

namespace {

TextBox boxAt(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level, int width, int height)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    it.BoundingBox(level, &left, &top, &right, &bottom);
    left = std::clamp(left, 0, width);
    top = std::clamp(top, 0, height);
    return {left, top, std::clamp(right, left, width), std::clamp(bottom, top, height)};
}

// Counts letters, so that digits, dashes and stray marks say nothing of the
// language; a dictionary knows no number.
int letters(const std::string& word)
{
    int count = 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const auto c = static_cast<unsigned char>(word[i]);
        // A lead byte stands for one letter of any script but for the
        // punctuation and symbols that begin with 0xe2.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xc3 && c != 0xe2 && c < 0xf8))
            ++count;
    }
    return count;
}

constexpr const char* edgePunctuation = ".,;:!?()[]{}\"'`<>/\\*-_";

}  // namespace

std::vector<std::string> TextEngine::languages()
{
    // The data folder is known even when no language loads.
    if (loaded_.empty())
        api_.Init(nullptr, "", tesseract::OEM_LSTM_ONLY);
    std::vector<std::string> all;
    api_.GetAvailableLanguagesAsVector(&all);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    if (all.size() > rp::maxLanguages)
        all.resize(rp::maxLanguages);
    std::erase_if(all, [](const std::string& name) {
        return name.empty() || name.size() > rp::maxLanguageNameLength
            || name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-")
            != std::string::npos;
    });
    return all;
}

std::string TextEngine::load(const std::string& languages)
{
    if (languages == loaded_)
        return {};
    loaded_.clear();
    if (api_.Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        return "the language data for " + languages + " could not be loaded";
    // Layout analysis without orientation detection: the page comes the
    // right way up, and detection would cost a second pass.
    api_.SetPageSegMode(tesseract::PSM_AUTO);
    loaded_ = languages;
    return {};
}

std::vector<rp::LineOnWire> TextEngine::recognize(Pix* pix, int resolution)
{
    api_.SetPageSegMode(tesseract::PSM_AUTO);
    api_.SetImage(pix);
    api_.SetSourceResolution(resolution);
    std::vector<rp::LineOnWire> lines;
    if (api_.Recognize(nullptr) != 0) {
        api_.Clear();
        return lines;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
    const int width = pixGetWidth(pix);
    const int height = pixGetHeight(pix);
    std::size_t words = 0;
    while (it && !it->Empty(tesseract::RIL_BLOCK)) {
        if (it->Empty(tesseract::RIL_WORD)) {
            it->Next(tesseract::RIL_WORD);
            continue;
        }
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || lines.empty()) {
            rp::LineOnWire line;
            line.box = boxAt(*it, tesseract::RIL_TEXTLINE, width, height);
            if (!it->Baseline(tesseract::RIL_TEXTLINE, &line.x1, &line.y1, &line.x2, &line.y2)) {
                line.x1 = line.box.left;
                line.x2 = line.box.right;
                line.y1 = line.y2 = line.box.bottom;
            }
            lines.push_back(std::move(line));
        }
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        std::string word = text ? text.get() : "";
        // Words the protocol cannot carry are dropped, not the page.
        if (!word.empty() && word.size() <= rp::maxWordLength && rp::cleanText(word) && lines.size() <= rp::maxLines
            && lines.back().words.size() < rp::maxWordsPerLine && words < rp::maxWords) {
            lines.back().words.push_back({std::move(word), boxAt(*it, tesseract::RIL_WORD, width, height)});
            ++words;
        }
        it->Next(tesseract::RIL_WORD);
    }
    std::erase_if(lines, [](const rp::LineOnWire& line) { return line.words.empty(); });
    if (lines.size() > rp::maxLines)
        lines.resize(rp::maxLines);
    api_.Clear();
    return lines;
}

std::vector<TextBox> TextEngine::textLines(Pix* pix, int resolution)
{
    api_.SetPageSegMode(tesseract::PSM_AUTO);
    api_.SetImage(pix);
    api_.SetSourceResolution(resolution);
    std::vector<TextBox> lines;
    std::unique_ptr<tesseract::PageIterator> it(api_.AnalyseLayout());
    const int width = pixGetWidth(pix);
    const int height = pixGetHeight(pix);
    if (it && !it->Empty(tesseract::RIL_TEXTLINE))
        do {
            int left = 0, top = 0, right = 0, bottom = 0;
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                lines.push_back({std::clamp(left, 0, width), std::clamp(top, 0, height), std::clamp(right, 0, width),
                                 std::clamp(bottom, 0, height)});
        } while (it->Next(tesseract::RIL_TEXTLINE));
    api_.Clear();
    return lines;
}

std::vector<std::string> TextEngine::readLine(Pix* line, int resolution)
{
    std::vector<std::string> words;
    api_.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    api_.SetImage(line);
    api_.SetSourceResolution(resolution);
    if (api_.Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
        if (it && !it->Empty(tesseract::RIL_WORD))
            do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
                std::string word = text ? text.get() : "";
                const std::size_t first = word.find_first_not_of(edgePunctuation);
                if (first == std::string::npos)
                    continue;
                word = word.substr(first, word.find_last_not_of(edgePunctuation) - first + 1);
                if (letters(word) >= 2)
                    words.push_back(std::move(word));
            } while (it->Next(tesseract::RIL_WORD));
    }
    api_.Clear();
    api_.SetPageSegMode(tesseract::PSM_AUTO);
    return words;
}

bool TextEngine::knows(const std::string& word)
{
    return api_.IsValidWord(word.c_str()) != 0;
}
