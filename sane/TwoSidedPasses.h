#pragma once
#include "pages/TwoSidedDocument.h"
#include "scan/ScanError.h"
#include "scan/ScanOutcome.h"
#include "scan/ScanRequest.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace sane {

// The one PDF of a two-sided stack across the presses of Scan that make it,
// on the scanner thread: a fronts pass starts it, it waits unnamed while the
// person turns the stack over, and the backs pass reads into it. Whatever
// else comes first (a scan of another kind, Cancel between the passes,
// another device) completes it with the pages read, so that no document is
// left unnamed behind the window's back. What became of it is given back as
// values; the session tells them as its signals.
class TwoSidedPasses {
public:
    // What completing the document left: the file published, if one was,
    // and the folder's refusal, if it failed.
    struct Completion {
        std::filesystem::path file;
        std::optional<ScanError> error;
    };
    // What the end of a pass means for the document.
    struct PassEnd {
        bool backsAwaited = false;
        std::optional<ScanError> error;
    };

    // The document waiting for this request's backs, now reading them; null
    // when the request is not the backs of the waiting document.
    PageOutput* continueWith(const ScanRequest& request);
    // A new document for a request that reads fronts, none for any other.
    // The one waiting must be completed first.
    PageOutput* startWith(const ScanRequest& request, TextStage* stage, const LaterPageEvents& later);
    PassEnd passEnded(ScanOutcome outcome);
    // Completes a document still open.
    Completion complete();

private:
    std::unique_ptr<TwoSidedDocument> document_;
};

}
