#pragma once
#include "scan/ImageLayout.h"

#include <QImage>

#include <cstdint>

// Rows of the copy that are new to the screen: from firstRow on; a copy
// thinned since the last look starts again at row 0. totalRows is the
// copy's whole height when the page's is known, else -1.
struct DisplayRows {
    QImage rows;
    int firstRow = 0;
    int totalRows = -1;
};

// A small on-screen copy of a page, built line by line as the page arrives:
// every n-th line and pixel, in 8 bits, so a page of any size costs at most
// the screen's worth of memory. A page of unknown height is thinned again,
// by half each way, whenever it fills that room.
class DisplayImage {
public:
    // The room a running scan's copy is kept to, the screen's side included.
    static constexpr int largestWidth = 1000;
    static constexpr int largestHeight = 1400;

    DisplayImage(const ImageLayout& layout, int maxWidth, int maxHeight);

    void addLine(const std::uint8_t* line);
    // What has arrived so far; for a page of unknown height, as tall as it is now.
    QImage image() const;
    // What the screen has not been given yet; empty when nothing is new.
    DisplayRows takeNewRows();
    int linesSeen() const { return linesSeen_; }
    // Lines of the page per row of the copy, and pixels per column.
    int step() const { return step_; }

private:
    int pixelSample(const std::uint8_t* line, int pixel, int channel) const;
    void thinByHalf();

    ImageLayout layout_;
    int step_;
    int width_;
    int linesSeen_ = 0;
    int rowsFilled_ = 0;
    int rowsTaken_ = 0;
    QImage image_;
};
