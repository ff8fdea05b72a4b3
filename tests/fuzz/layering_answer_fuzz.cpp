// Feeds anything through the decoding of the layering helper's answers,
// which the window's process must treat as untrusted: nothing read past the
// input, and whatever drawing is accepted keeps the protocol's bounds and,
// put into a page as the writer puts it, is read back by qpdf as that page
// and nothing more: its images plain objects that refer to no other, its
// content only the operators a layered page is drawn with, naming only its
// own images and restoring every state it saved, so that the text layer
// drawn after it sits on the page as it would over one picture.
//
// The seeds (layering-answer-corpus) are payloads, without their 8-byte
// header, of answers encoded by encodeLayeringAnswer from drawLayeredPage's
// drawings of a 16 × 8 page at 300 dpi (a background image or flat paper, a
// red mask as Group 4 or JBIG2, a photograph; and the page kept as one
// picture), and one of encodeLayeringRefusal's, written by a throwaway
// program.
#include "pages/layers/LayeringProtocol.h"
#include "pages/pdf/PdfLayeredPage.h"

// qpdf's own smart pointers are std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include "qpdf_write_out.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace lp = layering_protocol;

namespace {

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
}

void check(bool holds, const char* why)
{
    if (!holds)
        fail(why);
}

constexpr int kFirstImage = 5;
// What the writer draws after the picture: the text layer's own state.
const std::string kAfterPicture = "\nBT ET";

// One page holding the drawing as the writer draws it, "q " and " Q" round
// the picture, its images numbered from kFirstImage.
std::string pageFile(const PdfLayeredDrawing& drawing)
{
    const std::string content = "q " + drawing.content + " Q" + kAfterPicture;
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject "
            + layeredResources(drawing.images.size(), kFirstImage) + " >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    objects.insert(objects.end(), drawing.images.begin(), drawing.images.end());
    std::string file = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = file.size();
    file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        file += entry;
    }
    return file + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + std::to_string(xref) + "\n%%EOF\n";
}

bool refersToNothing(QPDFObjectHandle object)
{
    if (object.isIndirect())
        return false;
    if (object.isArray())
        for (QPDFObjectHandle item : object.getArrayAsVector())
            if (!refersToNothing(item))
                return false;
    if (object.isDictionary())
        for (const auto& entry : object.getDictAsMap())
            if (!refersToNothing(entry.second))
                return false;
    return true;
}

// The operators a layered page is drawn with, and how many numbers each takes.
const std::map<std::string, std::size_t> kDrawn {{"q", 0}, {"Q", 0}, {"g", 1}, {"rg", 3},
                                                 {"re", 4}, {"f", 0}, {"cm", 6}, {"Do", 0}};

class DrawingCheck : public QPDFObjectHandle::ParserCallbacks {
public:
    explicit DrawingCheck(QPDFObjectHandle images) : images_(images) {}

    void handleObject(QPDFObjectHandle object) override
    {
        if (!object.isOperator()) {
            operands_.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        operators_.push_back(op);
        if (op == "BT" || op == "ET") {
            check(depth_ == 0 && operands_.empty(), "text within the picture");
            return;
        }
        const auto known = kDrawn.find(op);
        if (known == kDrawn.end())
            fail("unexpected operator " + op);
        if (op == "Do") {
            check(operands_.size() == 1 && operands_[0].isName() && images_.hasKey(operands_[0].getName()),
                  "an image drawn that the page does not hold");
        } else {
            check(operands_.size() == known->second, "an operator with other operands than its own");
            for (QPDFObjectHandle operand : operands_)
                check(operand.isNumber(), "an operand that is not a number");
        }
        operands_.clear();
        if (op == "q")
            ++depth_;
        if (op == "Q")
            --depth_;
        // Only the writer's own restore, the one before the text layer,
        // brings the page back to its own state.
        check(depth_ > 0 || (op == "Q" && depth_ == 0 && operators_.size() > 1), "a state restored it never saved");
        if (depth_ == 0)
            ++returns_;
    }
    void contentSize(size_t) override {}
    void handleEOF() override
    {
        check(operands_.empty(), "operands left over");
        const std::size_t n = operators_.size();
        check(n >= 4 && operators_.front() == "q" && operators_[n - 3] == "Q" && operators_[n - 2] == "BT"
                  && operators_[n - 1] == "ET" && returns_ == 1,
              "the picture's drawing reaches the text layer");
    }

private:
    QPDFObjectHandle images_;
    std::vector<QPDFObjectHandle> operands_;
    std::vector<std::string> operators_;
    int depth_ = 0;
    int returns_ = 0;
};

void checkAsWritten(const PdfLayeredDrawing& drawing)
{
    const std::string file = pageFile(drawing);
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("page", file.data(), file.size());
        check(pdf.getAllObjects().size() == 4 + drawing.images.size(), "objects other than the page's");
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        check(pages.size() == 1, "not one page");
        QPDFObjectHandle images = pages[0].getObjectHandle().getKey("/Resources").getKey("/XObject");
        for (std::size_t i = 0; i < drawing.images.size(); ++i) {
            QPDFObjectHandle image = pdf.getObjectByID(kFirstImage + int(i), 0);
            check(image.isStream(), "an image that is not a stream");
            QPDFObjectHandle dictionary = image.getDict();
            check(dictionary.getKey("/Type").isNameAndEquals("/XObject")
                      && dictionary.getKey("/Subtype").isNameAndEquals("/Image"),
                  "an image that is not an image");
            check(refersToNothing(dictionary), "an image that refers to another object");
        }
        DrawingCheck content(images);
        pages[0].parseContents(&content);
        // Every object reads whole, as when the file is written out.
        if (const auto warning = warningOnWritingOut(pdf, qpdf_dl_none))
            fail("qpdf warned: " + *warning);
    } catch (const std::exception& error) {
        fail(std::string("qpdf: ") + error.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    if (size >= lp::answerHeaderSize) {
        const auto length = lp::decodeAnswerHeader(data, error);
        check(length ? *length <= lp::maxPayload : !error.empty(), "a header taken past its bound");
    }
    const lp::DecodedAnswer answer = lp::decodeAnswerPayload(data, size);
    if (!answer.drawing) {
        // The helper may give no reason; garbage always has one.
        check(answer.refused || !answer.reason.empty(), "garbage without a reason");
        if (answer.refused) {
            check(answer.reason.size() <= lp::maxReasonLength, "a reason past its bound");
            for (unsigned char c : answer.reason)
                check(c >= 0x20 && c != 0x7f, "a reason with a control character");
        }
        return 0;
    }
    check(!answer.refused, "a refusal with a drawing");
    const PdfLayeredDrawing& drawing = *answer.drawing;
    check(drawing.resources.empty(), "resources from the helper");
    check(drawing.images.size() <= lp::maxImages && drawing.content.size() <= lp::maxContent,
          "a drawing past the protocol's bounds");
    std::size_t imageBytes = 0;
    for (const std::string& image : drawing.images)
        imageBytes += image.size();
    check(drawing.backgroundBytes <= imageBytes && drawing.maskBytes <= imageBytes && drawing.photoBytes <= imageBytes
              && drawing.backgroundBytes + drawing.maskBytes + drawing.photoBytes <= imageBytes,
          "layers weighing more than their images");
    checkAsWritten(drawing);
    return 0;
}
