#include "pages/layers/LayeredDrawingCheck.h"

#include "pages/layers/LayeringProtocol.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

bool digits(std::string_view text, std::size_t most)
{
    return !text.empty() && text.size() <= most && std::all_of(text.begin(), text.end(), digit);
}

// The value of digits `digits` has already taken.
std::uint64_t decimal(std::string_view text)
{
    std::uint64_t value = 0;
    for (char c : text)
        value = value * 10 + std::uint64_t(c - '0');
    return value;
}

bool integer(std::string_view token)
{
    if (!token.empty() && token.front() == '-')
        token.remove_prefix(1);
    return digits(token, 10);
}

// As pdfNumber writes them.
bool number(std::string_view token)
{
    const std::size_t point = token.find('.');
    if (point == std::string_view::npos)
        return integer(token);
    return integer(token.substr(0, point)) && digits(token.substr(point + 1), 6);
}

// A width or height in pixels, no more than the widest page a helper is given.
bool side(std::string_view token)
{
    return digits(token, 5) && token.front() != '0' && decimal(token) <= std::uint64_t(LayeringPage::maxSide);
}

// The values an image's keys take as the drawing writes them; a filter's
// parameters are the one dictionary within, and hold numbers only.
bool plainValue(std::string_view key, std::string_view value, bool parameters)
{
    if (parameters)
        return (key == "/Columns" || key == "/Rows") ? side(value) : key == "/K" && integer(value);
    if (key == "/Type")
        return value == "/XObject";
    if (key == "/Subtype")
        return value == "/Image";
    if (key == "/Width" || key == "/Height")
        return side(value);
    if (key == "/ColorSpace")
        return value == "/DeviceRGB" || value == "/DeviceGray";
    if (key == "/BitsPerComponent")
        return value == "1" || value == "8";
    if (key == "/ImageMask")
        return value == "true";
    if (key == "/Filter")
        return value == "/DCTDecode" || value == "/JBIG2Decode" || value == "/CCITTFaxDecode";
    return key == "/Length" && digits(value, 10);
}

// Tokens as the drawing separates them: by one space, nothing else.
std::vector<std::string_view> spaced(std::string_view text)
{
    std::vector<std::string_view> tokens;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        tokens.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

struct DictionaryReader {
    explicit DictionaryReader(const std::vector<std::string_view>& spacedTokens) : tokens(spacedTokens) {}

    const std::vector<std::string_view>& tokens;
    std::size_t at = 0;
    std::string_view lastKey;
    std::string_view lastValue;

    bool dictionary(bool parameters)
    {
        if (at >= tokens.size() || tokens[at++] != "<<")
            return false;
        std::vector<std::string_view> keys;
        while (at < tokens.size() && tokens[at] != ">>") {
            const std::string_view key = tokens[at++];
            if (std::find(keys.begin(), keys.end(), key) != keys.end() || at >= tokens.size())
                return false;
            keys.push_back(key);
            const std::string_view value = tokens[at];
            if (key == "/DecodeParms" && !parameters) {
                if (!dictionary(true))
                    return false;
            } else if (plainValue(key, value, parameters)) {
                ++at;
            } else {
                return false;
            }
            if (!parameters) {
                lastKey = key;
                lastValue = value;
            }
        }
        return at++ < tokens.size();
    }
};

struct Operator {
    std::string_view name;
    std::size_t numbers;
    bool image;  // takes an image's name rather than numbers
};

constexpr Operator drawn[] = {
    {"q", 0, false},  {"Q", 0, false},  {"g", 1, false},  {"rg", 3, false},
    {"re", 4, false}, {"f", 0, false},  {"cm", 6, false}, {"Do", 0, true},
};

// /L0, /L1, ... up to the last image.
bool imageName(std::string_view token, std::size_t imageCount)
{
    return token.substr(0, 2) == "/L" && digits(token.substr(2), 2) && (token.size() == 3 || token[2] != '0')
        && decimal(token.substr(2)) < imageCount;
}

}  // namespace

bool layered_drawing::plainImageObject(std::string_view body)
{
    constexpr std::string_view opening = "<< /Type /XObject /Subtype /Image ";
    constexpr std::string_view streamStart = "\nstream\n";
    constexpr std::string_view closing = "\nendstream";
    if (body.substr(0, opening.size()) != opening)
        return false;
    const std::size_t dictionaryEnd = body.find(streamStart);
    if (dictionaryEnd == std::string_view::npos)
        return false;
    const std::vector<std::string_view> tokens = spaced(body.substr(0, dictionaryEnd));
    DictionaryReader reader(tokens);
    if (!reader.dictionary(false) || reader.at != tokens.size() || reader.lastKey != "/Length")
        return false;
    const std::uint64_t length = decimal(reader.lastValue);
    const std::size_t streamAt = dictionaryEnd + streamStart.size();
    return body.size() - streamAt >= closing.size() && length == body.size() - streamAt - closing.size()
        && body.substr(body.size() - closing.size()) == closing;
}

bool layered_drawing::plainContent(std::string_view content, std::size_t imageCount)
{
    std::size_t numbers = 0;
    bool image = false;
    int nesting = 0;
    for (std::size_t start = 0; start < content.size();) {
        const std::size_t end = std::min(content.find_first_of(" \n", start), content.size());
        const std::string_view token = content.substr(start, end - start);
        start = end + 1;
        if (token.empty())
            continue;
        if (number(token)) {
            if (image)
                return false;
            ++numbers;
            continue;
        }
        if (imageName(token, imageCount)) {
            if (image || numbers != 0)
                return false;
            image = true;
            continue;
        }
        const auto op = std::find_if(std::begin(drawn), std::end(drawn),
                                     [&](const Operator& known) { return known.name == token; });
        if (op == std::end(drawn) || op->numbers != numbers || op->image != image)
            return false;
        numbers = 0;
        image = false;
        if (token == "q" && ++nesting > maxNesting)
            return false;
        if (token == "Q" && --nesting < 0)
            return false;
    }
    return numbers == 0 && !image && nesting == 0;
}
