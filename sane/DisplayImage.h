#pragma once
#include "scan/ImageLayout.h"

#include <QImage>

#include <cstdint>

// A small on-screen copy of a page, built line by line as the page arrives:
// every n-th line and pixel, in 8 bits, so a page of any size costs at most
// the screen's worth of memory. A page of unknown height is thinned again,
// by half each way, whenever it fills that room.
class DisplayImage {
public:
    DisplayImage(const ImageLayout& layout, int maxWidth, int maxHeight);

    void addLine(const std::uint8_t* line);
    // What has arrived so far; for a page of unknown height, as tall as it is now.
    QImage image() const;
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
    QImage image_;
};
