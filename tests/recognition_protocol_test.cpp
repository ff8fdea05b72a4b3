// The codec between the window and the recognition helper: what the helper
// says is untrusted, so every answer that breaks a rule must be refused
// without reading or allocating past what the rules allow.
#include "pages/RecognitionProtocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rp = recognition_protocol;

namespace {

// The page size the answers are checked against: a box whose right edge is 1001 lies one pixel
// outside.
constexpr std::uint32_t kWidth = 1000;
constexpr std::uint32_t kHeight = 800;

// Writes the low byte first, so 68 becomes 44 00 00 00 in hex. The cases below that patch single
// bytes of an answer rely on this order.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Runs both decoding steps as one: the header gives the payload length, which must match the bytes
// that follow before the payload is decoded. Width and height are those of the page that was asked
// for; 0 and 0 stand for a request without a page.
std::optional<rp::DecodedAnswer> decodeWhole(const std::vector<std::uint8_t>& answer, std::string& error,
                                             std::uint32_t width = kWidth, std::uint32_t height = kHeight)
{
    // The header decoder gets a pointer and no size, so the caller must make sure that a whole
    // header is there.
    if (answer.size() < rp::answerHeaderSize) {
        error = "short";
        return std::nullopt;
    }
    const std::optional<std::size_t> length = rp::decodeAnswerHeader(answer.data(), error);
    if (!length)
        return std::nullopt;
    // The subtraction cannot wrap, because the size was checked above. Without this comparison a
    // header that promises more than was sent would let the payload decoder read past the end.
    if (*length != answer.size() - rp::answerHeaderSize) {
        error = "length differs";
        return std::nullopt;
    }
    return rp::decodeAnswerPayload(answer.data() + rp::answerHeaderSize, *length, width, height, error);
}

// A page answer built by hand, so that each case can break one rule.
std::vector<std::uint8_t> handMadePage(std::uint32_t lineCount, std::uint32_t wordCount, const std::string& word,
                                       std::vector<int> wordBox = {10, 20, 110, 60},
                                       const std::string& language = "deu")
{
    std::vector<std::uint8_t> payload;
    putU32(payload, rp::pageStatus);
    putU32(payload, lineCount);
    for (int value : {0, 10, 500, 70, 0, 60, 500, 60})
        putU32(payload, static_cast<std::uint32_t>(value));
    putU32(payload, wordCount);
    for (int value : wordBox)
        putU32(payload, static_cast<std::uint32_t>(value));
    putU32(payload, static_cast<std::uint32_t>(word.size()));
    payload.insert(payload.end(), word.begin(), word.end());
    putU32(payload, static_cast<std::uint32_t>(language.size()));
    payload.insert(payload.end(), language.begin(), language.end());
    std::vector<std::uint8_t> answer(rp::answerMagic, rp::answerMagic + 4);
    putU32(answer, static_cast<std::uint32_t>(payload.size()));
    answer.insert(answer.end(), payload.begin(), payload.end());
    return answer;
}

// A turn answer built by hand: status, the turn's three fields as given, and
// for an upright page no lines.
std::vector<std::uint8_t> handMadeTurn(std::uint32_t status, std::uint32_t quarterTurns, std::int32_t millidegrees,
                                       std::uint32_t paper)
{
    std::vector<std::uint8_t> payload;
    putU32(payload, status);
    putU32(payload, quarterTurns);
    putU32(payload, static_cast<std::uint32_t>(millidegrees));
    putU32(payload, paper);
    if (status == rp::uprightPageStatus) {
        putU32(payload, 0);
        putU32(payload, 3);
        payload.insert(payload.end(), {'f', 'r', 'a'});
    }
    std::vector<std::uint8_t> answer(rp::answerMagic, rp::answerMagic + 4);
    putU32(answer, static_cast<std::uint32_t>(payload.size()));
    answer.insert(answer.end(), payload.begin(), payload.end());
    return answer;
}

}  // namespace

