#include "pages/layers/HeldPage.h"

#include "pages/FileBytes.h"
#include "pages/UnnamedFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <unistd.h>
#include <utility>

HeldPage::HeldPage(const ImageLayout& layout, int jpegQuality)
    : layout_(layout), jpegQuality_(jpegQuality), rowBytes_(layout.packedBytesPerLine()), fd_(openUnnamedTemporaryFile())
{
    if (fd_ < 0)
        error_ = errno ? errno : EIO;
}

HeldPage::~HeldPage()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool HeldPage::addLine(const std::uint8_t* line)
{
    if (fd_ < 0 || error_ != 0 || rows_ >= layout_.lines) {
        error_ = error_ ? error_ : EOVERFLOW;
        return false;
    }
    pending_.insert(pending_.end(), line, line + rowBytes_);
    ++rows_;
    if (pending_.size() >= kWrittenAtOnce || rows_ == layout_.lines)
        return writePending();
    return true;
}

bool HeldPage::writePending()
{
    const off_t at = static_cast<off_t>(rows_) * static_cast<off_t>(rowBytes_) - static_cast<off_t>(pending_.size());
    if (!file_bytes::writeFullyAt(fd_, pending_.data(), pending_.size(), at)) {
        error_ = errno ? errno : EIO;
        return false;
    }
    pending_.clear();
    if (rows_ == layout_.lines)
        std::vector<std::uint8_t>().swap(pending_);  // held pages may wait long for their text
    return true;
}

bool HeldPage::complete() const
{
    return error_ == 0 && fd_ >= 0 && rows_ == layout_.lines && rows_ > 0;
}

bool HeldPage::readRow(int y, std::vector<std::uint8_t>& row) const
{
    if (y < 0 || y >= rows_)
        return false;
    row.resize(rowBytes_);
    const int written = rows_ - int(pending_.size() / rowBytes_);
    if (y >= written) {
        const auto from = pending_.begin() + std::ptrdiff_t(std::size_t(y - written) * rowBytes_);
        std::copy(from, from + std::ptrdiff_t(rowBytes_), row.begin());
        return true;
    }
    return file_bytes::readFullyAt(fd_, row.data(), rowBytes_, static_cast<off_t>(y) * static_cast<off_t>(rowBytes_));
}

void HeldPage::start()
{
    std::lock_guard lock(mutex_);
    if (helper_ || cancelled_ || !complete())
        return;
    helper_ = std::make_unique<LayerHelper>(helperPath_);
    PageForLayers page;
    page.fd = fd_;
    page.width = layout_.pixelsPerLine;
    page.height = layout_.lines;
    page.channels = layout_.format == PixelFormat::Rgb ? 3 : 1;
    page.bytesPerRow = rowBytes_;
    page.dpi = layout_.resolutionDpi > 0 ? int(std::lround(layout_.resolutionDpi)) : 72;
    page.jpegQuality = jpegQuality_;
    helper_->start(page);
}

void HeldPage::finish()
{
    // Started on this thread, if at all.
    if (!helper_)
        return;
    LayeringResult result = helper_->finish();
    if (result.ok() && result.drawing)
        drawing_ = std::move(result.drawing);
    else
        failed_ = result.failure != LayeringFailure::Cancelled;
}

void HeldPage::cancel()
{
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (helper_)
        helper_->cancel();
}

std::uint64_t HeldPage::helperBytes() const
{
    // The split's working planes, about sixteen bytes a pixel, and the page
    // itself mapped.
    const std::uint64_t pixels = std::uint64_t(layout_.pixelsPerLine) * std::uint64_t(std::max(layout_.lines, 0));
    return pixels * 16 + pixels * (layout_.format == PixelFormat::Rgb ? 3 : 1);
}
