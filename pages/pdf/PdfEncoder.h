#pragma once
#include "pages/codecs/ImageEncoder.h"
#include "scan/ImageFormat.h"
#include "scan/ImageLayout.h"
#include "scan/ItemCut.h"
#include "scan/PageTurn.h"
#include "scan/RecognizedText.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>


// Encodes pages of known height into a PDF that shows each scan at its
// physical size, handing the bytes to a sink as they come. Grey and colour
// pages of 8 bits are JPEG at the quality given, line art is Group 4, and
// 16-bit pages are kept whole with Flate. Pages are appended one after
// another, each with its own size, resolution and kind; the page tree and the
// cross-reference table follow the last page. A page's image is written as
// its lines come; the page itself can wait for the text read on it (a few
// kilobytes held), which then lies invisible over the image where the words
// are printed, so that they can be searched and copied. The file stays one
// stream, written in order. Any failure, the sink's included, makes the call
// return false.
//
// A page may come with the turn that makes it read as printed. Quarter turns
// become the page's rotation entry, so the image's bytes stay as scanned; a
// skew places the image turned about the page's centre, on a page of the
// same size filled with the paper's colour where the turned image leaves the
// corners bare. The text then follows: it is taken as read on the upright,
// level page and lies where the viewer shows those words. A turn that cannot
// be right is not applied: an angle beyond kMaxSkewDegrees or not finite
// leaves the page unturned by it, and quarter turns count modulo four.
//
// A writer given a holder keeps each page of 8-bit grey or colour whole, in
// an unnamed file, instead of writing its picture as it scans: at the image's
// end the page goes to the holder, whose work splits it into layers
// (pages/layers/HeldPage), and the page is drawn from those layers when it is
// written, or as one picture from the same rows if they were not made. Pages
// of other kinds, and an item's page, stream as before.
//
// A writer given an item's cut makes each page the item's own size, with the
// scan drawn turned so that the item lies level on it, its text with it; the
// pixels stay as scanned, and a page's turn is not applied over the cut.
class PdfWriter {
public:
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    using PageHolder = ::PageHolder;
    static constexpr double kMaxSkewDegrees = 10;

    explicit PdfWriter(Sink sink, int jpegQuality = defaultJpegQuality, const ItemCut& cut = {},
                       PageHolder holder = {});
    PdfWriter(PdfWriter&&) noexcept;
    ~PdfWriter();

    // Starts the next page; the first also starts the file. Pages before it
    // may still wait for their text.
    bool begin(const ImageLayout& layout);
    bool writeLine(const std::uint8_t* line);
    // Completes the page's image. The page then waits for its text, while
    // the next page may begin.
    bool endImage();
    // Gives the oldest page waiting the text read on it (none for null); the
    // image being written first ends if no page waits. Pages are written in
    // their order once their text is in and no image is being written. The
    // text's own size may be that of a smaller copy of the image: it is
    // scaled onto the page. The page is drawn with the turn given, which the
    // text's words already had when they were read: their pixels are those
    // of the upright, level image (its width and height swapped from the
    // scan's for an odd number of quarter turns).
    bool endPage(const RecognizedPage* text, const PageTurn& turn = {});
    // Ends the page being written, without text.
    bool end();
    // Completes the file with the pages whose image ended, those still
    // waiting for text without it; false when there are none. The pages are
    // read in the order given, each named by its place among the pages as
    // they came (0 for the first); the page tree takes any order, so nothing
    // already written moves. An empty order, or one that does not name each
    // page once, keeps the order they came in.
    bool close(const std::vector<std::size_t>& readingOrder = {});

    // Pages whose image ended.
    int pages() const;
    // Whether an image is being written.
    bool pageOpen() const;
    // Forgets the image being written, and gives the length the bytes handed
    // to the sink must be cut back to. The next page may begin after a drop,
    // as may close().
    std::uint64_t dropPage();

private:
    struct State;
    std::unique_ptr<State> state_;
};
