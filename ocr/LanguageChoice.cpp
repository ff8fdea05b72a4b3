#include "ocr/LanguageChoice.h"

#include <algorithm>
#include <cmath>

namespace {

// About two lines of body text: enough words that one language's dictionary
// stands clear of the others', few enough to cost a tenth of the page.
constexpr int wordsToLookAt = 24;
constexpr std::size_t linesToLookAt = 8;
// Below this share no dictionary recognises the reading as its own.
constexpr double readable = 0.5;

// The page levelled for the look where its lines lean: strips of a page
// askew cut through two lines at once. The page read afterwards is the one
// given; the engine levels what it reads itself. Nothing where it is level
// or the lean is not clear.
PixPointer levelled(Pix* grey)
{
    PixPointer ink(pixThresholdToBinary(grey, 128));
    PixPointer small(ink ? pixReduceRankBinary2(ink.get(), 1, nullptr) : nullptr);
    l_float32 degrees = 0, confidence = 0;
    if (!small || pixFindSkew(small.get(), &degrees, &confidence) != 0 || confidence < 3
        || std::abs(degrees) < 0.2f)
        return nullptr;
    return PixPointer(pixRotate(grey, degrees * static_cast<float>(M_PI / 180), L_ROTATE_AREA_MAP,
                                L_BRING_IN_WHITE, 0, 0));
}

PixPointer clip(Pix* page, const TextBox& line)
{
    const int pad = std::max(2, (line.bottom - line.top) / 4);
    BOX* box = boxCreate(std::max(0, line.left - pad), std::max(0, line.top - pad), line.right - line.left + 2 * pad,
                         line.bottom - line.top + 2 * pad);
    PixPointer clipped(pixClipRectangle(page, box, nullptr));
    boxDestroy(&box);
    return clipped;
}

// The sample's words as one engine reads them, about wordsToLookAt of them.
std::vector<std::string> readSample(TextEngine& engine, const std::vector<PixPointer>& lines, int resolution)
{
    std::vector<std::string> words;
    for (const PixPointer& line : lines) {
        if (static_cast<int>(words.size()) >= wordsToLookAt)
            break;
        if (!line)
            continue;
        std::vector<std::string> more = engine.readLine(line.get(), resolution);
        words.insert(words.end(), more.begin(), more.end());
    }
    return words;
}

LanguageScore score(TextEngine& engine, const std::string& language, const std::vector<std::string>& words)
{
    LanguageScore score{language, static_cast<int>(words.size()), 0};
    for (const std::string& word : words)
        if (engine.knows(word))
            ++score.known;
    return score;
}

// The first of the best, so that ties go to the candidate preferred.
std::size_t best(const std::vector<LanguageScore>& scores)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < scores.size(); ++i)
        if (scores[i].share() > scores[best].share())
            best = i;
    return best;
}

}  // namespace

TextEngine* EngineShelf::engine(const std::string& languages, std::string& error)
{
    std::unique_ptr<TextEngine>& engine = engines_[languages];
    if (!engine)
        engine = std::make_unique<TextEngine>();
    error = engine->load(languages);
    return error.empty() ? engine.get() : nullptr;
}

std::vector<TextBox> lineStrips(Pix* grey, int resolution)
{
    std::vector<TextBox> strips;
    PixPointer ink(pixThresholdToBinary(grey, 128));
    if (!ink)
        return strips;
    const int width = pixGetWidth(ink.get());
    const int height = pixGetHeight(ink.get());
    NUMA* rows = pixCountPixelsByRow(ink.get(), nullptr);
    if (!rows)
        return strips;
    // A few pixels of dust in a row do not make it a line's.
    const int inkInRow = std::max(3, width / 400);
    const int lowest = std::max(4, resolution * 6 / 100);  // 1.5 mm
    const int highest = resolution * 8 / 10;              // 20 mm
    for (int y = 0; y < height;) {
        int count = 0;
        numaGetIValue(rows, y, &count);
        if (count < inkInRow) {
            ++y;
            continue;
        }
        const int top = y;
        while (y < height && (numaGetIValue(rows, y, &count), count >= inkInRow))
            ++y;
        if (y - top < lowest || y - top > highest)
            continue;
        BOX* band = boxCreate(0, top, width, y - top);
        PixPointer strip(pixClipRectangle(ink.get(), band, nullptr));
        boxDestroy(&band);
        NUMA* columns = strip ? pixCountPixelsByColumn(strip.get()) : nullptr;
        if (!columns)
            continue;
        int left = -1, right = -1;
        for (int x = 0; x < width; ++x) {
            numaGetIValue(columns, x, &count);
            if (count > 0) {
                if (left < 0)
                    left = x;
                right = x + 1;
            }
        }
        numaDestroy(&columns);
        if (left >= 0 && right - left >= 4 * (y - top))
            strips.push_back({left, top, right, y});
    }
    numaDestroy(&rows);
    std::stable_sort(strips.begin(), strips.end(),
                     [](const TextBox& a, const TextBox& b) { return a.right - a.left > b.right - b.left; });
    if (strips.size() > linesToLookAt)
        strips.resize(linesToLookAt);
    return strips;
}

LanguageChoice chooseLanguage(Pix* page, int resolution, const std::vector<std::string>& candidates,
                              EngineShelf& shelf)
{
    LanguageChoice choice;
    std::vector<std::pair<TextEngine*, std::string>> engines;
    for (const std::string& candidate : candidates) {
        std::string error;
        if (TextEngine* engine = shelf.engine(candidate, error))
            engines.emplace_back(engine, candidate);
        else if (choice.error.empty())
            choice.error = error;
    }
    if (engines.empty())
        return choice;
    choice.error.clear();
    choice.language = engines.front().second;
    if (engines.size() == 1)
        return choice;
    const PixPointer level = levelled(page);
    Pix* looked = level ? level.get() : page;
    std::vector<PixPointer> lines;
    for (const TextBox& line : lineStrips(looked, resolution))
        lines.push_back(clip(looked, line));
    const std::vector<std::string> words = readSample(*engines.front().first, lines, resolution);
    if (words.empty())
        return choice;
    for (const auto& [engine, language] : engines)
        choice.scores.push_back(score(*engine, language, words));
    if (choice.scores[best(choice.scores)].share() < readable) {
        choice.eachRead = true;
        for (std::size_t i = 1; i < engines.size(); ++i)
            choice.scores[i] = score(*engines[i].first, engines[i].second,
                                     readSample(*engines[i].first, lines, resolution));
    }
    choice.language = choice.scores[best(choice.scores)].language;
    return choice;
}

std::vector<std::string> languageCandidates(const std::string& request)
{
    std::vector<std::string> candidates;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = request.find(',', start);
        const std::string candidate = request.substr(start, end - start);
        if (!candidate.empty() && std::find(candidates.begin(), candidates.end(), candidate) == candidates.end())
            candidates.push_back(candidate);
        if (end == std::string::npos)
            return candidates;
        start = end + 1;
    }
}
