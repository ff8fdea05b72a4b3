// Feeds anything through the decoding of the recognition helper's answers,
// which the window's process must treat as untrusted: nothing read past the
// input, nothing allocated past the protocol's bounds, and whatever is
// accepted keeps every promise the text layer relies on.
#include "pages/RecognitionProtocol.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace rp = recognition_protocol;

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

bool within(const TextBox& box, std::uint32_t width, std::uint32_t height)
{
    return box.left >= 0 && box.top >= 0 && box.left <= box.right && box.top <= box.bottom
        && static_cast<std::uint32_t>(box.right) <= width && static_cast<std::uint32_t>(box.bottom) <= height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    if (size >= rp::answerHeaderSize) {
        const auto length = rp::decodeAnswerHeader(data, error);
        check(!length || (*length >= 4 && *length <= rp::maxPayload));
    }
    constexpr std::uint32_t width = 2480;
    constexpr std::uint32_t height = 3508;
    const auto answer = rp::decodeAnswerPayload(data, size, width, height, error);
    if (!answer) {
        check(!error.empty());
        return 0;
    }
    // A turned page's boxes lie in the page made upright.
    const PageTurn& turn = answer->turn;
    check(turn.quarterTurns >= 0 && turn.quarterTurns <= 3);
    check(std::abs(turn.skewDegrees) * 1000 <= rp::maxSkewMillidegrees);
    check(turn.paper[0] == turn.paper[1] && turn.paper[1] == turn.paper[2]);
    check(answer->status == rp::turnStatus || answer->status == rp::uprightPageStatus || turn.isIdentity());
    check(answer->status != rp::turnStatus || answer->page.lines.empty());
    const bool sideways = turn.quarterTurns % 2 == 1;
    const std::uint32_t uprightWidth = sideways ? height : width;
    const std::uint32_t uprightHeight = sideways ? width : height;
    std::size_t words = 0;
    for (const RecognizedLine& line : answer->page.lines) {
        check(within(line.box, uprightWidth, uprightHeight));
        for (const RecognizedWord& word : line.words) {
            check(within(word.box, uprightWidth, uprightHeight));
            check(!word.text.empty() && word.text.size() <= rp::maxWordLength && rp::cleanText(word.text));
            ++words;
        }
    }
    check(words <= rp::maxWords && answer->page.lines.size() <= rp::maxLines);
    check(answer->languages.size() <= rp::maxLanguages);
    // A page names the one language set it was read in, which the file's
    // language entry is made from; other answers name none.
    const bool page = answer->status == rp::pageStatus || answer->status == rp::uprightPageStatus;
    check(page ? rp::validLanguages(answer->page.language, false) : answer->page.language.empty());
    return 0;
}
