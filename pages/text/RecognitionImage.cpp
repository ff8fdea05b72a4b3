#include "pages/text/RecognitionImage.h"

#include "pages/text/RecognitionProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

std::uint8_t toByte(double value)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

RecognitionImage::RecognitionImage(const ImageLayout& layout) : layout_(layout)
{
    valid_ = (layout.depth == 1 || layout.depth == 8 || layout.depth == 16) && layout.pixelsPerLine > 0
        && !(layout.depth == 1 && layout.format == PixelFormat::Rgb);
    if (!valid_)
        return;
    const int width = layout.pixelsPerLine;
    // An unknown resolution is taken for one the engine reads well.
    const double resolution = layout.resolutionDpi > 0 ? layout.resolutionDpi : maxResolutionDpi;
    const double scale = std::min(1.0, maxResolutionDpi / resolution);
    image_.width = std::max(1, static_cast<int>(std::lround(width * scale)));
    scaleX_ = static_cast<double>(image_.width) / width;
    if (layout.lines > 0) {
        outputHeight_ = std::max(1, static_cast<int>(std::lround(layout.lines * scale)));
        scaleY_ = static_cast<double>(outputHeight_) / layout.lines;
        image_.pixels.reserve(static_cast<std::size_t>(image_.width) * outputHeight_);
    } else {
        scaleY_ = scaleX_;
    }
    image_.resolutionDpi = resolution * scaleX_;
    if (static_cast<std::uint32_t>(image_.width) > recognition_protocol::maxSide
        || (outputHeight_ > 0
            && (static_cast<std::uint32_t>(outputHeight_) > recognition_protocol::maxSide
                || std::uint64_t{static_cast<std::uint32_t>(image_.width)} * static_cast<std::uint32_t>(outputHeight_)
                    > recognition_protocol::maxPixels))) {
        dropTooLarge();
        return;
    }
    grey_.resize(width);
    firstTarget_.resize(width);
    firstWeight_.resize(width);
    for (int x = 0; x < width; ++x) {
        const double start = x * scaleX_;
        const int target = std::min(static_cast<int>(start), image_.width - 1);
        firstTarget_[x] = target;
        firstWeight_[x] = static_cast<float>(std::min(scaleX_, target + 1 - start));
    }
    row_.resize(image_.width);
    accumulated_.assign(image_.width, 0.0f);
}

void RecognitionImage::toGrey(const std::uint8_t* line)
{
    const int width = layout_.pixelsPerLine;
    const bool colour = layout_.format == PixelFormat::Rgb;
    if (layout_.depth == 1) {
        for (int x = 0; x < width; ++x)
            grey_[x] = (line[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    } else if (layout_.depth == 8) {
        if (!colour) {
            std::memcpy(grey_.data(), line, width);
        } else {
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = line + 3 * x;
                grey_[x] = static_cast<std::uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8);
            }
        }
    } else {
        const int channels = colour ? 3 : 1;
        for (int x = 0; x < width; ++x) {
            std::uint16_t sample[3] = {};
            std::memcpy(sample, line + 2 * channels * x, 2 * channels);
            grey_[x] = colour ? static_cast<std::uint8_t>((77 * (sample[0] >> 8) + 150 * (sample[1] >> 8)
                                                             + 29 * (sample[2] >> 8))
                                                            >> 8)
                              : static_cast<std::uint8_t>(sample[0] >> 8);
        }
    }
}

void RecognitionImage::addLine(const std::uint8_t* line)
{
    if (!valid_ || (outputHeight_ >= 0 && inputRows_ >= layout_.lines))
        return;
    toGrey(line);
    if (scaleX_ == 1.0 && scaleY_ == 1.0) {
        if (outputHeight_ < 0 && static_cast<std::uint32_t>(image_.height) >= recognition_protocol::maxSide) {
            dropTooLarge();
            return;
        }
        image_.pixels.insert(image_.pixels.end(), grey_.begin(), grey_.end());
        ++inputRows_;
        ++image_.height;
        return;
    }
    std::fill(row_.begin(), row_.end(), 0.0f);
    for (int x = 0; x < layout_.pixelsPerLine; ++x) {
        const int target = firstTarget_[x];
        const float value = grey_[x];
        row_[target] += firstWeight_[x] * value;
        const float rest = static_cast<float>(scaleX_) - firstWeight_[x];
        if (rest > 0 && target + 1 < image_.width)
            row_[target + 1] += rest * value;
    }
    // This line covers [start, end) of the output rows; it may finish one.
    const double start = inputRows_ * scaleY_;
    const double end = (inputRows_ + 1) * scaleY_;
    ++inputRows_;
    const double boundary = std::floor(start) + 1;
    const double first = std::min(end, boundary) - start;
    for (int x = 0; x < image_.width; ++x)
        accumulated_[x] += static_cast<float>(first) * row_[x];
    accumulatedWeight_ += first;
    if (end >= boundary - 1e-9) {
        emitRow(accumulatedWeight_);
        const double second = end - boundary;
        if (second > 1e-9) {
            for (int x = 0; x < image_.width; ++x)
                accumulated_[x] = static_cast<float>(second) * row_[x];
            accumulatedWeight_ = second;
        }
    }
}

void RecognitionImage::dropTooLarge()
{
    tooLarge_ = true;
    valid_ = false;
    image_ = {};
}

void RecognitionImage::emitRow(double weight)
{
    if (tooLarge_)
        return;
    if (outputHeight_ < 0
        && (static_cast<std::uint32_t>(image_.height) >= recognition_protocol::maxSide
            || image_.pixels.size() + image_.width > recognition_protocol::maxPixels)) {
        dropTooLarge();
        return;
    }
    if (outputHeight_ < 0 || image_.height < outputHeight_) {
        const double norm = weight > 0 ? 1.0 / weight : 0.0;
        for (int x = 0; x < image_.width; ++x)
            image_.pixels.push_back(toByte(accumulated_[x] * norm));
        ++image_.height;
    }
    std::fill(accumulated_.begin(), accumulated_.end(), 0.0f);
    accumulatedWeight_ = 0;
}

GreyImage RecognitionImage::finish()
{
    if (tooLarge_)
        return {};
    if (accumulatedWeight_ > 1e-6)
        emitRow(accumulatedWeight_);
    if (image_.height == 0) {
        image_.width = 0;
        image_.pixels.clear();
    }
    GreyImage done = std::move(image_);
    image_ = {};
    valid_ = false;
    return done;
}
