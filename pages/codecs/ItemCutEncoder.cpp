#include "pages/codecs/ItemCutEncoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

namespace {

class ItemCutEncoder final : public ImageEncoder {
public:
    ItemCutEncoder(const ImageLayout& scan, const ItemCutPixels& cut, std::unique_ptr<ImageEncoder> inner)
        : scan_(scan), cut_(cut), inner_(std::move(inner)), out_(cutLayout(scan, cut).packedBytesPerLine())
    {
        error_ = inner_->errorNumber();
    }

    static ImageLayout cutLayout(const ImageLayout& scan, const ItemCutPixels& cut)
    {
        ImageLayout layout = scan;
        layout.pixelsPerLine = cut.width;
        layout.lines = cut.height;
        layout.bytesPerLine = static_cast<int>(layout.packedBytesPerLine());
        return layout;
    }

    bool writeLine(const std::uint8_t* line) override
    {
        if (error_ != 0)
            return false;
        if (scan_.lines > 0 && lines_ >= scan_.lines) {
            error_ = EOVERFLOW;
            return false;
        }
        rows_.emplace_back(line, line + scan_.packedBytesPerLine());
        ++lines_;
        const int known = scan_.lines > 0 ? scan_.lines : -1;
        while (next_ < cut_.height && std::min(lastRow(next_), known > 0 ? known - 1 : lastRow(next_)) < lines_) {
            if (!emit(next_++, lines_))
                return false;
        }
        // Lines above what the next line of the cut needs are done with.
        const int keepFrom = std::max(0, std::min(firstRow(next_), lines_ - 1));
        while (first_ < keepFrom) {
            rows_.pop_front();
            ++first_;
        }
        return true;
    }

    bool finish() override
    {
        if (error_ != 0)
            return false;
        if (lines_ == 0 || (scan_.lines > 0 && lines_ < scan_.lines)) {
            error_ = EIO;  // the scan was cut short
            return false;
        }
        while (next_ < cut_.height)
            if (!emit(next_++, lines_))
                return false;
        if (!inner_->finish()) {
            error_ = inner_->errorNumber() ? inner_->errorNumber() : EIO;
            return false;
        }
        return true;
    }

private:
    // The scan lines the cut's line v samples, as sample positions (a
    // pixel's centre at its index).
    double rowAt(int v, double u) const
    {
        const double across = v + 0.5 - cut_.height / 2.0;
        return cut_.centreY + cut_.sine * u + cut_.cosine * across - 0.5;
    }
    int firstRow(int v) const
    {
        const double half = cut_.width / 2.0;
        return static_cast<int>(std::floor(std::min(rowAt(v, -half), rowAt(v, half))));
    }
    int lastRow(int v) const
    {
        const double half = cut_.width / 2.0;
        return static_cast<int>(std::floor(std::max(rowAt(v, -half), rowAt(v, half)))) + 1;
    }

    // Line v of the cut, from the scan lines held, of `available` in all.
    bool emit(int v, int available)
    {
        const int lowest = first_, highest = std::min(available, first_ + static_cast<int>(rows_.size())) - 1;
        const auto row = [&](int y) { return rows_[static_cast<std::size_t>(std::clamp(y, lowest, highest) - first_)].data(); };
        const int columns = scan_.pixelsPerLine, channels = scan_.channels();
        const double across = v + 0.5 - cut_.height / 2.0;
        std::fill(out_.begin(), out_.end(), 0);
        for (int x = 0; x < cut_.width; ++x) {
            const double u = x + 0.5 - cut_.width / 2.0;
            const double sx = cut_.centreX + cut_.cosine * u - cut_.sine * across - 0.5;
            const double sy = cut_.centreY + cut_.sine * u + cut_.cosine * across - 0.5;
            if (scan_.depth == 1) {
                const int px = std::clamp(static_cast<int>(std::lround(sx)), 0, columns - 1);
                const std::uint8_t* source = row(static_cast<int>(std::lround(sy)));
                if (source[px / 8] & (0x80 >> (px % 8)))
                    out_[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                continue;
            }
            const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
            const double fx = sx - x0, fy = sy - y0;
            const int xa = std::clamp(x0, 0, columns - 1), xb = std::clamp(x0 + 1, 0, columns - 1);
            const std::uint8_t* top = row(y0);
            const std::uint8_t* bottom = row(y0 + 1);
            for (int c = 0; c < channels; ++c) {
                const auto at = [&](const std::uint8_t* r, int px) -> double {
                    const std::size_t i = static_cast<std::size_t>(px) * channels + c;
                    if (scan_.depth == 16) {
                        std::uint16_t sample;
                        std::memcpy(&sample, r + 2 * i, 2);
                        return sample;
                    }
                    return r[i];
                };
                const double value = (at(top, xa) * (1 - fx) + at(top, xb) * fx) * (1 - fy) +
                                     (at(bottom, xa) * (1 - fx) + at(bottom, xb) * fx) * fy;
                const std::size_t i = static_cast<std::size_t>(x) * channels + c;
                if (scan_.depth == 16) {
                    const auto sample = static_cast<std::uint16_t>(std::lround(value));
                    std::memcpy(&out_[2 * i], &sample, 2);
                } else {
                    out_[i] = static_cast<std::uint8_t>(std::lround(value));
                }
            }
        }
        if (!inner_->writeLine(out_.data())) {
            error_ = inner_->errorNumber() ? inner_->errorNumber() : EIO;
            return false;
        }
        return true;
    }

    ImageLayout scan_;
    ItemCutPixels cut_;
    std::unique_ptr<ImageEncoder> inner_;
    std::vector<std::uint8_t> out_;
    std::deque<std::vector<std::uint8_t>> rows_;
    int first_ = 0;  // the scan line rows_ begins with
    int next_ = 0;   // the cut's next line
};

}

std::unique_ptr<ImageEncoder> makeItemCutEncoder(
    const ImageLayout& scan, const ItemCut& cut,
    const std::function<std::unique_ptr<ImageEncoder>(const ImageLayout& cutLayout)>& make)
{
    const ItemCutPixels pixels = itemCutPixels(cut, scan.pixelsPerLine);
    return std::make_unique<ItemCutEncoder>(scan, pixels, make(ItemCutEncoder::cutLayout(scan, pixels)));
}
