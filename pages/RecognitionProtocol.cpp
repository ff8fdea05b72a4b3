#include "pages/RecognitionProtocol.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace recognition_protocol {
namespace {

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    // Lowest byte first, whatever the machine's own order: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putI32(std::vector<std::uint8_t>& out, int value)
{
    // A negative number keeps its bit pattern, -1 becoming four bytes of FF; Cursor::i32() turns
    // the bits back.
    putU32(out, static_cast<std::uint32_t>(value));
}

void putText(std::vector<std::uint8_t>& out, const std::string& text)
{
    // The length counts bytes, not characters: "é" in UTF-8 has length 2.
    putU32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

void putBox(std::vector<std::uint8_t>& out, const TextBox& box)
{
    putI32(out, box.left);
    putI32(out, box.top);
    putI32(out, box.right);
    putI32(out, box.bottom);
}

void putLines(std::vector<std::uint8_t>& payload, const std::vector<LineOnWire>& lines)
{
    putU32(payload, static_cast<std::uint32_t>(lines.size()));
    for (const LineOnWire& line : lines) {
        putBox(payload, line.box);
        putI32(payload, line.x1);
        putI32(payload, line.y1);
        putI32(payload, line.x2);
        putI32(payload, line.y2);
        putU32(payload, static_cast<std::uint32_t>(line.words.size()));
        for (const RecognizedWord& word : line.words) {
            putBox(payload, word.box);
            putText(payload, word.text);
        }
    }
}

void putTurn(std::vector<std::uint8_t>& payload, const PageTurn& turn)
{
    putU32(payload, static_cast<std::uint32_t>(turn.quarterTurns));
    putI32(payload, static_cast<int>(std::lround(turn.skewDegrees * 1000)));
    putU32(payload, turn.paper[0]);
}

// Eight bytes go in front of the payload, four of magic and four of length. The length leaves out
// those eight, and decodeAnswerHeader() reports it in the same sense.
std::vector<std::uint8_t> framed(const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> out(answerMagic, answerMagic + 4);
    putU32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

bool languageCodeCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, and
// no control characters, which no printed word holds.
bool cleanText(const std::string& text)
{
    // Read as unsigned, since a plain char may be signed and bytes from 0x80 up would then compare
    // as negative.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7f)
                return false;
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t code;
        // 0xc0 and 0xc1 are left out because they could only begin overlong forms of ASCII
        // characters.
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
            code = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            code = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (n - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
            // Each following byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29 =
            // 0xE9, "é".
            code = code << 6 | (s[i + k] & 0x3f);
        }
        // The first byte alone cannot rule these out: E0 80 80 has a valid pattern but encodes 0
        // in three bytes. The last test refuses the control characters U+0080 to U+009F, such as
        // C2 85.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10ffff
            || (code >= 0xd800 && code <= 0xdfff) || (code >= 0x80 && code < 0xa0))
            return false;
        i += length;
    }
    return true;
}

namespace {

// Reads the payload front to back; any read past its end marks it broken.
class Cursor {
public:
    // Keeps the pointer without copying, so the bytes must outlive the cursor.
    Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool u32(std::uint32_t& value)
    {
        // offset_ never passes size_, so the subtraction cannot wrap; adding to offset_ instead
        // could overflow.
        if (size_ - offset_ < 4)
            return false;
        value = readU32(data_ + offset_);
        offset_ += 4;
        return true;
    }

    bool i32(int& value)
    {
        std::uint32_t bits;
        if (!u32(bits))
            return false;
        std::int32_t signedValue;
        std::memcpy(&signedValue, &bits, sizeof signedValue);
        value = signedValue;
        return true;
    }

    bool box(TextBox& box) { return i32(box.left) && i32(box.top) && i32(box.right) && i32(box.bottom); }

    // A length within [minLength, maxLength], then that many bytes.
    bool text(std::string& text, std::size_t minLength, std::size_t maxLength)
    {
        std::uint32_t length;
        // The length is checked against the bytes left before anything is copied, so a false
        // length cannot cause a read past the end. On failure the length itself may already be
        // consumed, which is why callers stop at the first false.
        if (!u32(length) || length < minLength || length > maxLength || size_ - offset_ < length)
            return false;
        text.assign(reinterpret_cast<const char*>(data_ + offset_), length);
        offset_ += length;
        return true;
    }