TEST(RecognitionProtocolTest, AnswersComeBackAsSent)
{
    rp::LineOnWire line;
    line.box = {100, 200, 900, 260};
    line.x1 = 100;
    line.y1 = 250;
    line.x2 = 900;
    line.y2 = 258;  // a sheet that lay a little askew
    line.words = {{"Größe", {100, 205, 300, 255}}, {"élève", {320, 210, 480, 258}}, {") Tj \\", {500, 200, 900, 260}}};
    std::string error;
    const auto page = decodeWhole(rp::encodePageAnswer({line}, "deu"), error);
    ASSERT_TRUE(page) << error;
    ASSERT_EQ(page->status, rp::pageStatus);
    ASSERT_EQ(page->page.lines.size(), 1u);
    const RecognizedLine& decoded = page->page.lines[0];
    EXPECT_EQ(decoded.box.right, 900);
    EXPECT_DOUBLE_EQ(decoded.baselineSlope, 0.01);
    EXPECT_DOUBLE_EQ(decoded.baselineY, 250);
    ASSERT_EQ(decoded.words.size(), 3u);
    EXPECT_EQ(decoded.words[0].text, "Größe");
    EXPECT_EQ(decoded.words[1].box.left, 320);
    EXPECT_EQ(decoded.words[2].text, ") Tj \\");
    EXPECT_EQ(page->page.language, "deu");

    const auto languages = decodeWhole(rp::encodeLanguagesAnswer({"deu", "eng", "chi_sim"}), error, 0, 0);
    ASSERT_TRUE(languages) << error;
    EXPECT_EQ(languages->languages, (std::vector<std::string>{"deu", "eng", "chi_sim"}));

    const auto failed = decodeWhole(rp::encodeFailedAnswer("no data for xyz"), error);
    ASSERT_TRUE(failed) << error;
    EXPECT_EQ(failed->status, rp::failedStatus);
    EXPECT_EQ(failed->reason, "no data for xyz");
}

TEST(RecognitionProtocolTest, BrokenAnswersAreRefused)
{
    const std::vector<std::uint8_t> good = handMadePage(1, 1, "Wort");
    std::string error;
    ASSERT_TRUE(decodeWhole(good, error)) << error;

    struct Case {
        const char* what;
        std::vector<std::uint8_t> answer;
    };
    std::vector<Case> cases = {
        {"too many lines", handMadePage(0xffffffffu, 1, "Wort")},
        {"more lines than sent", handMadePage(2, 1, "Wort")},
        {"too many words", handMadePage(1, 0xffffffffu, "Wort")},
        {"an empty word", handMadePage(1, 1, "")},
        {"a word too long", handMadePage(1, 1, std::string(rp::maxWordLength + 1, 'a'))},
        {"a word that is not UTF-8", handMadePage(1, 1, "Gr\xf6\xdf")},
        {"an overlong encoding", handMadePage(1, 1, "\xc0\xaf")},
        {"a surrogate", handMadePage(1, 1, "\xed\xa0\x80")},
        {"a control character", handMadePage(1, 1, "a\nb")},
        {"a box right of the page", handMadePage(1, 1, "Wort", {10, 20, 1001, 60})},
        {"a box above the page", handMadePage(1, 1, "Wort", {10, -1, 100, 60})},
        {"a box inside out", handMadePage(1, 1, "Wort", {110, 20, 10, 60})},
        {"no language read in", handMadePage(1, 1, "Wort", {10, 20, 110, 60}, "")},
        {"a choice for the language read in", handMadePage(1, 1, "Wort", {10, 20, 110, 60}, "deu,eng")},
        {"a language read in with a slash", handMadePage(1, 1, "Wort", {10, 20, 110, 60}, "../deu")},
        {"a language read in too long", handMadePage(1, 1, "Wort", {10, 20, 110, 60}, std::string(256, 'a'))},
    };
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0);
    trailing[4] += 1;
    cases.push_back({"a byte more than the page", trailing});
    std::vector<std::uint8_t> magic = good;
    magic[0] = 'X';
    cases.push_back({"another magic", magic});
    std::vector<std::uint8_t> huge = good;
    std::memset(huge.data() + 4, 0xff, 4);
    cases.push_back({"a payload too long", huge});
    std::vector<std::uint8_t> status = good;
    status[8] = 7;
    cases.push_back({"an unknown status", status});
    std::vector<std::uint8_t> language = rp::encodeLanguagesAnswer({"de u"});
    cases.push_back({"a language code with a space", language});

    for (const Case& broken : cases) {
        error.clear();
        EXPECT_FALSE(decodeWhole(broken.answer, error)) << broken.what;
        EXPECT_FALSE(error.empty()) << broken.what;
    }
    // A page where none was asked for.
    EXPECT_FALSE(decodeWhole(good, error, 0, 0));
}

