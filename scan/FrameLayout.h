#pragma once

// Frames are in points, origin at the bottom-left of the containing view,
// y upwards. The window toolkit's top-left coordinates are reached only
// through topLeftOrigin().
struct Frame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const Frame&) const = default;
};

struct FrameSize {
    double width = 0;
    double height = 0;

    bool operator==(const FrameSize&) const = default;
};

namespace Autoresizing {
enum : unsigned {
    NotSizable = 0,
    MinXMargin = 1,
    WidthSizable = 2,
    MaxXMargin = 4,
    MinYMargin = 8,
    HeightSizable = 16,
    MaxYMargin = 32,
};
}

namespace ScanWindowLayout {
inline constexpr FrameSize contentSize{960, 620};
inline constexpr double browserWidth = 240;
inline constexpr double bottomStrip = 48;
inline constexpr double insertButtonRightMargin = 16;
inline constexpr double insertButtonBottom = 10;

inline constexpr unsigned browserMask = Autoresizing::HeightSizable;
inline constexpr unsigned scannerMask = Autoresizing::WidthSizable | Autoresizing::HeightSizable;
inline constexpr unsigned insertButtonMask = Autoresizing::MinXMargin | Autoresizing::MaxYMargin;

Frame browserFrame(FrameSize content);
Frame scannerFrame(FrameSize content);
// The button at its fitted size, pinned to the bottom-right corner.
Frame insertButtonFrame(FrameSize content, FrameSize fitted);
// After a re-fit: same y and size, right edge back at the margin.
Frame repinnedInsertButton(double contentWidth, const Frame& fitted);
}

// How a view follows its container's change of size, for the given mask.
// Where several parts of an axis are flexible they share the change in
// proportion to their current sizes.
Frame autoresized(const Frame& frame, unsigned mask, FrameSize oldContainer, FrameSize newContainer);

// The same frame with its origin at the container's top-left, y downwards.
Frame topLeftOrigin(const Frame& frame, double containerHeight);
