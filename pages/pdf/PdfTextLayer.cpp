#include "pages/pdf/PdfTextLayer.h"

#include "pages/pdf/PdfSyntax.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// One-byte codes keep the fonts simple; a page with more distinct letters
// than that gets more fonts.
constexpr int kCodesPerFont = 256;
// Every glyph is blank and half an em wide, in thousandths of the font size;
// the font reaches three quarters of the size above the baseline and a
// quarter below (its bounding box and descriptor say so), so that a word's
// letters span its line's height.
constexpr int kGlyphWidth = 500;
// Words overlap, or run leftwards, as the engine boxed them now and then; the
// space between them still needs some width to count as one.
constexpr double kLeastSpace = 0.05;  // of the font size
constexpr char32_t kSpace = U' ';

// Anything that is not well-formed UTF-8 (a stray byte, an encoded surrogate,
// a code point beyond Unicode) is read as the replacement character.
std::u32string codePoints(std::string_view text)
{
    static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    std::u32string points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            point = point << 6 | (next & 0x3Fu);
        }
        valid = valid && point >= kShortest[length] && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF);
        points.push_back(valid ? point : 0xFFFD);
        i += valid ? static_cast<std::size_t>(length) : 1;
    }
    return points;
}

void appendHex(std::string& out, unsigned value, int digits)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 0xF];
}

// The code point as ToUnicode wants it: UTF-16BE, a surrogate pair beyond
// the Basic Multilingual Plane.
void appendUtf16Hex(std::string& out, char32_t point)
{
    if (point < 0x10000) {
        appendHex(out, point, 4);
        return;
    }
    point -= 0x10000;
    appendHex(out, 0xD800 + (point >> 10), 4);
    appendHex(out, 0xDC00 + (point & 0x3FF), 4);
}

// A box in the recognised image's pixels, inside the image and at least a
// pixel wide and tall, whatever the engine said.
struct Box {
    double left;
    double top;
    double right;
    double bottom;
};

void spanWithin(double& low, double& high, double size)
{
    low = std::clamp(low, 0.0, size);
    high = std::clamp(high, 0.0, size);
    if (high < low)
        std::swap(low, high);
    if (high - low < 1) {
        high = std::min(size, low + 1);
        low = high - 1;
    }
}

Box boxWithin(const TextBox& box, double width, double height)
{
    Box inside {static_cast<double>(box.left), static_cast<double>(box.top), static_cast<double>(box.right),
                static_cast<double>(box.bottom)};
    spanWithin(inside.left, inside.right, width);
    spanWithin(inside.top, inside.bottom, height);
    return inside;
}

std::string toUnicodeMap(const std::vector<char32_t>& points)
{
    std::string map =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
    // At most a hundred mappings to a block.
    for (std::size_t first = 0; first < points.size(); first += 100) {
        const std::size_t last = std::min(points.size(), first + 100);
        map += std::to_string(last - first);
        map += " beginbfchar\n";
        for (std::size_t code = first; code < last; ++code) {
            map += '<';
            appendHex(map, static_cast<unsigned>(code), 2);
            map += "> <";
            appendUtf16Hex(map, points[code]);
            map += ">\n";
        }
        map += "endbfchar\n";
    }
    map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
    return map;
}

// The space is named as such too, for tools that read glyph names before the
// map back to Unicode.
std::string fontDictionary(const std::vector<char32_t>& points, int glyph, int descriptor, int toUnicode)
{
    std::string font = "<< /Type /Font /Subtype /Type3 /FontBBox [0 -250 500 750] /FontMatrix [0.001 0 0 0.001 0 0]";
    font += " /CharProcs << /blank ";
    font += pdfReference(glyph);
    font += " /space ";
    font += pdfReference(glyph);
    font += " >> /Encoding << /Type /Encoding /Differences [0";
    for (const char32_t point : points)
        font += point == kSpace ? " /space" : " /blank";
    font += "] >> /FirstChar 0 /LastChar ";
    font += std::to_string(points.size() - 1);
    font += " /Widths [";
    for (std::size_t code = 0; code < points.size(); ++code) {
        font += code ? " " : "";
        font += std::to_string(kGlyphWidth);
    }
    font += "] /FontDescriptor ";
    font += pdfReference(descriptor);
    font += " /ToUnicode ";
    font += pdfReference(toUnicode);
    font += " /Resources << >> >>";
    return font;
}

struct PlacedWord {
    std::u32string points;
    double x;         // points from the page's left
    double baseline;  // points from the page's bottom
    double size;
    double width;
    double spaceAfter = 0;  // points to the line's next word; 0 at the line's end
};

}  // namespace

