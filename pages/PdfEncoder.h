#pragma once
#include "scan/ImageFormat.h"
#include "scan/ImageLayout.h"
#include "scan/RecognizedText.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Encodes pages of known height into a PDF that shows each scan at its
// physical size, handing the bytes to a sink as they come. Grey and colour
// pages of 8 bits are JPEG at the quality given, line art is Group 4, and
// 16-bit pages are kept whole with Flate. Pages are appended
// one after another, each with its own size, resolution and kind; the page
// tree and the cross-reference table follow the last page, so nothing of a
// page stays in memory once it has ended. A page's image is written as its
// lines come; the page itself can wait for the text read on it, which then
// lies invisible over the image where the words are printed, so that they can
// be searched and copied. The file stays one stream, written in order. Any failure, the sink's included,
// makes the call return false.
class PdfWriter {
public:
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

    explicit PdfWriter(Sink sink, int jpegQuality = defaultJpegQuality);
    PdfWriter(PdfWriter&&) noexcept;
    ~PdfWriter();

    // Starts the next page; the first also starts the file.
    bool begin(const ImageLayout& layout);
    bool writeLine(const std::uint8_t* line);
    // Completes the page's image; the page stays open for its text.
    bool endImage();
    // Ends the page, with the text read on it if there is any (its image
    // ended first if it was not yet). The text's own size may be that of a
    // smaller copy of the image: it is scaled onto the page.
    bool endPage(const RecognizedPage* text);
    // Ends the page without text.
    bool end();
    // Completes the file with the pages ended so far; false when there are none.
    bool close();

    int pages() const;
    bool pageOpen() const;
    // Forgets the page begun last, and gives the length the bytes handed to
    // the sink must be cut back to. After a drop only close() may follow.
    std::uint64_t dropPage();

private:
    struct State;
    std::unique_ptr<State> state_;
};