    bool atEnd() const { return offset_ == size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

bool boxWithin(const TextBox& box, std::uint32_t width, std::uint32_t height)
{
    // Right and bottom may equal the page's size, and empty boxes pass. The first tests also
    // ensure that right and bottom are not negative, so the casts keep their values.
    return box.left >= 0 && box.top >= 0 && box.left <= box.right && box.top <= box.bottom
        && static_cast<std::uint32_t>(box.right) <= width && static_cast<std::uint32_t>(box.bottom) <= height;
}

bool pointNear(int x, int y, std::uint32_t width, std::uint32_t height)
{
    const auto w = static_cast<std::int64_t>(width);
    const auto h = static_cast<std::int64_t>(height);
    // A baseline may run past the page by one page size on either side: for a width of 2500, x may
    // lie from -2500 to 5000. Computed in 64 bits so that neither the negation nor the doubling
    // wraps.
    return x >= -w && x <= 2 * w && y >= -h && y <= 2 * h;
}

bool fail(std::string& error, const char* why)
{
    error = why;
    return false;
}

// A page's lines and words, each box within width and height.
bool readLines(Cursor& in, RecognizedPage& page, std::uint32_t pageWidth, std::uint32_t pageHeight, std::string& error)
{
    std::uint32_t lineCount;
    if (!in.u32(lineCount) || lineCount > maxLines)
        return fail(error, "the number of lines is out of range");
    std::size_t words = 0;
    for (std::uint32_t i = 0; i < lineCount; ++i) {
        RecognizedLine line;
        int x1, y1, x2, y2;
        std::uint32_t wordCount;
        if (!in.box(line.box) || !in.i32(x1) || !in.i32(y1) || !in.i32(x2) || !in.i32(y2) || !in.u32(wordCount))
            return fail(error, "the answer is cut short");
        if (!boxWithin(line.box, pageWidth, pageHeight))
            return fail(error, "a line's box lies outside the page");
        if (!pointNear(x1, y1, pageWidth, pageHeight) || !pointNear(x2, y2, pageWidth, pageHeight))
            return fail(error, "a baseline lies far outside the page");
        if (wordCount > maxWordsPerLine || wordCount > maxWords - words)
            return fail(error, "the number of words is out of range");
        words += wordCount;
        line.baselineSlope = x2 != x1 ? static_cast<double>(y2 - y1) / (x2 - x1) : 0.0;
        line.baselineY = y1 + line.baselineSlope * (line.box.left - x1);
        line.words.resize(wordCount);
        for (RecognizedWord& word : line.words) {
            if (!in.box(word.box) || !in.text(word.text, 1, maxWordLength))
                return fail(error, "a word is cut short or too long");
            if (!boxWithin(word.box, pageWidth, pageHeight))
                return fail(error, "a word's box lies outside the page");
            if (!cleanText(word.text))
                return fail(error, "a word is not clean UTF-8 text");
        }
        page.lines.push_back(std::move(line));
    }
    return true;
}

// Lets each failed check set the message and leave the decoder in one statement.
std::optional<DecodedAnswer> broken(std::string& error, const char* why)
{
    error = why;
    return std::nullopt;
}

}  // namespace

bool validLanguages(const std::string& languages, bool choice)
{
    if (languages.empty() || languages.size() > maxLanguageLength)
        return false;
    // Every set in a choice, and every code in a set, is one or more characters.
    char before = ',';
    for (char c : languages) {
        const bool separator = c == '+' || (choice && c == ',');
        if (separator ? before == '+' || before == ',' : !languageCodeCharacter(c))
            return false;
        before = c;
    }
    return before != '+' && before != ',';
}

std::string checkPageHeader(const PageHeader& header)
{
    if (header.kind != recognizeKind && header.kind != measureTurnKind && header.kind != recognizeUprightKind)
        return "the request's kind is unknown";
    if (header.kind != measureTurnKind && !validLanguages(header.languages))
        return "the language is not a list of language codes";
    if (header.width == 0 || header.height == 0 || header.width > maxSide || header.height > maxSide
        || std::uint64_t{header.width} * header.height > maxPixels)
        return "the page's size is out of range";
    if (header.resolutionDpi == 0 || header.resolutionDpi > maxResolution)
        return "the page's resolution is out of range";
    return {};
}

std::vector<std::uint8_t> encodeListLanguagesRequest()
{
    std::vector<std::uint8_t> out(requestMagic, requestMagic + 4);
    putU32(out, listLanguagesKind);
    return out;
}

std::vector<std::uint8_t> encodePageRequestHeader(const PageHeader& header)
{
    std::vector<std::uint8_t> out(requestMagic, requestMagic + 4);
    putU32(out, header.kind);
    if (header.kind != measureTurnKind)
        putText(out, header.languages);
    putU32(out, header.width);
    putU32(out, header.height);
    putU32(out, header.resolutionDpi);
    return out;
}

std::vector<std::uint8_t> encodeLanguagesAnswer(const std::vector<std::string>& languages)
{
    std::vector<std::uint8_t> payload;
    putU32(payload, languagesStatus);
    putU32(payload, static_cast<std::uint32_t>(languages.size()));
    for (const std::string& language : languages)
        putText(payload, language);
    return framed(payload);
}

std::vector<std::uint8_t> encodePageAnswer(const std::vector<LineOnWire>& lines, const std::string& language)
{
    std::vector<std::uint8_t> payload;
    putU32(payload, pageStatus);
    putLines(payload, lines);
    putText(payload, language);
    return framed(payload);
}

bool validTurn(const PageTurn& turn)
{
    return turn.quarterTurns >= 0 && turn.quarterTurns <= 3 && std::isfinite(turn.skewDegrees)
        && std::lround(std::abs(turn.skewDegrees) * 1000) <= maxSkewMillidegrees && turn.paper[0] == turn.paper[1]
        && turn.paper[1] == turn.paper[2];
}

std::vector<std::uint8_t> encodeTurnAnswer(const PageTurn& turn)
{
    std::vector<std::uint8_t> payload;
    putU32(payload, turnStatus);
    putTurn(payload, turn);
    return framed(payload);
}

std::vector<std::uint8_t> encodeUprightPageAnswer(const PageTurn& turn, const std::vector<LineOnWire>& lines,
                                                  const std::string& language)
{
    std::vector<std::uint8_t> payload;
    putU32(payload, uprightPageStatus);
    putTurn(payload, turn);
    putLines(payload, lines);
    putText(payload, language);
    return framed(payload);
}

std::vector<std::uint8_t> encodeFailedAnswer(const std::string& reason)
{
    std::vector<std::uint8_t> payload;
    putU32(payload, failedStatus);
    putText(payload, reason.substr(0, maxReasonLength));
    return framed(payload);
}

// Needs eight readable bytes at header, which it does not check itself.
std::optional<std::size_t> decodeAnswerHeader(const std::uint8_t* header, std::string& error)
{
    if (std::memcmp(header, answerMagic, 4) != 0) {
        error = "the answer does not begin as the protocol's";
        return std::nullopt;
    }
    const std::uint32_t length = readU32(header + 4);
    // Even the shortest payload holds the four bytes of its status.
    if (length < 4 || length > maxPayload) {
        error = "the answer's length is out of range";
        return std::nullopt;
    }
    return length;
}

std::optional<DecodedAnswer> decodeAnswerPayload(const std::uint8_t* data, std::size_t size, std::uint32_t pageWidth,
                                                 std::uint32_t pageHeight, std::string& error)
{
    Cursor in(data, size);
    DecodedAnswer answer;
    if (!in.u32(answer.status))
        return broken(error, "the answer is cut short");
    if (answer.status == languagesStatus) {
        std::uint32_t count;
        if (!in.u32(count) || count > maxLanguages)
            return broken(error, "the number of languages is out of range");
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string name;
            if (!in.text(name, 1, maxLanguageNameLength))
                return broken(error, "a language's name is cut short or too long");
            for (char c : name)
                if (!languageCodeCharacter(c))
                    return broken(error, "a language's name holds a character no code has");
            answer.languages.push_back(std::move(name));
        }
    } else if (answer.status == pageStatus || answer.status == uprightPageStatus || answer.status == turnStatus) {
        if (pageWidth == 0 || pageHeight == 0)
            return broken(error, "a page came back where none was asked for");
        if (answer.status != pageStatus) {
            std::uint32_t quarterTurns, paper;
            int skew;
            if (!in.u32(quarterTurns) || !in.i32(skew) || !in.u32(paper))
                return broken(error, "the answer is cut short");
            if (quarterTurns > 3)
                return broken(error, "the page's quarter turns are out of range");
            if (skew < -maxSkewMillidegrees || skew > maxSkewMillidegrees)
                return broken(error, "the page's skew is out of range");
            if (paper > 255)
                return broken(error, "the paper's grey is out of range");
            answer.turn.quarterTurns = static_cast<int>(quarterTurns);
            answer.turn.skewDegrees = skew / 1000.0;
            const auto grey = static_cast<std::uint8_t>(paper);
            answer.turn.paper = {grey, grey, grey};
            if (quarterTurns % 2 == 1)
                std::swap(pageWidth, pageHeight);
        }
        if (answer.status != turnStatus && !readLines(in, answer.page, pageWidth, pageHeight, error))
            return std::nullopt;
        if (answer.status != turnStatus
            && (!in.text(answer.page.language, 1, maxLanguageLength) || !validLanguages(answer.page.language, false)))
            return broken(error, "the page's language is garbled");
    } else if (answer.status == failedStatus) {
        if (!in.text(answer.reason, 0, maxReasonLength) || !cleanText(answer.reason))
            return broken(error, "the reason for a failure is garbled");
    } else {
        return broken(error, "the answer's status is unknown");
    }
    if (!in.atEnd())
        return broken(error, "the answer holds more than it says");
    return answer;
}

}  // namespace recognition_protocol