TEST(RecognitionProtocolTest, TurnsComeBackAsSentAndTheUprightPageBoundsTheBoxes)
{
    std::string error;
    const PageTurn sent{3, -1.6, {230, 230, 230}};
    ASSERT_TRUE(rp::validTurn(sent));
    const auto turn = decodeWhole(rp::encodeTurnAnswer(sent), error);
    ASSERT_TRUE(turn) << error;
    EXPECT_EQ(turn->status, rp::turnStatus);
    EXPECT_EQ(turn->turn.quarterTurns, 3);
    EXPECT_DOUBLE_EQ(turn->turn.skewDegrees, -1.6);
    EXPECT_EQ(turn->turn.paper, sent.paper);
    EXPECT_TRUE(turn->page.lines.empty());

    // The page was sent 1000 wide and 800 high; this word lies in the
    // 800 by 1000 page it makes on its side, and outside the page as sent.
    rp::LineOnWire line;
    line.box = {100, 900, 700, 950};
    line.x1 = 100;
    line.x2 = 700;
    line.y1 = line.y2 = 945;
    line.words = {{"hochkant", {100, 900, 700, 950}}};
    for (int quarterTurns = 0; quarterTurns < 4; ++quarterTurns) {
        const auto upright = decodeWhole(rp::encodeUprightPageAnswer({quarterTurns, 0.25, {255, 255, 255}}, {line}, "chi_sim"), error);
        ASSERT_EQ(bool(upright), quarterTurns % 2 == 1) << quarterTurns << ": " << error;
        if (upright) {
            EXPECT_EQ(upright->status, rp::uprightPageStatus);
            EXPECT_EQ(upright->turn.quarterTurns, quarterTurns);
            EXPECT_DOUBLE_EQ(upright->turn.skewDegrees, 0.25);
            ASSERT_EQ(upright->page.lines.size(), 1u);
            EXPECT_EQ(upright->page.lines[0].words[0].text, "hochkant");
            EXPECT_EQ(upright->page.language, "chi_sim");
        }
    }
    EXPECT_FALSE(decodeWhole(rp::encodePageAnswer({line}, "eng"), error)) << "a plain page is not turned";
}

TEST(RecognitionProtocolTest, TurnsOutOfRangeAreRefused)
{
    std::string error;
    for (std::uint32_t status : {rp::turnStatus, rp::uprightPageStatus}) {
        ASSERT_TRUE(decodeWhole(handMadeTurn(status, 3, rp::maxSkewMillidegrees, 255), error)) << error;
        ASSERT_TRUE(decodeWhole(handMadeTurn(status, 0, -rp::maxSkewMillidegrees, 0), error)) << error;
        struct Case {
            const char* what;
            std::vector<std::uint8_t> answer;
        };
        const Case cases[] = {
            {"four quarter turns", handMadeTurn(status, 4, 0, 255)},
            {"minus one quarter turn", handMadeTurn(status, 0xffffffffu, 0, 255)},
            {"a skew past the bound", handMadeTurn(status, 0, rp::maxSkewMillidegrees + 1, 255)},
            {"a skew past the bound the other way", handMadeTurn(status, 0, -rp::maxSkewMillidegrees - 1, 255)},
            {"the most negative skew", handMadeTurn(status, 0, INT32_MIN, 255)},
            {"a paper grey past white", handMadeTurn(status, 0, 0, 256)},
        };
        for (const Case& broken : cases) {
            error.clear();
            EXPECT_FALSE(decodeWhole(broken.answer, error)) << status << ": " << broken.what;
            EXPECT_FALSE(error.empty()) << status << ": " << broken.what;
        }
        EXPECT_FALSE(decodeWhole(handMadeTurn(status, 0, 0, 255), error, 0, 0)) << "a turn where no page was sent";
    }

    // What the helper may put on the wire at all.
    EXPECT_TRUE(rp::validTurn({0, 0, {255, 255, 255}}));
    EXPECT_TRUE(rp::validTurn({2, -12, {90, 90, 90}}));
    for (const PageTurn& turn : {PageTurn{4, 0, {255, 255, 255}}, PageTurn{-1, 0, {255, 255, 255}},
                                 PageTurn{0, 12.01, {255, 255, 255}}, PageTurn{0, -45, {255, 255, 255}},
                                 PageTurn{0, std::nan(""), {255, 255, 255}}, PageTurn{0, 1, {255, 250, 240}}})
        EXPECT_FALSE(rp::validTurn(turn)) << turn.quarterTurns << " " << turn.skewDegrees;
}

