#pragma once
#include "scan/ImageFormat.h"
#include "scan/ImageLayout.h"
#include "scan/ItemCut.h"
#include "scan/PageTurn.h"
#include "scan/RecognizedText.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class HeldPage;
// Where a PDF writer hands each page it holds whole to be split into layers
// (see PdfWriter); none: every page is one picture, written as it scans.
using PageHolder = std::function<void(std::shared_ptr<HeldPage>)>;

// Streams one page, line by line, into an already open file descriptor.
// Every call reports failure by returning false and leaving errno-like detail
// in errorNumber(); after a failure the encoder accepts no more lines.
class ImageEncoder {
public:
    virtual ~ImageEncoder() = default;
    virtual bool writeLine(const std::uint8_t* line) = 0;
    // Completes the file. For pages of unknown height the lines seen so far
    // make up the image.
    virtual bool finish() = 0;
    // For a page whose text is read after its image (PDF): finishImage()
    // completes the image and leaves the page waiting, and giveText() then
    // completes the page with the text read on it (none for null) and the
    // turn that makes it read as printed (see PdfWriter::endPage). A page in
    // a document takes its text through the document instead. Formats that
    // hold no text complete the page in finishImage(), and keep the image as
    // scanned: they take no turn.
    virtual bool finishImage() { return finish(); }
    virtual bool giveText(const RecognizedPage*, const PageTurn& = {}) { return error_ == 0; }
    int errorNumber() const { return error_; }
    int linesWritten() const { return lines_; }

protected:
    int error_ = 0;
    int lines_ = 0;
};

// The descriptor stays owned by the caller; the encoder never closes it.
// With a cut, the file holds the item alone, level: a PDF draws the scan
// turned on a page of the item's size (the pixels as scanned), the other
// formats resample it once (pages/ItemCutEncoder).
std::unique_ptr<ImageEncoder> makeImageEncoder(ImageFormat format, int fd, const ImageLayout& layout,
                                               int jpegQuality = defaultJpegQuality, const ItemCut& cut = {},
                                               PageHolder holder = {});
