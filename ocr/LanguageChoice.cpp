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
// A lead this small (a few words of two dozen, as on a form of short labels
// that several languages share) is settled by as many words again.
constexpr double closeCall = 0.15;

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

// Reads the lines from next on, in one engine, until the words number at
// least wanted or the lines run out.
void readSample(TextEngine& engine, const std::vector<PixPointer>& lines, int resolution, std::size_t& next,
                std::vector<std::string>& words, std::size_t wanted)
{
    for (; next < lines.size() && words.size() < wanted; ++next) {
        if (!lines[next])
            continue;
        std::vector<std::string> more = engine.readLine(lines[next].get(), resolution);
        words.insert(words.end(), more.begin(), more.end());
    }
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

// How far the best stands ahead of the next.
double lead(const std::vector<LanguageScore>& scores)
{
    const std::size_t first = best(scores);
    double next = 0;
    for (std::size_t i = 0; i < scores.size(); ++i)
        if (i != first)
            next = std::max(next, scores[i].share());
    return scores[first].share() - next;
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
    std::vector<std::string> words;
    std::size_t next = 0;
    TextEngine& first = *engines.front().first;
    readSample(first, lines, resolution, next, words, wordsToLookAt);
    if (words.empty())
        return choice;
    const auto scoreAll = [&] {
        choice.scores.clear();
        for (const auto& [engine, language] : engines)
            choice.scores.push_back(score(*engine, language, words));
    };
    scoreAll();
    if (choice.scores[best(choice.scores)].share() < readable) {
        choice.eachRead = true;
        for (std::size_t i = 1; i < engines.size(); ++i) {
            std::vector<std::string> own;
            std::size_t from = 0;
            readSample(*engines[i].first, lines, resolution, from, own, wordsToLookAt);
            choice.scores[i] = score(*engines[i].first, engines[i].second, own);
        }
    } else if (lead(choice.scores) < closeCall && next < lines.size()) {
        readSample(first, lines, resolution, next, words, words.size() + wordsToLookAt);
        scoreAll();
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
