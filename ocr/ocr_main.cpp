// korvi-scan-ocr: the recognition helper. Reads requests on standard input
// and answers on standard output, as pages/text/RecognitionProtocol.h describes:
// it reads a page's text, measures how the page lay, or both, reading the
// page turned upright and level.
// It keeps each language's engine loaded between pages (its start costs more
// than a small page). Given a choice of languages, it reads each page in the
// one it is written in (ocr/LanguageChoice), all on this one thread. It writes no
// files and reads nothing but its input and the engine's language data.
#include "ocr/LanguageChoice.h"
#include "ocr/PageTurnMeasure.h"
#include "ocr/TextEngine.h"
#include "pages/FileBytes.h"
#include "pages/text/RecognitionProtocol.h"

#include <leptonica/allheaders.h>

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

// Exit statuses of main. A language load that fails is not among them: it is answered as a failed
// page and the loop goes on.
enum : int { clean = 0, brokenRequest = 2, brokenOutput = 3 };

// Reads exactly size bytes; false at the end of input or on an error. A clean
// end before the first byte of a request sets atEnd.
bool readExactly(std::uint8_t* data, std::size_t size, bool* atEnd = nullptr)
{
    std::size_t done = 0;
    while (done < size) {
        // A pipe may hand over fewer bytes than asked for, so the loop continues from done until
        // the block is full.
        const ssize_t got = ::read(STDIN_FILENO, data + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // An end after 2 of 4 bytes leaves done at 2 and sets atEnd to false, so main reports
            // a broken request and not a normal end.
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
    return file_bytes::writeFully(STDOUT_FILENO, answer.data(), answer.size());
}

// Reads the pixels straight into the engine's image, one row at a time.
PixPointer readPixels(const rp::PageHeader& header)
{
    // Null means either that the image could not be allocated or that the input ended early; main
    // ends with brokenRequest for both.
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
        // Rows are padded to whole 32-bit words: a width of 10 takes 3 words, so row 2 starts at
        // word 6. SET_DATA_BYTE then places each pixel by the machine's byte order, which a plain
        // copy of the row would get wrong on little-endian machines.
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
    TextEngine lister;
    EngineShelf shelf;
    for (;;) {
        std::uint8_t magic[4];
        bool atEnd = false;
        if (!readExactly(magic, 4, &atEnd))
            return atEnd ? clean : brokenRequest;
        std::uint32_t kind;
        if (std::memcmp(magic, rp::requestMagic, 4) != 0 || !readU32(kind))
            return brokenRequest;
        if (kind == rp::listLanguagesKind) {
            if (!writeAnswer(rp::encodeLanguagesAnswer(lister.languages())))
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
        } else {
            if (kind == rp::recognizeUprightKind && !turn.isIdentity()) {
                PixPointer upright = turnUpright(pix.get(), turn);
                // Short of memory to turn it: the page is read as it came.
                if (upright)
                    pix = std::move(upright);
                else
                    turn = {};
            }
            const LanguageChoice choice
                = chooseLanguage(pix.get(), resolution, languageCandidates(header.languages), shelf);
            std::string why = choice.error;
            TextEngine* engine = choice.language.empty() ? nullptr : shelf.engine(choice.language, why);
            if (!engine)
                answer = rp::encodeFailedAnswer(why);
            else if (kind == rp::recognizeKind)
                answer = rp::encodePageAnswer(engine->recognize(pix.get(), resolution), choice.language);
            else
                answer = rp::encodeUprightPageAnswer(turn, engine->recognize(pix.get(), resolution), choice.language);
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
