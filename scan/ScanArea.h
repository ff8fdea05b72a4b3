#pragma once
#include "scan/OptionModel.h"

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

struct OptionSetting {
    OptionDescriptor option;
    OptionValue value;
};

// The area the device's geometry options describe now; none when the device
// has no settable ranged geometry options.
std::optional<BedArea> currentBedArea(const OptionList& options);

// The option values that make the device scan this area (each value snapped
// to what its option allows), left and top first.
std::vector<OptionSetting> bedAreaSettings(const OptionList& options, const BedArea& area);

// Normalised: edges in order, inside the bed.
BedArea normalised(BedArea area);
