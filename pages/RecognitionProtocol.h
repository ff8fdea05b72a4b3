#pragma once
#include "scan/PageTurn.h"
#include "scan/RecognizedText.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the window's process and the recognition helper (korvi-scan-ocr) say
// to each other over the helper's standard input and output. The helper keeps
// the engine and its memory out of the window: whatever it does, the worst a
// page can suffer is to be saved without its text.
//
// Every integer is an unsigned 32-bit little-endian number unless marked
// signed (then two's complement, also little-endian).
//
// Request, window to helper (any number, one after another, until the window
// closes the helper's standard input):
//   "KRQ1"                        magic and version
//   kind                          1: list the languages, 2: recognise a page,
//                                 3: measure how the page lay, 4: measure,
//                                 turn the page upright and level, and
//                                 recognise that
//   kinds 2 and 4:
//     length, language            1..255 bytes of [A-Za-z0-9_+,-], e.g.
//                                 "deu", "eng+fra" (both models at once), or
//                                 a choice "deu,eng,fra": each page is read
//                                 in the one of them it is written in (the
//                                 closest where it is in none; ties go to
//                                 the first)
//   kinds 2, 3 and 4:
//     width, height               pixels, 1..32768 each, at most 2^28 pixels
//     resolution                  dots per inch, 1..10000
//     width * height bytes        8-bit grey, rows top to bottom, 0 black
//
// Answer, helper to window, one per request, in order:
//   "KRA1"                        magic and version
//   length                        of the payload that follows, at most 64 MiB
//   payload:
//     status                      0: languages, 1: page, 2: failed,
//                                 3: how the page lay (to kind 3),
//                                 4: how it lay, and its page (to kind 4)
//     status 0: count (<= 1000), then count times: length (1..64), name
//               (the engine's codes, [A-Za-z0-9_-])
//     status 1: line count (<= 100000), then each line:
//               signed left, top, right, bottom      the line's box
//               signed x1, y1, x2, y2                two points of its baseline
//               word count (<= 10000), then each word:
//                 signed left, top, right, bottom    the word's box
//                 length (1..1024), UTF-8 text (strict, and without
//                 control characters, which no printed word holds)
//               (at most 500000 words in all)
//               length (1..255), the language the page was read in: the
//               request's, or the one chosen from a choice ([A-Za-z0-9_+-])
//     status 2: length (<= 4096), UTF-8 reason (e.g. the language is missing)
//     status 3 and 4 begin with the turn, as scan/PageTurn.h means it:
//               quarter turns clockwise to upright (0..3)
//               signed skew in thousandths of a degree (-12000..12000),
//                 positive when the upright page's lines rise to the right
//               paper grey (0..255), the corners' fill
//               The helper reports only what it measured with certainty: a
//               skew where the page's lines show clearly, quarter turns
//               where its text shows which way is up. A photograph, an
//               empty page or a line or two of text keep the identity; the
//               paper's grey is measured all the same.
//     status 4 then holds a page as status 1 does (its language last), read from the page turned
//               upright (the quarter turns, clockwise) and then levelled (a
//               clockwise turn by the skew about its centre, its size kept,
//               the corners filled with the paper's grey). Its boxes are in
//               that image's pixels: width and height swapped for an odd
//               number of quarter turns.
//   The payload is read whole: a byte more or less than it promises is
//   garbage, and so is a status other than the request's or 2. Boxes lie
//   within the page (the upright one for status 4; right and bottom
//   exclusive, left <= right, top <= bottom), baseline points within a
//   page's size of it.
//
// The helper is started with OMP_THREAD_LIMIT=1 in its environment: the
// engine's OpenMP threads fight over two cores instead of helping (one A4
// page took 9.1 s with them and 3.6 s without). The OpenMP runtime reads its
// environment once, as it is loaded, so it cannot be set from inside.
//
// What a failure means for the page: an answer with status 2, a helper that
// dies or closes its output, one that takes longer than the client's time
// limit (it is killed), and an answer that breaks any rule above all end the
// same way. The page is saved without text, and the client starts a fresh
// helper for the next page. A helper that cannot read a request whole exits
// with status 2 rather than guess where the next one begins.
namespace recognition_protocol {

inline constexpr char requestMagic[4] = {'K', 'R', 'Q', '1'};
inline constexpr char answerMagic[4] = {'K', 'R', 'A', '1'};
inline constexpr std::uint32_t listLanguagesKind = 1;
inline constexpr std::uint32_t recognizeKind = 2;
inline constexpr std::uint32_t measureTurnKind = 3;
inline constexpr std::uint32_t recognizeUprightKind = 4;
inline constexpr std::uint32_t languagesStatus = 0;
inline constexpr std::uint32_t pageStatus = 1;
inline constexpr std::uint32_t failedStatus = 2;
inline constexpr std::uint32_t turnStatus = 3;
inline constexpr std::uint32_t uprightPageStatus = 4;

inline constexpr std::size_t maxLanguageLength = 255;
inline constexpr std::uint32_t maxSide = 32768;
inline constexpr std::uint64_t maxPixels = std::uint64_t{1} << 28;
inline constexpr std::uint32_t maxResolution = 10000;
inline constexpr std::size_t maxPayload = 64u << 20;
inline constexpr std::size_t maxLanguages = 1000;
inline constexpr std::size_t maxLanguageNameLength = 64;
inline constexpr std::size_t maxLines = 100000;
inline constexpr std::size_t maxWordsPerLine = 10000;
inline constexpr std::size_t maxWords = 500000;
inline constexpr std::size_t maxWordLength = 1024;
inline constexpr std::size_t maxReasonLength = 4096;
// Lines lean at most this far on a page the helper levels; it looks no further.
inline constexpr int maxSkewMillidegrees = 12000;

// The size of the answer's header: magic and payload length.
inline constexpr std::size_t answerHeaderSize = 8;

// A request's fixed fields, without its pixels. A measure carries no languages.
struct PageHeader {
    std::uint32_t kind = recognizeKind;
    std::string languages;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t resolutionDpi = 0;
    std::size_t pixelCount() const { return std::size_t{width} * height; }
};

inline std::uint32_t readU32(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16
        | std::uint32_t{bytes[3]} << 24;
}

// Whether a language request is well formed ("deu", "eng+fra", a choice
// "deu,eng,fra"); with choice false, one set alone, as an answer names it.
bool validLanguages(const std::string& languages, bool choice = true);
// Whether a word or reason is strict UTF-8 without control characters, as
// every word the answer carries must be.
bool cleanText(const std::string& text);
// Empty when the header is sound, else why not.
std::string checkPageHeader(const PageHeader& header);
// Whether a turn can be carried: quarter turns 0..3, the skew within the
// bound, the paper one grey in all three channels.
bool validTurn(const PageTurn& turn);

// Requests: the helper reads them from a stream, so they are decoded by parts.
std::vector<std::uint8_t> encodeListLanguagesRequest();
// Everything before the pixels; the caller sends pixelCount() bytes after it.
std::vector<std::uint8_t> encodePageRequestHeader(const PageHeader& header);

// Answers.
std::vector<std::uint8_t> encodeLanguagesAnswer(const std::vector<std::string>& languages);
// Boxes and baseline as the helper measured them; the baseline as two points.
struct LineOnWire {
    TextBox box;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::vector<RecognizedWord> words;
};
// language: the one the page was read in, as validLanguages(language, false).
std::vector<std::uint8_t> encodePageAnswer(const std::vector<LineOnWire>& lines, const std::string& language);
// The skew is sent rounded to thousandths of a degree; the turn must be valid.
std::vector<std::uint8_t> encodeTurnAnswer(const PageTurn& turn);
std::vector<std::uint8_t> encodeUprightPageAnswer(const PageTurn& turn, const std::vector<LineOnWire>& lines,
                                                  const std::string& language);
std::vector<std::uint8_t> encodeFailedAnswer(const std::string& reason);

// The payload length from an answer's 8-byte header, or nothing (with
// the reason in error) when the header is not ours or promises too much.
std::optional<std::size_t> decodeAnswerHeader(const std::uint8_t* header, std::string& error);

struct DecodedAnswer {
    std::uint32_t status = failedStatus;
    std::vector<std::string> languages;  // status 0
    RecognizedPage page;                 // status 1 and 4; lines and language, the caller knows the size
    PageTurn turn;                       // status 3 and 4
    std::string reason;                  // status 2
};
// Decodes a whole payload against the page it answers (width and height as
// sent bound the boxes, swapped for an upright page turned an odd number of
// quarter turns; 0 when no page was asked for). Nothing, with the reason in
// error, when it breaks any rule.
std::optional<DecodedAnswer> decodeAnswerPayload(const std::uint8_t* data, std::size_t size, std::uint32_t pageWidth,
                                                 std::uint32_t pageHeight, std::string& error);

}  // namespace recognition_protocol
