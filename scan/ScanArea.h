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

// The area as the device holds it, in the unit of its edges.
struct AreaExtent {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    OptionUnit unit = OptionUnit::None;
};

std::optional<AreaExtent> areaExtent(const OptionList& options);

// Normalised: edges in order, inside the bed.
BedArea normalised(BedArea area);

// Paper a person can pick instead of dragging an area. Sizes are in
// millimetres, portrait, placed at the bed's top-left corner.
enum class PaperSize { WholeBed, A4, A5, A6, UsLetter, UsLegal, Custom };

// "Whole bed", "A4", …, "Custom": shown to people as they are.
std::string paperSizeName(PaperSize size);

// Whole bed first, then each named size that fits the device. Devices whose
// area is not settable in millimetres get only the whole bed, and devices
// without a settable area get nothing.
std::vector<PaperSize> paperSizesThatFit(const OptionList& options);

// Whether the device's area is now this size (within the device's step).
bool paperSizeMatches(const OptionList& options, PaperSize size);

// The offered size the area matches, a named one before the whole bed;
// Custom when it matches none.
PaperSize currentPaperSize(const OptionList& options);

// The option values that make the device scan this size: the feeder's page
// width and height first where the device has them, then the area's edges.
// Empty for Custom and for a size that does not fit.
std::vector<OptionSetting> paperSizeSettings(const OptionList& options, PaperSize size);
