#pragma once
#include "pages/HelperClient.h"
#include "pages/layers/LayeringProtocol.h"
#include "pages/pdf/PdfLayeredPage.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>

// The window's side of the layering helper (korvi-scan-layers): one helper
// per page, started on the file that holds the page's rows, so that the
// split's working memory (some sixteen bytes a pixel) is never the window's
// and a crash in it costs only the page's layers. The helper maps the file
// read-only through a file description of its own, so the caller's offset
// and the file's contents are untouched; it answers once, as
// pages/layers/LayeringProtocol.h describes, and exits.
//
// Whatever the helper does (dies, exits with a failure, hangs past the time
// limit, answers garbage or a byte too many), finish() says which, the
// helper is killed and reaped, and nothing of its answer is kept. start()
// returns at once: the caller may do other work, however long, before
// finish(); a helper whose answer does not fit the pipe waits on its write
// meanwhile. The time limit bounds finish()'s wait, not that work.
//
// Plain POSIX, no Qt. One thread drives start() and finish() and must
// outlive the helper (the helper dies with the thread that started it);
// cancel() may come from any thread.
struct PageForLayers : LayeringPage {
    int fd = -1;  // height × bytesPerRow bytes of 8-bit grey or RGB rows, from offset 0
};

enum class LayeringFailure {
    None,
    NotStarted,  // the page cannot be given to a helper, or none could be started
    Crashed,     // it was killed by a signal, or exited with a failure
    TimedOut,    // finish() waited longer than the time limit; it was killed
    Garbage,     // its answer broke the protocol
    Refused,     // it answered that it could not split the page
    Cancelled,   // cancel() ended the wait; it was killed
};

struct LayeringResult {
    LayeringFailure failure = LayeringFailure::None;
    std::string error;  // for logs and tests, in English
    std::optional<PdfLayeredDrawing> drawing;  // resources left empty: the writer numbers the images
    bool ok() const { return failure == LayeringFailure::None; }
};

class LayerHelper : public HelperClient {
public:
    // The helper beside the running program, as it is installed and built.
    static std::string defaultHelperPath();

    explicit LayerHelper(std::string helperPath = defaultHelperPath());

    // Starts the helper on the page and returns at once; false (and finish()
    // then tells NotStarted) when it could not start. A helper still running
    // from an earlier start() is killed first.
    bool start(const PageForLayers& page);
    // Waits for the answer (or the time limit, or cancel()), reaps the
    // helper, and decodes strictly.
    LayeringResult finish();
    // Bounds finish()'s wait. A page of A4 takes a fraction of a second; the
    // default leaves room for a loaded machine and the widest page.
    void setTimeLimit(std::chrono::milliseconds limit) { limit_ = limit; }

private:
    LayeringResult failed(LayeringFailure failure, std::string error);

    std::chrono::milliseconds limit_{60000};
    std::string startError_;
};
