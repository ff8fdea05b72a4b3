#pragma once
#include "pages/codecs/ImageEncoder.h"
#include "scan/ImageLayout.h"
#include "scan/ScanOutcome.h"
#include "scan/ScanRequest.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class TextStage;

// Where the pages of one press of Scan go: each into a file of its own, or
// all of them into one document. Either way a file appears in the folder
// only when it is complete, and what is not complete leaves nothing behind.
class PageOutput {
public:
    virtual ~PageOutput() = default;
    // Before a page is read, so that a folder problem shows before the device
    // has scanned: false when the folder cannot take a file.
    virtual bool preparePage() = 0;
    // The encoder for the page now arriving, valid until the next page.
    virtual ImageEncoder& beginPage(const ImageLayout& layout) = 0;
    // After the page's encoder finished it. `published` is the file to report
    // now, empty when the page waits in a document.
    virtual bool endPage(std::filesystem::path& published) = 0;
    // Instead of endPage(), for a page read whole and not to be kept (a
    // blank sheet): it leaves nothing, and the next page takes its place.
    // False when the page cannot be cut out; it must then be ended.
    virtual bool skipPage() = 0;
    // The run is over, however it ended: a document is completed with the
    // pages that ended and published. `published` is empty when there is
    // nothing new to report.
    virtual bool endRun(std::filesystem::path& published) = 0;
    // Starts writing to disk what is written so far.
    virtual void startWriteback() = 0;
    // The order a document completed by endRun() is read in, when it is not
    // the order its pages came in (see DocumentEncoder::finish). Files of
    // their own have none.
    virtual void setReadingOrder(std::vector<std::size_t>) {}
    // Whether a run that ended so leaves its document open for another press
    // of Scan: endRun() is then not called, and the pages wait in the
    // unnamed file.
    virtual bool staysOpen(ScanOutcome) const { return false; }
    // The next page is an item lying on the glass, to be cut out level
    // (see makeImageEncoder); files of their own take the cut.
    void cutNextPage(const ItemCut& cut) { cut_ = cut; }
    // Why the last call failed.
    int errorNumber() const { return error_; }

protected:
    int error_ = 0;
    ItemCut cut_;
};

// What becomes of pages whose text is read after the scanner's run has moved
// on: told on the text stage's thread, in the pages' order.
struct LaterPageEvents {
    // The engine starts on the run's page (1 for its first).
    std::function<void(int page)> reading;
    std::function<void(const std::filesystem::path& file)> saved;
    // The folder did not take the file: why, as an errno value.
    std::function<void(int errorNumber)> failed;
    // The helper failed on the page, which is saved without its text.
    std::function<void(int page)> textMissing;
    // The page's layers could not be made: it is saved as one picture.
    std::function<void(int page)> layersMissing;
};

// With a stage, a PDF's pages go there for what is made of them after their
// last line: their text, where languages are asked for, their turn, where
// they are straightened, and their layers, unless each is to stay one
// picture. A page is published, or its document completed, only when those
// are in (LaterPageEvents tells it); the scanner meanwhile goes on.
std::unique_ptr<PageOutput> makePageOutput(const ScanRequest& request, TextStage* stage = nullptr,
                                           LaterPageEvents later = {});
