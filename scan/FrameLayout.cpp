/*
 * Computes the window's frames and how they follow a change of container size. Each axis is
 * resized on its own by one shared routine, with y upwards until a frame is converted to a
 * top-left origin.
 */
#include "scan/FrameLayout.h"

namespace ScanWindowLayout {

Frame browserFrame(FrameSize content)
{
    return {0, bottomStrip, browserWidth, content.height - bottomStrip};
}

Frame scannerFrame(FrameSize content)
{
    return {browserWidth, bottomStrip, content.width - browserWidth, content.height - bottomStrip};
}

Frame insertButtonFrame(FrameSize content, FrameSize fitted)
{
    return {content.width - fitted.width - insertButtonRightMargin, insertButtonBottom, fitted.width,
            fitted.height};
}

Frame repinnedInsertButton(double contentWidth, const Frame& fitted)
{
    // With a content width of 960 and a button 100 wide, x becomes 960 - 100 - 16 = 844.
    return {contentWidth - fitted.width - insertButtonRightMargin, fitted.y, fitted.width, fitted.height};
}

}

namespace {

struct Span {
    double position;
    double length;
};

// One axis: the margin before, the length and the margin after, each possibly flexible.
Span resizedAxis(double position, double length, double oldExtent, double newExtent, bool minFlexible,
                 bool lengthFlexible, bool maxFlexible)
{
    const double delta = newExtent - oldExtent;
    // With nothing flexible the total weight would stay 0 even after the fallback below, and the
    // division would fail.
    if (delta == 0 || (!minFlexible && !lengthFlexible && !maxFlexible))
        return {position, length};

    const double before = position;
    const double after = oldExtent - position - length;
    double weightBefore = minFlexible ? before : 0;
    double weightLength = lengthFlexible ? length : 0;
    double weightAfter = maxFlexible ? after : 0;
    double total = weightBefore + weightLength + weightAfter;
    // Flexible parts that are all of zero size give no proportions, so they share the change
    // equally.
    if (total <= 0) {
        weightBefore = minFlexible ? 1 : 0;
        weightLength = lengthFlexible ? 1 : 0;
        weightAfter = maxFlexible ? 1 : 0;
        total = weightBefore + weightLength + weightAfter;
    }
    // Position 100 and length 300 in 500, growing to 600 with the leading margin and length
    // flexible: weights 100 and 300 give position 125 and length 375, and the trailing margin
    // stays 100.
    return {position + delta * weightBefore / total, length + delta * weightLength / total};
}

}

Frame autoresized(const Frame& frame, unsigned mask, FrameSize oldContainer, FrameSize newContainer)
{
    using namespace Autoresizing;
    const Span horizontal = resizedAxis(frame.x, frame.width, oldContainer.width, newContainer.width,
                                        mask & MinXMargin, mask & WidthSizable, mask & MaxXMargin);
    const Span vertical = resizedAxis(frame.y, frame.height, oldContainer.height, newContainer.height,
                                      mask & MinYMargin, mask & HeightSizable, mask & MaxYMargin);
    return {horizontal.position, vertical.position, horizontal.length, vertical.length};
}

Frame topLeftOrigin(const Frame& frame, double containerHeight)
{
    // In a container 620 high, y 48 and height 572 give 0. Applying it twice restores the frame.
    return {frame.x, containerHeight - frame.y - frame.height, frame.width, frame.height};
}
