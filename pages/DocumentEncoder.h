#pragma once
#include "pages/codecs/ImageEncoder.h"

#include <memory>
#include <vector>

// Streams a batch of pages, one after another, into one file that holds them
// all. A page that does not end (the scan failed or was cancelled half way)
// is cut out of the file again, so the file can still be completed with the
// pages that did.
class DocumentEncoder {
public:
    virtual ~DocumentEncoder() = default;
    // The encoder of the next page; its finish() ends the page, not the file.
    // It stays valid until the next beginPage() or finish(). A page begun
    // before and not ended is dropped first.
    virtual ImageEncoder& beginPage(const ImageLayout& layout) = 0;
    // Completes the file with the pages ended so far, leaving out one begun
    // and not ended. False when no page ended, or the file could not be
    // completed (errorNumber() then tells why). A reading order names the
    // pages ended by their places as they came (see PdfWriter::close);
    // only a PDF takes one, the others keep the order they came in.
    virtual bool finish(const std::vector<std::size_t>& readingOrder = {}) = 0;
    virtual int pagesEnded() const = 0;
    // Cuts the page being written out again (a blank sheet skipped), so that
    // the next page follows the one before. False, leaving the page as it
    // is, where the format cannot go on after a cut (TIFF: its directories
    // chain through the file).
    virtual bool skipPage() = 0;
    // The text read on the oldest page whose image ended through its
    // encoder's finishImage() (none for null), and the turn that makes that
    // page read as printed (see PdfWriter::endPage); it completes the page.
    // Pages are read in order, so a page's text may come while the next
    // scans. Pages still waiting when the document finishes go without text
    // or turn. Formats that hold no text take it as done, and keep every
    // page as scanned.
    virtual bool pageText(const RecognizedPage* text, const PageTurn& turn = {}) = 0;
    int errorNumber() const { return error_; }

protected:
    int error_ = 0;
};

// For the formats that hold many pages (PDF, TIFF); null for the others. The
// descriptor must be seekable and readable, and stays owned by the caller.
// The quality is that of the pages a PDF holds as JPEG.
// A PDF given a holder keeps its grey and colour pages for their layers.
std::unique_ptr<DocumentEncoder> makeDocumentEncoder(ImageFormat format, int fd, int jpegQuality = defaultJpegQuality,
                                                     PageHolder holder = {});
