#include "pages/pdf/PdfEncoder.h"

#include "pages/codecs/BufferedOutput.h"
#include "pages/layers/HeldPage.h"
#include "pages/pdf/PdfImageStream.h"
#include "pages/pdf/PdfPagePicture.h"
#include "pages/pdf/PdfSession.h"
#include "pages/pdf/PdfItemPage.h"
#include "pages/pdf/PdfPageTurn.h"
#include "pages/pdf/PdfSyntax.h"
#include "pages/pdf/PdfTextLayer.h"
#include "pages/text/RecognitionLanguages.h"

#include <zlib.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace pdf_session;

// The page's drawing (its picture over the whole page, and any text over
// that) and the page itself.
bool writePageObject(PdfSession& session, const WaitingPage& waiting)
{
    const ImageLayout& layout = waiting.layout;
    const RecognizedPage* text = waiting.text ? &*waiting.text : nullptr;
    const bool cut = session.cut.cuts();
    const PageTurn turn = cut ? PageTurn{} : drawnTurn(waiting.turn);
    const double dpi = layout.resolutionDpi > 0 ? layout.resolutionDpi : 72;
    const double widthPoints = layout.pixelsPerLine * 72 / dpi;
    const double heightPoints = layout.lines * 72 / dpi;
    const std::string width = pdfNumber(widthPoints);
    const std::string height = pdfNumber(heightPoints);
    // An item's page is its own size, the scan drawn turned so that the item
    // lies level on it, the text with the scan it was read on.
    const PdfItemPage item = cut ? pdfItemPage(session.cut, layout, 72 / dpi) : PdfItemPage{};
    const bool sideways = turn.quarterTurns % 2 != 0;
    PagePicture picture;
    if (!writePagePicture(session, waiting, width, height, picture))
        return false;
    PdfTextLayer textLayer;
    if (text
        && !writePdfTextLayer(*text, sideways ? heightPoints : widthPoints, sideways ? widthPoints : heightPoints,
                              [&session](const std::string& body) { return session.writeNewObject(body); }, textLayer))
        return false;
    // A screen reader speaks the page's words in the language they were
    // read in, which may not be the document's.
    const std::string language = text ? languageTag(text->language) : std::string();
    if (!language.empty() && !textLayer.drawing.empty()) {
        textLayer.drawing = "\n/Span << /Lang (" + language + ") >> BDC" + textLayer.drawing + "\nEMC";
        const auto counted = std::find_if(session.languages.begin(), session.languages.end(),
                                          [&language](const auto& entry) { return entry.first == language; });
        if (counted == session.languages.end())
            session.languages.emplace_back(language, 1);
        else
            ++counted->second;
    }
    std::string drawing;
    if (cut) {
        drawing += "q ";
        drawing += item.matrix;
        drawing += " cm q ";
    } else if (turn.skewDegrees != 0) {
        drawing += paperFill(turn, width, height);
        drawing += "q ";
        drawing += skewMatrix(turn.skewDegrees, widthPoints, heightPoints);
        drawing += " cm ";
    } else {
        drawing += "q ";
    }
    drawing += picture.drawing;
    drawing += " Q";
    if (turn.quarterTurns != 0 && !textLayer.drawing.empty()) {
        drawing += "\nq ";
        drawing += uprightMatrix(turn.quarterTurns, widthPoints, heightPoints);
        drawing += " cm";
        drawing += textLayer.drawing;
        drawing += "\nQ";
    } else {
        drawing += textLayer.drawing;
    }
    if (cut)
        drawing += "\nQ";
    // Text makes the drawing some tens of bytes a word; Flate takes most of
    // that away.
    std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(drawing.size())));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(drawing.data()),
                  static_cast<uLong>(drawing.size()), Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return false;
    std::string contentsBody = "<< /Length ";
    contentsBody += std::to_string(packedSize);
    contentsBody += " /Filter /FlateDecode >>\nstream\n";
    contentsBody.append(reinterpret_cast<const char*>(packed.data()), packedSize);
    contentsBody += "\nendstream";
    const int contents = session.writeNewObject(contentsBody);
    if (contents == 0)
        return false;
    std::string page = "<< /Type /Page /Parent ";
    page += pdfReference(kPageTree);
    page += " /MediaBox [0 0 ";
    page += cut ? pdfNumber(item.width) : width;
    page += ' ';
    page += cut ? pdfNumber(item.height) : height;
    page += ']';
    if (turn.quarterTurns != 0) {
        page += " /Rotate ";
        page += std::to_string(90 * turn.quarterTurns);
    }
    page += " /Resources << /XObject ";
    page += picture.resources;
    if (!textLayer.fontResources.empty()) {
        page += " /Font << ";
        page += textLayer.fontResources;
        page += " >>";
    }
    page += " >> /Contents ";
    page += pdfReference(contents);
    page += " >>";
    const int pageObject = session.writeNewObject(page);
    if (pageObject == 0)
        return false;
    session.pageObjects[waiting.order] = pageObject;
    return true;
}

// Pages are written in the order they scanned, each once its text is in and
// no image is being written.
bool writeAnsweredPages(PdfSession& session)
{
    while (!session.pageOpen && !session.waiting.empty() && session.waiting.front().answered) {
        if (!writePageObject(session, session.waiting.front()))
            return false;
        session.waiting.pop_front();
    }
    return true;
}

// The most common of the pages' languages; the first seen of those as common.
std::string catalog(const std::vector<std::pair<std::string, int>>& languages)
{
    std::string body = "<< /Type /Catalog /Pages ";
    body += pdfReference(kPageTree);
    const auto most = std::max_element(languages.begin(), languages.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most != languages.end()) {
        body += " /Lang (";
        body += most->first;
        body += ')';
    }
    body += " >>";
    return body;
}

