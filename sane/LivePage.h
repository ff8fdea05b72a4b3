#pragma once
#include "sane/DisplayImage.h"
#include "scan/ImageLayout.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace sane {

// The page being scanned as the window sees it, on the scanner thread: a
// small copy (DisplayImage) made as its lines arrive, whose new rows are
// due on the screen at most four times a second, and on which the page, once
// read whole, is judged blank. The copy is made for the screen anyway, so
// the judgement costs a few milliseconds and the page is never read again.
class LivePage {
public:
    LivePage();
    // A page of this shape starts; the copy of the one before is dropped.
    void start(const ImageLayout& layout);
    // True when it is time the screen had the rows that are new.
    bool addLine(const std::uint8_t* line);
    // Only the rows that are new, so that the copy is never sent whole while
    // the page is read; none before a page started.
    DisplayRows takeNewRows();
    // The copy as far as it has arrived; null before a page started.
    QImage image() const;
    // Whether the page read so far carries no ink (pages/PageInk).
    bool blank() const;
    // The page's copy once it is read whole, for the window to keep. Given
    // once: a page that draws none (three-pass colour) is not given the
    // copy of the one before, but a null image.
    QImage takeFinished();

private:
    std::unique_ptr<DisplayImage> display_;
    double dpi_ = 0;
    bool finishedTaken_ = false;
    std::chrono::steady_clock::time_point lastShown_;
};

}
