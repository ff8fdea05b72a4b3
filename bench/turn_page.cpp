// The parts of a page's clean-up that come beside its recognition, each
// timed alone on one page: the blank check the window makes on its small
// copy of the page, and the helper's turning of the engine's copy upright and
// level. How the sheet lay is measured, and timed, by the helper itself
// (korvi-scan-bench-ocr --measure). One JSON line; each time is the best of
// several runs, as the parts are a few milliseconds.
//   korvi-scan-bench-turn <page image> <dpi> <quarter turns> <skew degrees>
#include "ocr/PageTurnMeasure.h"
#include "pages/PageInk.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 9;

template <class Work>
double bestSeconds(Work work)
{
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const auto started = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    return best;
}

// The window's copy: every n-th pixel of every n-th line, n the smallest
// step that fits 1000 × 1400 (sane/DisplayImage), in colour where the page is.
std::vector<std::uint8_t> windowCopy(Pix* page, int& width, int& height, int& channels, double& step)
{
    const int w = pixGetWidth(page);
    const int h = pixGetHeight(page);
    const int n = std::max((w + 999) / 1000, (h + 1399) / 1400);
    step = n;
    width = w / n;
    height = h / n;
    channels = pixGetDepth(page) == 32 ? 3 : 1;
    std::vector<std::uint8_t> copy(static_cast<std::size_t>(width) * height * channels);
    std::uint8_t* out = copy.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            l_uint32 value = 0;
            pixGetPixel(page, x * n, y * n, &value);
            if (channels == 1) {
                *out++ = static_cast<std::uint8_t>(value);
                continue;
            }
            l_int32 r = 0, g = 0, b = 0;
            extractRGBValues(value, &r, &g, &b);
            *out++ = static_cast<std::uint8_t>(r);
            *out++ = static_cast<std::uint8_t>(g);
            *out++ = static_cast<std::uint8_t>(b);
        }
    return copy;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <page image> <dpi> <quarter turns> <skew degrees>\n", argv[0]);
        return 2;
    }
    PixPointer read(pixRead(argv[1]));
    PixPointer grey(read ? pixConvertTo8(read.get(), 0) : nullptr);
    if (!grey) {
        std::fprintf(stderr, "%s: not an image\n", argv[1]);
        return 1;
    }
    const double dpi = std::atof(argv[2]);
    PageTurn turn;
    turn.quarterTurns = std::atoi(argv[3]);
    turn.skewDegrees = std::atof(argv[4]);

    bool turned = true;
    const double turnSeconds = bestSeconds([&] { turned = turned && turnUpright(grey.get(), turn) != nullptr; });

    PixPointer page(pixGetDepth(read.get()) == 32 ? pixClone(read.get()) : pixClone(grey.get()));
    int width = 0, height = 0, channels = 1;
    double step = 1;
    const std::vector<std::uint8_t> copy = windowCopy(page.get(), width, height, channels, step);
    PageInk ink;
    const double blankSeconds = bestSeconds(
        [&] { ink = measurePageInk({copy.data(), width, height, width * channels, channels, dpi / step}); });

    std::printf("{\"ok\": %s, \"turn_seconds\": %.4f, \"blank_seconds\": %.4f, \"blank\": %s}\n",
                turned ? "true" : "false", turnSeconds, blankSeconds, ink.blank ? "true" : "false");
    return turned ? 0 : 1;
}
