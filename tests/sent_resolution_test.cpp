// A page's resolution is what its frame shows where the device's word and
// its frame clearly disagree: the devices that send 300 dpi when asked for
// 600, or report 100 while scanning at 300.
#include "scan/SentResolution.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

OptionDescriptor number(const std::string& name, OptionUnit unit, double value, double max)
{
    OptionDescriptor option;
    option.name = name;
    option.type = OptionType::Fixed;
    option.unit = unit;
    option.capabilities = OptionCapability::SoftSelect | OptionCapability::SoftDetect;
    option.valueCount = 1;
    option.constraint = ConstraintKind::Range;
    option.range = {0, max, 0};
    option.value = std::vector<double>{value};
    return option;
}

// A bed of 216 × 297 mm, the area from left to right, the whole height.
OptionList device(double dpi, double left, double right, OptionUnit unit = OptionUnit::Millimetre,
                  const char* resolutionName = "resolution")
{
    return {number(resolutionName, OptionUnit::Dpi, dpi, 1200), number("tl-x", unit, left, 216),
            number("tl-y", unit, 0, 297), number("br-x", unit, right, 216), number("br-y", unit, 297, 297)};
}

int pixels(double millimetres, double dpi)
{
    return static_cast<int>(std::floor(millimetres / 25.4 * dpi));
}

}

TEST(SentResolution, TheFrameWinsWhereItClearlyDisagrees)
{
    struct Case {
        const char* what;
        OptionList options;
        int pixelsPerLine;
        double expected;
    };
    const std::vector<Case> cases{
        {"as asked", device(300, 0, 210), pixels(210, 300), 300},
        {"lines aligned to 16 pixels", device(600, 0, 210), pixels(210, 600) / 16 * 16, 600},
        {"300 sent when 600 asked", device(600, 0, 210), pixels(210, 300), 300},
        {"reported 100, scanned at 300", device(100, 0, 210), pixels(210, 300), 300},
        {"x-resolution alone, wrong", device(150, 3, 213, OptionUnit::Millimetre, "x-resolution"), pixels(210, 75),
         75},
        {"no resolution told", device(0, 0, 210), pixels(210, 200), 200},
        // The area ignored: the whole bed at the resolution the device told.
        {"the whole bed sent", device(300, 50, 100), pixels(216, 300), 300},
        // Nothing to measure by: the device's word stands.
        {"area in pixels", device(300, 0, 2480, OptionUnit::Pixel), 1240, 300},
        {"a line too short", device(600, 0, 1), 10, 600},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sentResolution(c.options, c.pixelsPerLine), c.expected) << c.what;
}

TEST(SentResolution, WithoutAnAreaTheDevicesWordStands)
{
    const OptionList options{number("resolution", OptionUnit::Dpi, 600, 1200)};
    EXPECT_EQ(sentResolution(options, pixels(210, 300)), 600);
    EXPECT_EQ(sentResolution({}, 1000), 0);
}
