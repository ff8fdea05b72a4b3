#pragma once
#include "pages/ImageEncoder.h"
#include "scan/ImageLayout.h"
#include "scan/ScanRequest.h"

#include <filesystem>
#include <memory>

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
    // The run is over, however it ended: a document is completed with the
    // pages that ended and published. `published` is empty when there is
    // nothing new to report.
    virtual bool endRun(std::filesystem::path& published) = 0;
    // Starts writing to disk what is written so far.
    virtual void startWriteback() = 0;
    // Why the last call failed.
    int errorNumber() const { return error_; }

protected:
    int error_ = 0;
};

std::unique_ptr<PageOutput> makePageOutput(const ScanRequest& request);
