// korvi-scan-ocr: the recognition helper. Reads requests on standard input
// and answers on standard output, as pages/RecognitionProtocol.h describes:
// it reads a page's text, measures how the page lay, or both, reading the
// page turned upright and level.
// It keeps the engine loaded between pages (its start costs more than a
// small page) and reloads it only when the languages change. It writes no
// files and reads nothing but its input and the engine's language data.
#include "ocr/PageTurnMeasure.h"
#include "pages/RecognitionProtocol.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace rp = recognition_protocol;

namespace {

enum : int { clean = 0, brokenRequest = 2, brokenOutput = 3 };

// Reads exactly size bytes; false at the end of input or on an error. A clean
// end before the first byte of a request sets atEnd.
bool readExactly(std::uint8_t* data, std::size_t size, bool* atEnd = nullptr)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(STDIN_FILENO, data + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (atEnd)
                *atEnd = got == 0 && done == 0;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool readU32(std::uint32_t& value)
{
    std::uint8_t bytes[4];
    if (!readExactly(bytes, 4))
        return false;
    value = rp::readU32(bytes);
    return true;
}

bool writeAnswer(const std::vector<std::uint8_t>& answer)
{
    std::size_t done = 0;
    while (done < answer.size()) {
        const ssize_t written = ::write(STDOUT_FILENO, answer.data() + done, answer.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

class Engine {
public:
    ~Engine() { api_.End(); }

    std::vector<std::string> languages()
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

    // Empty on success, else why the languages could not be loaded.
    std::string load(const std::string& languages)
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

    std::vector<rp::LineOnWire> recognize(Pix* pix, int resolution)
    {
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

private:
    static TextBox boxAt(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level, int width,
                         int height)
    {
        int left = 0, top = 0, right = 0, bottom = 0;
        it.BoundingBox(level, &left, &top, &right, &bottom);
        left = std::clamp(left, 0, width);
        top = std::clamp(top, 0, height);
        return {left, top, std::clamp(right, left, width), std::clamp(bottom, top, height)};
    }

    tesseract::TessBaseAPI api_;
    std::string loaded_;
};

// Reads the pixels straight into the engine's image, one row at a time.
PixPointer readPixels(const rp::PageHeader& header)
{
    PixPointer pix(pixCreate(static_cast<int>(header.width), static_cast<int>(header.height), 8));
    if (!pix)
        return nullptr;
    pixSetResolution(pix.get(), static_cast<int>(header.resolutionDpi), static_cast<int>(header.resolutionDpi));
    std::vector<std::uint8_t> row(header.width);
    l_uint32* data = pixGetData(pix.get());
    const int wordsPerLine = pixGetWpl(pix.get());
    for (std::uint32_t y = 0; y < header.height; ++y) {
        if (!readExactly(row.data(), row.size()))
            return nullptr;
        l_uint32* line = data + static_cast<std::size_t>(y) * wordsPerLine;
        for (std::uint32_t x = 0; x < header.width; ++x)
            SET_DATA_BYTE(line, x, row[x]);
    }
    return pix;
}

}  // namespace

int main()
{
    // The window ends at once when it is closed or its parent goes: a page
    // being read for it is then no one's, and its seconds of engine time
    // with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::signal(SIGPIPE, SIG_IGN);
    // Leptonica's notes on how it did a step are no news to the window's log.
    setMsgSeverity(L_SEVERITY_ERROR);
    Engine engine;
    for (;;) {
        std::uint8_t magic[4];
        bool atEnd = false;
        if (!readExactly(magic, 4, &atEnd))
            return atEnd ? clean : brokenRequest;
        std::uint32_t kind;
        if (std::memcmp(magic, rp::requestMagic, 4) != 0 || !readU32(kind))
            return brokenRequest;
        if (kind == rp::listLanguagesKind) {
            if (!writeAnswer(rp::encodeLanguagesAnswer(engine.languages())))
                return brokenOutput;
            continue;
        }
        if (kind != rp::recognizeKind && kind != rp::measureTurnKind && kind != rp::recognizeUprightKind)
            return brokenRequest;
        rp::PageHeader header;
        header.kind = kind;
        if (kind != rp::measureTurnKind) {
            std::uint32_t length;
            if (!readU32(length) || length == 0 || length > rp::maxLanguageLength)
                return brokenRequest;
            header.languages.resize(length);
            if (!readExactly(reinterpret_cast<std::uint8_t*>(header.languages.data()), length))
                return brokenRequest;
        }
        if (!readU32(header.width) || !readU32(header.height) || !readU32(header.resolutionDpi)
            || !rp::checkPageHeader(header).empty())
            return brokenRequest;
        PixPointer pix = readPixels(header);
        if (!pix)
            return brokenRequest;
        const int resolution = static_cast<int>(header.resolutionDpi);
        PageTurn turn;
        if (kind != rp::recognizeKind)
            turn = measureTurn(pix.get(), resolution).turn;
        if (!rp::validTurn(turn))
            turn = {};
        std::vector<std::uint8_t> answer;
        if (kind == rp::measureTurnKind) {
            answer = rp::encodeTurnAnswer(turn);
        } else if (const std::string why = engine.load(header.languages); !why.empty()) {
            answer = rp::encodeFailedAnswer(why);
        } else if (kind == rp::recognizeKind) {
            answer = rp::encodePageAnswer(engine.recognize(pix.get(), resolution));
        } else {
            if (!turn.isIdentity()) {
                PixPointer upright = turnUpright(pix.get(), turn);
                // Short of memory to turn it: the page is read as it came.
                if (upright)
                    pix = std::move(upright);
                else
                    turn = {};
            }
            answer = rp::encodeUprightPageAnswer(turn, engine.recognize(pix.get(), resolution));
        }
        pix.reset();
        // What the engine freed after a busy page would otherwise stay with
        // the helper for the rest of the batch. Before the answer, so that
        // the helper is as small as it gets whenever it is idle.
        malloc_trim(0);
        if (!writeAnswer(answer))
            return brokenOutput;
    }
}
