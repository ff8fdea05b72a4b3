#include "scan/ScanArea.h"

#include <algorithm>
#include <array>

namespace {

bool usable(const OptionDescriptor* option)
{
    return option && option->constraint == ConstraintKind::Range && option->range.max > option->range.min &&
           option->state().active && option->state().settable &&
           std::holds_alternative<std::vector<double>>(option->value) &&
           !std::get<std::vector<double>>(option->value).empty();
}

double fraction(const OptionDescriptor& option)
{
    const double value = std::get<std::vector<double>>(option.value).front();
    return std::clamp((value - option.range.min) / (option.range.max - option.range.min), 0.0, 1.0);
}

}

BedArea normalised(BedArea area)
{
    const auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return {clamp01(std::min(area.left, area.right)), clamp01(std::min(area.top, area.bottom)),
            clamp01(std::max(area.left, area.right)), clamp01(std::max(area.top, area.bottom))};
}

std::optional<BedArea> currentBedArea(const OptionList& options)
{
    std::array<const OptionDescriptor*, 4> found{};
    for (std::size_t i = 0; i < areaOptionNames.size(); ++i) {
        found[i] = findOption(options, areaOptionNames[i]);
        if (!usable(found[i]))
            return std::nullopt;
    }
    return BedArea{fraction(*found[0]), fraction(*found[1]), fraction(*found[2]), fraction(*found[3])};
}

std::vector<OptionSetting> bedAreaSettings(const OptionList& options, const BedArea& wanted)
{
    const BedArea area = normalised(wanted);
    const std::array<double, 4> fractions{area.left, area.top, area.right, area.bottom};
    std::vector<OptionSetting> settings;
    for (std::size_t i = 0; i < areaOptionNames.size(); ++i) {
        const OptionDescriptor* option = findOption(options, areaOptionNames[i]);
        if (!usable(option))
            return {};
        const double value =
            constrainedNumber(*option, option->range.min + fractions[i] * (option->range.max - option->range.min));
        settings.push_back({*option, std::vector<double>{value}});
    }
    return settings;
}

std::optional<BedSize> bedSize(const OptionList& options)
{
    const OptionDescriptor* right = findOption(options, areaOptionNames[2]);
    const OptionDescriptor* bottom = findOption(options, areaOptionNames[3]);
    if (!right || !bottom || right->constraint != ConstraintKind::Range || bottom->constraint != ConstraintKind::Range)
        return std::nullopt;
    return BedSize{right->range.max - right->range.min, bottom->range.max - bottom->range.min};
}
