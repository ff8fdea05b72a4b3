// Feeds anything through the decoding of the recognition helper's answers,
// which the window's process must treat as untrusted: nothing read past the
// input, nothing allocated past the protocol's bounds, and whatever is
// accepted keeps every promise the text layer relies on.
#include "pages/RecognitionProtocol.h"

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
    std::size_t words = 0;
    for (const RecognizedLine& line : answer->page.lines) {
        check(within(line.box, width, height));
        for (const RecognizedWord& word : line.words) {
            check(within(word.box, width, height));
            check(!word.text.empty() && word.text.size() <= rp::maxWordLength && rp::cleanText(word.text));
            ++words;
        }
    }
    check(words <= rp::maxWords && answer->page.lines.size() <= rp::maxLines);
    check(answer->languages.size() <= rp::maxLanguages);
    return 0;
}