bool writePdfTextLayer(const RecognizedPage& text, double pageWidth, double pageHeight,
                       const PdfObjectWriter& writeObject, PdfTextLayer& layer)
{
    layer = {};
    if (text.width <= 0 || text.height <= 0 || !(pageWidth > 0) || !(pageHeight > 0))
        return true;
    const double width = text.width;
    const double height = text.height;
    const double xScale = pageWidth / width;
    const double yScale = pageHeight / height;

    // Text extraction reads a word into a line only while its baseline stays
    // within half the font's size of the line's; a line that runs askew
    // across the page drifts further than that. So each word sits on its
    // line's baseline where it starts, held within a fifth of the size of
    // the baseline at the line's middle: level lines are exact, askew ones
    // come as near as whole lines allow. The letters are never turned, and
    // every word of a line has the line's size, so that they read as one.
    std::vector<PlacedWord> words;
    for (const RecognizedLine& line : text.lines) {
        double lineSize = 1;
        double left = width;
        double right = 0;
        double top = height;
        double bottom = 0;
        for (const RecognizedWord& word : line.words) {
            const Box box = boxWithin(word.box, width, height);
            lineSize = std::max(lineSize, box.bottom - box.top);
            left = std::min(left, box.left);
            right = std::max(right, box.right);
            top = std::min(top, box.top);
            bottom = std::max(bottom, box.bottom);
        }
        const auto baselineAt = [&line](double x) {
            return line.baselineY + line.baselineSlope * (x - static_cast<double>(line.box.left));
        };
        // Baselines the engine could not have meant fall back to the boxes.
        double middle = baselineAt((left + right) / 2);
        middle = std::isfinite(middle) ? std::clamp(middle, top, bottom) : bottom;
        const std::size_t lineStart = words.size();
        for (const RecognizedWord& word : line.words) {
            std::u32string points = codePoints(word.text);
            if (points.empty())
                continue;
            const Box box = boxWithin(word.box, width, height);
            double baseline = baselineAt(box.left);
            baseline = std::isfinite(baseline) ? std::clamp(baseline, box.top, box.bottom) : box.bottom;
            baseline = std::clamp(baseline, middle - lineSize / 5, middle + lineSize / 5);
            words.push_back({std::move(points), box.left * xScale, pageHeight - baseline * yScale, lineSize * yScale,
                             (box.right - box.left) * xScale});
        }
        // Some extractors part words only where the text holds a space, not
        // where the words stand apart, so a real one follows each word but
        // the line's last. It fills the gap: the next word starts where it
        // is printed, and no tool finds a second gap beside the space.
        for (std::size_t i = lineStart; i + 1 < words.size(); ++i) {
            PlacedWord& word = words[i];
            word.spaceAfter = std::max(words[i + 1].x - (word.x + word.width), kLeastSpace * word.size);
        }
    }
    if (words.empty())
        return true;

    // Codes in the order the letters first appear.
    std::map<char32_t, std::size_t> indexOf;
    std::vector<char32_t> letters;
    const auto addLetter = [&indexOf, &letters](char32_t point) {
        if (indexOf.emplace(point, letters.size()).second)
            letters.push_back(point);
    };
    for (const PlacedWord& word : words) {
        for (const char32_t point : word.points)
            addLetter(point);
        if (word.spaceAfter > 0)
            addLetter(kSpace);
    }

    const int glyph = writeObject(pdfStream("500 0 d0"));
    const int descriptor = glyph ? writeObject("<< /Type /FontDescriptor /FontName /Blank /Flags 4 "
                                               "/FontBBox [0 -250 500 750] /ItalicAngle 0 /Ascent 750 "
                                               "/Descent -250 /CapHeight 750 /StemV 0 >>")
                                 : 0;
    if (descriptor == 0)
        return false;
    for (std::size_t first = 0; first < letters.size(); first += kCodesPerFont) {
        const std::vector<char32_t> fontLetters(letters.begin() + static_cast<long>(first),
                                                letters.begin() + static_cast<long>(std::min(letters.size(), first + kCodesPerFont)));
        const int toUnicode = writeObject(pdfStream(toUnicodeMap(fontLetters)));
        const int font = toUnicode ? writeObject(fontDictionary(fontLetters, glyph, descriptor, toUnicode)) : 0;
        if (font == 0)
            return false;
        layer.fontResources += layer.fontResources.empty() ? "/T" : " /T";
        layer.fontResources += std::to_string(first / kCodesPerFont);
        layer.fontResources += ' ';
        layer.fontResources += pdfReference(font);
    }

    std::string& drawing = layer.drawing;
    drawing = "\nBT 3 Tr\n";
    const auto selectFont = [&drawing](std::size_t font, const std::string& size) {
        drawing += " /T";
        drawing += std::to_string(font);
        drawing += ' ';
        drawing += size;
        drawing += " Tf";
    };
    for (const PlacedWord& word : words) {
        const std::string size = pdfNumber(word.size);
        const double glyphAdvance = static_cast<double>(kGlyphWidth) / 1000 * word.size;
        drawing += pdfNumber(100 * word.width / (static_cast<double>(word.points.size()) * glyphAdvance));
        drawing += " Tz 1 0 0 1 ";
        drawing += pdfNumber(word.x);
        drawing += ' ';
        drawing += pdfNumber(word.baseline);
        drawing += " Tm";
        bool started = false;
        std::size_t font = 0;
        for (const char32_t point : word.points) {
            const std::size_t index = indexOf.at(point);
            if (!started || index / kCodesPerFont != font) {
                if (started)
                    drawing += "> Tj";
                started = true;
                font = index / kCodesPerFont;
                selectFont(font, size);
                drawing += " <";
            }
            appendHex(drawing, static_cast<unsigned>(index % kCodesPerFont), 2);
        }
        drawing += "> Tj";
        if (word.spaceAfter > 0) {
            const std::size_t index = indexOf.at(kSpace);
            if (index / kCodesPerFont != font)
                selectFont(index / kCodesPerFont, size);
            drawing += ' ';
            drawing += pdfNumber(100 * word.spaceAfter / glyphAdvance);
            drawing += " Tz <";
            appendHex(drawing, static_cast<unsigned>(index % kCodesPerFont), 2);
            drawing += "> Tj";
        }
        drawing += '\n';
    }
    drawing += "ET";
    return true;
}
