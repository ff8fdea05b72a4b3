// The layering helper's answer: what the helper encodes comes back whole, and
// anything a byte more or less, or past a bound, is garbage rather than a
// drawing the writer would put into a file.
#include "pages/layers/LayeringProtocol.h"
#include "pages/layers/PageLayers.h"
#include "pages/pdf/PdfLayeredPage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lp = layering_protocol;

namespace {

std::string imageBody(const std::string& data)
{
    return "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true /BitsPerComponent 1 /Filter "
           "/JBIG2Decode /Length "
        + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

PdfLayeredDrawing sampleDrawing()
{
    PdfLayeredDrawing drawing;
    drawing.images = {imageBody(std::string("\x00\xff>>\nstream\n", 12)), imageBody("abc")};
    drawing.content = "q 0 g 10 0 0 10 0 0 cm /L0 Do Q\nq 1 0 0 rg 5 0 0 5 0 0 cm /L1 Do Q\n";
    drawing.maskBytes = 12 + 3;
    return drawing;
}

// A tiny page drawn as the helper draws one: background (an image, or flat
// paper), a red mask, a photograph.
PageLayers tinyPage(bool flat)
{
    PageLayers page;
    page.width = 16;
    page.height = 8;
    page.resolutionDpi = 300;
    page.flatBackground = flat;
    page.paper = {250, 245, 230};
    if (!flat) {
        page.background.area = {0, 0, 16, 8};
        page.background.width = 6;
        page.background.height = 3;
        page.background.channels = 3;
        page.background.samples.assign(6 * 3 * 3, 200);
    }
    TextMask mask;
    mask.colour = {200, 20, 20};
    mask.area = {0, 0, 16, 8};
    mask.bits.assign(2 * 8, 0x0f);
    page.masks.push_back(mask);
    LayerImage photo;
    photo.area = {2, 2, 4, 4};
    photo.width = photo.height = 4;
    photo.channels = 3;
    photo.samples.assign(4 * 4 * 3, 90);
    page.photos.push_back(photo);
    return page;
}

// Answers written byte by byte, apart from the encoder under test.
struct Wire {
    std::vector<std::uint8_t> bytes;
    Wire& u32(std::uint64_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(std::uint8_t(value >> (8 * i)));
        return *this;
    }
    Wire& u64(std::uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            bytes.push_back(std::uint8_t(value >> (8 * i)));
        return *this;
    }
    Wire& text(const std::string& value)
    {
        u32(value.size());
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    // The payload behind its header, the length as given (default: true).
    std::vector<std::uint8_t> answer(std::int64_t length = -1) const
    {
        Wire whole;
        whole.bytes = {'K', 'L', 'A', '1'};
        whole.u32(length < 0 ? bytes.size() : std::uint64_t(length));
        whole.bytes.insert(whole.bytes.end(), bytes.begin(), bytes.end());
        return whole.bytes;
    }
};

Wire drawingWire(std::vector<std::string> images, const std::string& content, std::uint64_t mask)
{
    Wire wire;
    wire.u32(0).u32(images.size());
    for (const std::string& image : images)
        wire.text(image);
    wire.text(content).u64(0).u64(mask).u64(0);
    return wire;
}

lp::DecodedAnswer decode(const std::vector<std::uint8_t>& answer)
{
    return decodeLayeringAnswer(answer.data(), answer.size());
}

}  // namespace

TEST(LayeringProtocol, DrawingComesBackWholeWithoutResources)
{
    PdfLayeredDrawing drawing = sampleDrawing();
    drawing.resources = "<< /L0 9 0 R >>";
    const lp::DecodedAnswer answer = decode(encodeLayeringAnswer(drawing));
    ASSERT_TRUE(answer.drawing) << answer.reason;
    EXPECT_FALSE(answer.refused);
    EXPECT_EQ(answer.drawing->images, drawing.images);
    EXPECT_EQ(answer.drawing->content, drawing.content);
    EXPECT_TRUE(answer.drawing->resources.empty());
    EXPECT_EQ(answer.drawing->maskBytes, drawing.maskBytes);
    // The encoder writes what the wire says, byte for byte.
    EXPECT_EQ(encodeLayeringAnswer(drawing), drawingWire(drawing.images, drawing.content, 15).answer());

    const lp::DecodedAnswer empty = decode(encodeLayeringAnswer(PdfLayeredDrawing{}));
    ASSERT_TRUE(empty.drawing) << empty.reason;
    EXPECT_TRUE(empty.drawing->images.empty());
}

TEST(LayeringProtocol, EveryDrawingOfAPageComesBack)
{
    for (const bool flat : {false, true})
        for (const MaskCoding coding : {MaskCoding::Group4, MaskCoding::Jbig2}) {
            const auto drawing = drawLayeredPage(tinyPage(flat), 5, 75, coding);
            ASSERT_TRUE(drawing);
            const lp::DecodedAnswer answer = decode(encodeLayeringAnswer(*drawing));
            ASSERT_TRUE(answer.drawing) << answer.reason << "\n" << drawing->content;
            EXPECT_EQ(answer.drawing->images, drawing->images);
            EXPECT_EQ(answer.drawing->content, drawing->content);
        }
}

TEST(LayeringProtocol, RefusalCarriesItsReasonCleanedAndBounded)
{
    const lp::DecodedAnswer plain = decode(encodeLayeringRefusal("the page could not be split"));
    EXPECT_TRUE(plain.refused);
    EXPECT_FALSE(plain.drawing);
    EXPECT_EQ(plain.reason, "the page could not be split");

    // A path's stray bytes and a line feed become spaces; a long reason is
    // cut before a character it would split.
    const lp::DecodedAnswer odd = decode(encodeLayeringRefusal("bad \xff name\nnext"));
    EXPECT_TRUE(odd.refused) << odd.reason;
    EXPECT_EQ(odd.reason, "bad   name next");
    const lp::DecodedAnswer tall = decode(encodeLayeringRefusal("x" + std::string(3000, 'a') + std::string(2000, 'b')
                                                                 + std::string(50, 'c') + "\xc3\xa4" "end"));
    EXPECT_TRUE(tall.refused) << tall.reason;
    EXPECT_EQ(tall.reason.size(), lp::maxReasonLength);
    const lp::DecodedAnswer split = decode(encodeLayeringRefusal(std::string(4095, 'a') + "\xc3\xa4"));
    EXPECT_TRUE(split.refused) << split.reason;
    EXPECT_EQ(split.reason, std::string(4095, 'a'));
}

TEST(LayeringProtocol, DrawingPastTheBoundsIsAnsweredAsARefusal)
{
    PdfLayeredDrawing many;
    many.images.assign(lp::maxImages + 1, imageBody("a"));
    const lp::DecodedAnswer tooMany = decode(encodeLayeringAnswer(many));
    EXPECT_TRUE(tooMany.refused);
    EXPECT_NE(tooMany.reason.find("65 layers"), std::string::npos) << tooMany.reason;

    PdfLayeredDrawing longDrawing;
    longDrawing.content.assign(lp::maxContent + 1, ' ');
    EXPECT_TRUE(decode(encodeLayeringAnswer(longDrawing)).refused);
    longDrawing.content.pop_back();
    EXPECT_TRUE(decode(encodeLayeringAnswer(longDrawing)).drawing);
}

TEST(LayeringProtocol, EveryBrokenAnswerIsGarbage)
{
    const std::vector<std::string> images = sampleDrawing().images;
    const std::string content = sampleDrawing().content;
    const std::vector<std::uint8_t> good = drawingWire(images, content, 15).answer();
    ASSERT_TRUE(decode(good).drawing);
    const auto without = [&](std::size_t last) {
        std::vector<std::uint8_t> bytes = good;
        bytes.resize(bytes.size() - last);
        return bytes;
    };
    const auto payloadOf = [&](const std::vector<std::uint8_t>& answer) {
        Wire wire;
        wire.bytes.assign(answer.begin() + 8, answer.end());
        return wire;
    };
    // An image whose dictionary holds more than the drawing writes could
    // reach out of its object, or break the file for its readers.
    const auto imageWith = [](const std::string& entries) {
        return "<< /Type /XObject /Subtype /Image " + entries + " /Length 3 >>\nstream\nabc\nendstream";
    };
    // A drawing of the two sample images, as the page would draw it.
    const auto drawn = [&](const std::string& content) { return drawingWire(images, content, 15).answer(); };
    std::string lengthOff = imageBody("abc");
    lengthOff.replace(lengthOff.find("/Length 3"), 9, "/Length 4");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> answer;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"half a header", {'K', 'L', 'A'}},
        {"header alone", Wire().answer()},
        {"another magic", [&] { auto b = good; b[3] = '2'; return b; }()},
        {"a byte short", without(1)},
        {"a byte short, length told", payloadOf(without(1)).answer()},
        {"a byte extra", [&] { auto b = good; b.push_back(0); return b; }()},
        {"a byte extra, length told", [&] { auto w = payloadOf(good); w.bytes.push_back(0); return w.answer(); }()},
        {"length past 256 MiB", Wire().u32(1).text("x").answer((256 << 20) + 1)},
        {"unknown status", Wire().u32(2).text("x").answer()},
        {"65 images", drawingWire(std::vector<std::string>(65, imageBody("a")), "", 0).answer()},
        {"image longer than the answer", Wire().u32(0).u32(1).u32(1000).answer()},
        {"image with a /Length a byte off", drawingWire({lengthOff}, content, 3).answer()},
        {"image that is not an image object", drawingWire({"<< /Type /Page >>"}, content, 0).answer()},
        {"image ending in its object's end", drawingWire({imageBody("abc") + "\nendobj\n1 0 obj"}, content, 3).answer()},
        {"image with a string", drawingWire({imageWith("/Name (x")}, content, 3).answer()},
        {"image naming another object", drawingWire({imageWith("/SMask 1 0 R")}, content, 3).answer()},
        {"image with an array", drawingWire({imageWith("/Decode [1 0]")}, content, 3).answer()},
        {"image closing its dictionary early", drawingWire({imageWith(">> <<")}, content, 3).answer()},
        {"image with a nested dictionary left open", drawingWire({imageWith("/DecodeParms << /K -1")}, content, 3).answer()},
        {"image with a second /Length", drawingWire({imageWith("/Length 9")}, content, 3).answer()},
        {"image with a comment", drawingWire({imageWith("/Width 1 %")}, content, 3).answer()},
        {"image with a filter that is a number", drawingWire({imageWith("/Filter 4")}, content, 3).answer()},
        {"image with a key the drawing never writes", drawingWire({imageWith("/Intent /Perceptual")}, content, 3).answer()},
        {"image wider than a page", drawingWire({imageWith("/Width 32769")}, content, 3).answer()},
        {"content naming an image it lacks", drawn("q 1 0 0 1 0 0 cm /L2 Do Q")},
        {"content restoring a state it did not save", drawn("Q q")},
        {"content leaving a state saved", drawn("q 1 0 0 1 0 0 cm /L0 Do")},
        {"content ending in a comment", drawn("q /L0 Do Q %")},
        {"content with an open string", drawn("q (abc Q")},
        {"content with an inline image", drawn("q BI /W 1 /H 1 ID x EI Q")},
        {"content with text", drawn("BT /F1 12 Tf (a) Tj ET")},
        {"content with an operator short of operands", drawn("q 1 0 rg Q")},
        {"content with a number left over", drawn("q Q 1")},
        {"content saving too deep", drawn([] {
             std::string deep;
             for (int i = 0; i < 17; ++i)
                 deep.insert(0, "q ") += " Q";
             return deep;
         }())},
        {"content past 16 MiB", Wire().u32(0).u32(0).u32((16 << 20) + 1).answer()},
        {"layers heavier than the images", drawingWire(images, content, 1 << 20).answer()},
        {"counts whose sum wraps", Wire().u32(0).u32(1).text(images[0]).text(content).u64(~0ull).u64(2).u64(0).answer()},
        {"byte counts missing", Wire().u32(0).u32(0).text(content).u64(0).answer()},
        {"reason past 4096 bytes", Wire().u32(1).text(std::string(4097, 'a')).answer()},
        {"reason not UTF-8", Wire().u32(1).text("bad \xc3(").answer()},
        {"reason with a control character", Wire().u32(1).text("two\nlines").answer()},
        {"reason a byte short", Wire().u32(1).u32(5).u32(0).answer()},
    };
    for (const Case& c : cases) {
        const lp::DecodedAnswer answer = decode(c.answer);
        EXPECT_FALSE(answer.drawing) << c.name;
        EXPECT_FALSE(answer.refused) << c.name;
        EXPECT_FALSE(answer.reason.empty()) << c.name;
    }
}