TEST(RecognitionProtocolTest, CutShortAnywhereIsRefused)
{
    rp::LineOnWire line;
    line.box = {0, 0, 100, 50};
    line.words = {{"eins", {0, 0, 40, 50}}, {"zwei", {50, 0, 100, 50}}};
    const PageTurn turn{2, 1.5, {240, 240, 240}};
    for (const std::vector<std::uint8_t>& answer :
         {rp::encodePageAnswer({line, line}, "eng+fra"), rp::encodeTurnAnswer(turn),
          rp::encodeUprightPageAnswer(turn, {line}, "deu")}) {
        const std::uint8_t* payload = answer.data() + rp::answerHeaderSize;
        const std::size_t size = answer.size() - rp::answerHeaderSize;
        std::string error;
        ASSERT_TRUE(rp::decodeAnswerPayload(payload, size, kWidth, kHeight, error)) << error;
        for (std::size_t cut = 0; cut < size; ++cut)
            EXPECT_FALSE(rp::decodeAnswerPayload(payload, cut, kWidth, kHeight, error)) << cut;
    }
}

TEST(RecognitionProtocolTest, RequestsTheHelperCannotTakeAreNotSent)
{
    const auto header = [](std::string languages, std::uint32_t width, std::uint32_t height, std::uint32_t dpi) {
        rp::PageHeader h;
        h.languages = std::move(languages);
        h.width = width;
        h.height = height;
        h.resolutionDpi = dpi;
        return rp::checkPageHeader(h);
    };
    EXPECT_EQ(header("deu", 2480, 3508, 300), "");
    EXPECT_EQ(header("eng+fra", 1, 1, 1), "");
    EXPECT_EQ(header("chi_sim", 32768, 8192, 10000), "");
    EXPECT_EQ(header("deu,eng,fra", 100, 100, 300), "") << "a choice among languages";
    EXPECT_EQ(header("deu+frk,eng", 100, 100, 300), "") << "a choice among sets";
    for (const char* languages : {"", "+deu", "deu+", "eng++fra", "deu fra", "../../etc/passwd", "deu\n", ",deu",
                                  "deu,", "deu,,eng", "deu+,eng", "deu,+eng"})
        EXPECT_NE(header(languages, 100, 100, 300), "") << languages;
    EXPECT_NE(header(std::string(256, 'a'), 100, 100, 300), "");
    EXPECT_NE(header("deu", 0, 100, 300), "");
    EXPECT_NE(header("deu", 32769, 100, 300), "");
    EXPECT_NE(header("deu", 32768, 32768, 300), "");  // past the pixel limit
    EXPECT_NE(header("deu", 100, 100, 0), "");
    EXPECT_NE(header("deu", 100, 100, 10001), "");

    // A measure carries no languages; an unknown kind is never sent.
    rp::PageHeader measure;
    measure.kind = rp::measureTurnKind;
    measure.width = 2480;
    measure.height = 3508;
    measure.resolutionDpi = 300;
    EXPECT_EQ(rp::checkPageHeader(measure), "");
    EXPECT_EQ(rp::encodePageRequestHeader(measure).size(), 20u);
    measure.kind = rp::recognizeUprightKind;
    EXPECT_NE(rp::checkPageHeader(measure), "") << "a straightened recognition needs its languages";
    measure.languages = "deu";
    EXPECT_EQ(rp::checkPageHeader(measure), "");
    measure.kind = 5;
    EXPECT_NE(rp::checkPageHeader(measure), "");
}
