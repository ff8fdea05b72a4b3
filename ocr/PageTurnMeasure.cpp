#include "ocr/PageTurnMeasure.h"

#include "pages/text/RecognitionProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double workDpi = 150;
constexpr float sweepRangeDegrees = 12;
// Leptonica's own rule for a skew worth correcting is a confidence of 3.
constexpr double minSkewConfidence = 3;
// Below this the page is as level as a scan can tell; turning it would only
// soften it.
constexpr double minSkewDegrees = 0.1;
constexpr double minUpDownConfidence = 8;
// Text has ink on a few per cent of the page; an empty page has almost none,
// and a photograph thresholds to large dark areas.
constexpr double minInkShare = 0.002;
constexpr double maxInkShare = 0.3;

PixPointer reduced(Pix* grey, int resolutionDpi)
{
    if (resolutionDpi <= workDpi * 1.3)
        return PixPointer(pixClone(grey));
    const auto scale = static_cast<float>(workDpi / resolutionDpi);
    // Area mapping is only Leptonica's way for the larger reductions.
    return PixPointer(scale < 0.7f ? pixScaleAreaMap(grey, scale, scale) : pixScaleGrayLI(grey, scale, scale));
}

// The most frequent of the lighter greys: the paper under the text.
int paperGrey(Pix* grey)
{
    std::uint32_t counts[256] = {};
    const int width = pixGetWidth(grey);
    const int height = pixGetHeight(grey);
    const int wordsPerLine = pixGetWpl(grey);
    const l_uint32* data = pixGetData(grey);
    for (int y = 0; y < height; y += 2) {
        const l_uint32* line = data + static_cast<std::size_t>(y) * wordsPerLine;
        for (int x = 0; x < width; x += 2)
            ++counts[GET_DATA_BYTE(line, x)];
    }
    int paper = 255;
    std::uint32_t best = 0;
    for (int level = 96; level < 256; ++level)
        if (counts[level] > best) {
            best = counts[level];
            paper = level;
        }
    return paper;
}

struct Skew {
    double degrees = 0;
    double confidence = 0;
};

Skew findSkew(Pix* binary)
{
    l_float32 angle = 0, confidence = 0;
    if (pixFindSkewSweepAndSearch(binary, &angle, &confidence, 2, 1, sweepRangeDegrees, 0.5f, 0.01f) != 0)
        return {};
    return {angle, confidence};
}

}  // namespace

TurnMeasure measureTurn(Pix* grey, int resolutionDpi)
{
    TurnMeasure measure;
    PixPointer small = reduced(grey, resolutionDpi);
    if (!small)
        return measure;
    const int paper = paperGrey(small.get());
    measure.turn.paper = {static_cast<std::uint8_t>(paper), static_cast<std::uint8_t>(paper),
                          static_cast<std::uint8_t>(paper)};
    PixPointer dark(pixThresholdToBinary(small.get(), std::max(1, paper * 3 / 5)));
    // A feeder's dark backing around a smaller sheet is no ink of the page.
    PixPointer binary(dark ? pixRemoveBorderConnComps(dark.get(), 8) : nullptr);
    if (!binary)
        return measure;
    l_int32 ink = 0;
    pixCountPixels(binary.get(), &ink, nullptr);
    measure.inkShare =
        static_cast<double>(ink) / (static_cast<double>(pixGetWidth(binary.get())) * pixGetHeight(binary.get()));
    if (measure.inkShare < minInkShare || measure.inkShare > maxInkShare)
        return measure;

    // Lines run across the page as it lies, or down it when it lies on its side.
    PixPointer sideways(pixRotateOrth(binary.get(), 1));
    const Skew across = findSkew(binary.get());
    const Skew down = sideways ? findSkew(sideways.get()) : Skew{};
    const bool onSide = down.confidence > across.confidence;
    const Skew skew = onSide ? down : across;
    measure.skewConfidence = skew.confidence;
    if (skew.confidence < minSkewConfidence
        || std::abs(skew.degrees) * 1000 > recognition_protocol::maxSkewMillidegrees)
        return measure;

    Pix* frame = onSide ? sideways.get() : binary.get();
    PixPointer level(std::abs(skew.degrees) >= minSkewDegrees
                         ? pixRotate(frame, static_cast<float>(skew.degrees * M_PI / 180), L_ROTATE_SHEAR,
                                     L_BRING_IN_WHITE, 0, 0)
                         : pixClone(frame));
    l_float32 upright = 0;
    if (level && pixUpDownDetect(level.get(), &upright, 0, 0, 0) == 0)
        measure.upDownConfidence = upright;
    const bool sure = std::abs(measure.upDownConfidence) >= minUpDownConfidence;
    // A page on its side whose top is not known stays as it is: its lines'
    // angle means nothing in the frame it was scanned in.
    if (onSide && !sure)
        return measure;
    measure.turn.quarterTurns = (onSide ? 1 : 0) + (sure && measure.upDownConfidence < 0 ? 2 : 0);
    if (std::abs(skew.degrees) >= minSkewDegrees)
        measure.turn.skewDegrees = skew.degrees;
    return measure;
}

PixPointer turnUpright(Pix* grey, const PageTurn& turn)
{
    PixPointer upright(turn.quarterTurns % 4 != 0 ? pixRotateOrth(grey, turn.quarterTurns % 4) : pixClone(grey));
    if (!upright || turn.skewDegrees == 0)
        return upright;
    // Only the engine reads this copy. Shearing moves whole pixels: a few
    // milliseconds on A4 at 300 dpi, where interpolating took fifty, a
    // quarter of all the clean-up's time, for the same words read.
    return PixPointer(pixRotateShear(upright.get(), pixGetWidth(upright.get()) / 2, pixGetHeight(upright.get()) / 2,
                                     static_cast<float>(turn.skewDegrees * M_PI / 180), L_BRING_IN_WHITE));
}
