#pragma once
#include "pages/PageOutput.h"

#include <memory>
#include <vector>

// One PDF made of a two-sided stack by a feeder that reads one side: a press
// of Scan reads the fronts, and the document stays open, unnamed, while the
// person turns the stack over; the next press reads the backs, which come
// last sheet first, and completes the document with its pages in reading
// order (scan/TwoSidedOrder). Each pass counts the sheets it read, a blank
// side left out included, so that a left-out side costs its own place only.
//
// It stays open only where nothing is lost by it: after a fronts pass that
// read its sheets and found the feeder empty, and after a backs pass that
// found no paper at all (the stack not yet put back). Any other end (a jam,
// Cancel, an error) completes it with what was read, as does endRun() called
// between the passes.
class TwoSidedDocument final : public PageOutput {
public:
    TwoSidedDocument(const ScanRequest& request, TextStage* stage, LaterPageEvents later);

    // The stack is turned over: the pages from now on are the backs.
    void startBacks() { backsPass_ = true; }
    bool readingBacks() const { return backsPass_; }
    int frontSheets() const { return static_cast<int>(fronts_.size()); }
    int backSheets() const { return static_cast<int>(backs_.size()); }
    const ScanRequest& request() const { return request_; }
    // endRun() was called: the document is completed, or was given up.
    bool ended() const { return ended_; }

    bool preparePage() override { return track(inner_->preparePage()); }
    ImageEncoder& beginPage(const ImageLayout& layout) override { return inner_->beginPage(layout); }
    bool endPage(std::filesystem::path& published) override;
    bool skipPage() override;
    bool endRun(std::filesystem::path& published) override;
    void startWriteback() override { inner_->startWriteback(); }
    bool staysOpen(ScanOutcome outcome) const override;

private:
    bool track(bool ok)
    {
        error_ = inner_->errorNumber();
        return ok;
    }
    std::vector<bool>& pass() { return backsPass_ ? backs_ : fronts_; }

    // The document's own: the inner output refers to it for as long as it lives.
    ScanRequest request_;
    std::unique_ptr<PageOutput> inner_;
    std::vector<bool> fronts_;
    std::vector<bool> backs_;
    bool backsPass_ = false;
    bool ended_ = false;
};
