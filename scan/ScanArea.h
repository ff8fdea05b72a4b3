#pragma once
#include "scan/OptionModel.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

// A part of the scanner's bed, as fractions of its width and height, top-left
// origin: what a person drags on a preview.
struct BedArea {
    double left = 0;
    double top = 0;
    double right = 1;
    double bottom = 1;

    bool operator==(const BedArea&) const = default;
    bool isWholeBed() const { return left <= 0 && top <= 0 && right >= 1 && bottom >= 1; }
};

// The well-known option names of the scan area's edges, in millimetres or
// pixels: left, top, right, bottom.
inline constexpr std::array<const char*, 4> areaOptionNames{"tl-x", "tl-y", "br-x", "br-y"};

// The whole bed, in the unit of the area options.
struct BedSize {
    double width = 0;
    double height = 0;
};

struct OptionSetting {
    OptionDescriptor option;
    OptionValue value;
};

// The area the device's geometry options describe now; none when the device
// has no settable ranged geometry options.
std::optional<BedArea> currentBedArea(const OptionList& options);

// None when the device gives no ranges for its right and bottom edges.
std::optional<BedSize> bedSize(const OptionList& options);

// The option values that make the device scan this area (each value snapped
// to what its option allows), left and top first.
std::vector<OptionSetting> bedAreaSettings(const OptionList& options, const BedArea& area);

// Normalised: edges in order, inside the bed.
BedArea normalised(BedArea area);