bool namesEachPageOnce(const std::vector<std::size_t>& order, std::size_t pages)
{
    if (order.size() != pages)
        return false;
    std::vector<bool> named(pages, false);
    for (const std::size_t page : order) {
        if (page >= pages || named[page])
            return false;
        named[page] = true;
    }
    return true;
}

bool writeTrailer(PdfSession& session, const std::vector<std::size_t>& readingOrder)
{
    BufferedOutput& output = session.output;
    std::string kids;
    const bool reordered = namesEachPageOnce(readingOrder, session.pageObjects.size());
    for (std::size_t i = 0; i < session.pageObjects.size(); ++i) {
        if (!kids.empty())
            kids += ' ';
        kids += pdfReference(session.pageObjects[reordered ? readingOrder[i] : i]);
    }
    if (!session.writeObject(kPageTree, "<< /Type /Pages /Kids [" + kids + "] /Count "
                                            + std::to_string(session.pages) + " >>")
        || !session.writeObject(kCatalog, catalog(session.languages)))
        return false;
    const std::span<const std::uint64_t> offsets(session.offsets.data(), static_cast<std::size_t>(session.nextObject));
    return output.append(pdfCrossReference(offsets, kCatalog, output.offset())) && output.flush();
}

}  // namespace

struct PdfWriter::State : pdf_session::PdfSession {
    using PdfSession::PdfSession;
};

PdfWriter::PdfWriter(Sink sink, int jpegQuality, const ItemCut& cut, PageHolder holder)
    : state_(std::make_unique<State>(std::move(sink), jpegQuality, cut, std::move(holder)))
{
}

PdfWriter::PdfWriter(PdfWriter&&) noexcept = default;

PdfWriter::~PdfWriter() = default;

bool PdfWriter::begin(const ImageLayout& layout)
{
    State& state = *state_;
    if (state.pageOpen)
        return false;
    state.layout = layout;
    if (state.pages == 0 && state.output.offset() == 0 && !state.output.append("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n"))
        return false;
    // Everything before the page is with the sink, so that dropping the page
    // is cutting the file back to here.
    if (!state.output.flush())
        return false;
    state.pageStart = state.output.offset();
    state.pageFirstObject = state.nextObject;
    state.pageOpen = true;
    state.imageEnded = false;
    state.held.reset();
    if (state.holder && !state.cut.cuts() && layersCanHold(layout)) {
        ImageLayout rows = layout;
        rows.bytesPerLine = static_cast<int>(layout.packedBytesPerLine());
        auto held = std::make_shared<HeldPage>(rows, state.jpegQuality);
        // Without a file to hold it, the page is one picture as it scans.
        if (held->valid()) {
            state.held = std::move(held);
            return true;
        }
    }
    if (!writeImageStart(state))
        return false;
    state.streamStart = state.output.offset();
    return state.image.begin(layout);
}

bool PdfWriter::writeLine(const std::uint8_t* line)
{
    State& state = *state_;
    if (!state.pageOpen || state.imageEnded)
        return false;
    return state.held ? state.held->addLine(line) : state.image.writeLine(line);
}

bool PdfWriter::endImage()
{
    State& state = *state_;
    if (!state.pageOpen || state.imageEnded)
        return false;
    if (state.held ? !state.held->complete() : !state.image.end() || !writeImageEnd(state))
        return false;
    state.imageEnded = true;
    state.pageOpen = false;
    std::shared_ptr<HeldPage> held = std::move(state.held);
    state.waiting.push_back({state.layout, held ? 0 : state.imageObject, state.pageObjects.size(), false, std::nullopt, {},
                             held});
    if (held)
        state.holder(std::move(held));
    state.pageObjects.push_back(0);
    ++state.pages;
    return writeAnsweredPages(state);
}

bool PdfWriter::endPage(const RecognizedPage* text, const PageTurn& turn)
{
    State& state = *state_;
    if (state.waiting.empty() && state.pageOpen && !endImage())
        return false;
    const auto unanswered = std::find_if(state.waiting.begin(), state.waiting.end(),
                                         [](const WaitingPage& page) { return !page.answered; });
    if (unanswered == state.waiting.end())
        return false;
    unanswered->answered = true;
    unanswered->turn = turn;
    if (text)
        unanswered->text = *text;
    return writeAnsweredPages(state);
}

bool PdfWriter::end()
{
    State& state = *state_;
    if (!endImage())
        return false;
    state.waiting.back().answered = true;
    return writeAnsweredPages(state);
}

bool PdfWriter::close(const std::vector<std::size_t>& readingOrder)
{
    State& state = *state_;
    if (state.pageOpen || state.pages == 0)
        return false;
    // Pages still waiting for their text go without it.
    for (WaitingPage& page : state.waiting)
        page.answered = true;
    return writeAnsweredPages(state) && writeTrailer(state, readingOrder);
}

int PdfWriter::pages() const
{
    return state_->pages;
}

bool PdfWriter::pageOpen() const
{
    return state_->pageOpen;
}

std::uint64_t PdfWriter::dropPage()
{
    State& state = *state_;
    state.image.stop();
    state.held.reset();
    if (state.pageOpen) {
        state.output.restartAt(state.pageStart);
        state.nextObject = state.pageFirstObject;
        state.offsets.resize(static_cast<std::size_t>(state.nextObject));
    }
    state.pageOpen = false;
    return state.output.offset();
}
