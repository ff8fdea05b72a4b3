#include "sane/LivePage.h"

#include "pages/PageInk.h"

#include <utility>

namespace sane {

LivePage::LivePage() : lastShown_(std::chrono::steady_clock::now()) {}

void LivePage::start(const ImageLayout& layout)
{
    display_ = std::make_unique<DisplayImage>(layout, DisplayImage::largestWidth, DisplayImage::largestHeight);
    dpi_ = layout.resolutionDpi;
    finishedTaken_ = false;
}

bool LivePage::addLine(const std::uint8_t* line)
{
    display_->addLine(line);
    const auto now = std::chrono::steady_clock::now();
    // Four pictures a second: drawn more often, the window took the
    // processor from the scanner's own thread while a page arrived.
    if (now - lastShown_ <= std::chrono::milliseconds(250))
        return false;
    lastShown_ = now;
    return true;
}

DisplayRows LivePage::takeNewRows()
{
    return display_ ? display_->takeNewRows() : DisplayRows{};
}

QImage LivePage::image() const
{
    return display_ ? display_->image() : QImage();
}

QImage LivePage::takeFinished()
{
    if (std::exchange(finishedTaken_, true))
        return {};
    return image();
}

bool LivePage::blank() const
{
    if (!display_)
        return false;
    const QImage copy = display_->image();
    const bool rgb = copy.format() == QImage::Format_RGB888;
    if (!rgb && copy.format() != QImage::Format_Grayscale8)
        return false;
    return measurePageInk({copy.constBits(), copy.width(), copy.height(), copy.bytesPerLine(), rgb ? 3 : 1,
                           dpi_ / display_->step()})
        .blank;
}

}
