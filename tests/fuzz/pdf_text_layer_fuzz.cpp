// Ends a small PDF page with text shaped by the input (any page size, lines,
// boxes, baselines and bytes for words) and turn (any quarter turns, any
// angle, any paper), and reads the file back with qpdf,
// as `qpdf --check` does: it must parse without a warning, and the page's
// drawing must hold only the operators the writer uses, so that nothing read
// on a page can change the file's structure.
#include "fuzz_input.h"
#include "pages/pdf/PdfEncoder.h"
#include "scan/PageTurn.h"
#include "scan/RecognizedText.h"

// qpdf's own smart pointers are std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/JSON.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include "qpdf_write_out.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

class Input : public FuzzInput {
public:
    using FuzzInput::FuzzInput;

    // Small numbers mostly, so that boxes land on the page often; any bits
    // (NaN and infinities too) now and then.
    double number()
    {
        if (byte() % 4 != 0)
            return static_cast<double>(word() % 2048) / (1 + byte() % 16);
        return FuzzInput::number();
    }

    int coordinate() { return byte() % 4 == 0 ? word() : word() % 1024; }

    TextBox box() { return {coordinate(), coordinate(), coordinate(), coordinate()}; }

    std::string text()
    {
        std::string bytes(byte() % 24, '\0');
        for (char& c : bytes)
            c = static_cast<char>(byte());
        return bytes;
    }
};

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
}

class OperatorCheck : public QPDFObjectHandle::ParserCallbacks {
public:
    void handleObject(QPDFObjectHandle object) override
    {
        if (object.isOperator() && !kWritten.count(object.getOperatorValue()))
            fail(std::string("unexpected operator ") += object.getOperatorValue());
        if (object.isString() && !lastWasHex_)
            fail("a string not written as hex");
    }
    void handleObject(QPDFObjectHandle object, size_t offset, size_t length) override
    {
        // Strings reach the page only as glyph codes in hex.
        lastWasHex_ = length > 0 && content_.size() >= offset + length && content_[offset] == '<';
        handleObject(object);
    }
    void contentSize(size_t) override {}
    void handleEOF() override {}

    std::string content_;

private:
    inline static const std::set<std::string> kWritten {"q", "cm", "Do", "Q", "rg", "re", "f",
                                                        "BT", "Tr", "Tz", "Tm", "Tf", "Tj", "ET"};
    bool lastWasHex_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input input(data, size);
    // A small page: 16-bit grey is kept with Flate, the cheapest to write.
    ImageLayout layout;
    layout.format = PixelFormat::Gray;
    layout.depth = 16;
    layout.pixelsPerLine = 1 + input.byte() % 16;
    layout.bytesPerLine = 2 * layout.pixelsPerLine;
    layout.lines = 1 + input.byte() % 16;
    layout.resolutionDpi = 1 + input.byte() * 5;

    RecognizedPage text;
    text.width = input.byte() % 8 == 0 ? input.word() : input.byte() * 4;
    text.height = input.byte() % 8 == 0 ? input.word() : input.byte() * 4;
    text.resolutionDpi = input.number();
    text.lines.resize(input.byte() % 6);
    for (RecognizedLine& line : text.lines) {
        line.box = input.box();
        line.baselineY = input.number();
        line.baselineSlope = input.number();
        line.words.resize(input.byte() % 12);
        for (RecognizedWord& word : line.words) {
            word.box = input.box();
            word.text = input.text();
        }
    }

    // Last, so that inputs from before pages turned keep their meaning; mostly
    // turns a measure could give, now and then any number at all.
    PageTurn turn;
    const std::uint8_t turnKind = input.byte();
    turn.quarterTurns = turnKind % 8 == 7 ? input.word() : turnKind % 4;
    turn.skewDegrees = turnKind & 0x80 ? input.number() : static_cast<double>(input.word() % 2001) / 100;
    for (std::uint8_t& channel : turn.paper)
        channel = input.byte();

    std::string file;
    PdfWriter writer([&file](const std::uint8_t* bytes, std::size_t count) {
        file.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    });
    const std::vector<std::uint8_t> line(static_cast<std::size_t>(layout.bytesPerLine), 0x80);
    if (!writer.begin(layout))
        fail("begin");
    for (int y = 0; y < layout.lines; ++y)
        if (!writer.writeLine(line.data()))
            fail("writeLine");
    if (!writer.endImage() || !writer.endPage(&text, turn) || !writer.close())
        fail("the page did not end");

    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("page", file.data(), file.size());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        if (pages.size() != 1)
            fail("not one page");
        QPDFObjectHandle rotation = pages[0].getObjectHandle().getKey("/Rotate");
        if (!rotation.isNull() && !(rotation.isInteger() && rotation.getIntValue() % 90 == 0
                                    && rotation.getIntValue() > 0 && rotation.getIntValue() < 360))
            fail("a rotation other than a quarter, half or three quarters of a turn");
        OperatorCheck check;
        QPDFObjectHandle page = pages[0].getObjectHandle();
        const auto contents = page.getKey("/Contents").getStreamData(qpdf_dl_all);
        check.content_.assign(reinterpret_cast<const char*>(contents->getBuffer()), contents->getSize());
        pages[0].parseContents(&check);
        // Every stream decodes, as when qpdf writes the file out.
        if (const auto warning = warningOnWritingOut(pdf, qpdf_dl_generalized))
            fail("qpdf warned about the file: " + *warning);
    } catch (const std::exception& error) {
        fail(std::string("qpdf: ") + error.what());
    }
    return 0;
}
