#include "scan/OptionModel.h"

#include "scan/DeviceWords.h"

#include <algorithm>
#include <array>
#include <cmath>

OptionState OptionDescriptor::state() const
{
    using namespace OptionCapability;
    OptionState state;
    state.active = !(capabilities & Inactive);
    // A group has nothing to set or read and a button nothing to read, so the type overrides the
    // capability bits.
    state.settable = (capabilities & SoftSelect) && type != OptionType::Group;
    state.readable = (capabilities & SoftDetect) && type != OptionType::Button && type != OptionType::Group;
    state.advanced = capabilities & Advanced;
    state.automatic = capabilities & Automatic;
    return state;
}

std::string unitSymbol(OptionUnit unit)
{
    switch (unit) {
    case OptionUnit::None:
        return {};
    case OptionUnit::Pixel:
        return "px";
    case OptionUnit::Bit:
        return "bit";
    case OptionUnit::Millimetre:
        return "mm";
    case OptionUnit::Dpi:
        return "dpi";
    case OptionUnit::Percent:
        return "%";
    case OptionUnit::Microsecond:
        return "\u00B5s";
    }
    return {};
}

// Gives the first match or null. The pointer goes into the caller's list and is good only until
// that list changes.
const OptionDescriptor* findOption(const OptionList& options, const std::string& name)
{
    const auto found = std::find_if(options.begin(), options.end(),
                                    [&](const OptionDescriptor& option) { return option.name == name; });
    return found == options.end() ? nullptr : &*found;
}

const std::vector<std::string>& simpleOptionNames()
{
    static const std::vector<std::string> names{"source", "mode", "resolution"};
    return names;
}

bool shownInSimpleMode(const OptionDescriptor& option)
{
    const auto& names = simpleOptionNames();
    return option.type != OptionType::Group && option.state().active &&
           std::find(names.begin(), names.end(), option.name) != names.end();
}

// Buttons are let in by type because state() never calls them readable. Inactive options stay in,
// unlike in simple mode.
bool shownInAdvancedMode(const OptionDescriptor& option)
{
    // Option 0 only tells how many options there are; it has no name.
    return option.index != 0 && (option.type == OptionType::Group || option.state().readable ||
                                 option.type == OptionType::Button);
}

OptionList filtered(const OptionList& options, bool (*keep)(const OptionDescriptor&))
{
    OptionList result;
    std::copy_if(options.begin(), options.end(), std::back_inserter(result), keep);
    return result;
}

double constrainedNumber(const OptionDescriptor& option, double wanted)
{
    switch (option.constraint) {
    case ConstraintKind::Range: {
        const OptionRange& range = option.range;
        // The ends are put in order first, as std::clamp is undefined when the low bound is above
        // the high one.
        double value = std::clamp(wanted, std::min(range.min, range.max), std::max(range.min, range.max));
        if (range.quant > 0) {
            // Steps count from min, not from zero. Rounding can pass max: in 0 to 10 by 4, a
            // wanted 10 rounds to 12 and is taken back to 8.
            value = range.min + std::round((value - range.min) / range.quant) * range.quant;
            if (value > range.max)
                value -= range.quant;
        }
        return value;
    }
    case ConstraintKind::WordList: {
        if (option.wordList.empty())
            return wanted;
        // On a tie the earlier entry wins: 150 wanted from 100 and 200 gives 100.
        return *std::min_element(option.wordList.begin(), option.wordList.end(), [&](double a, double b) {
            return std::abs(a - wanted) < std::abs(b - wanted);
        });
    }
    case ConstraintKind::None:
    case ConstraintKind::StringList:
        break;
    }
    return wanted;
}

std::vector<double> numberChoices(const OptionDescriptor& option)
{
    std::vector<double> choices;
    if (option.constraint == ConstraintKind::WordList) {
        choices = option.wordList;
    } else if (option.constraint == ConstraintKind::Range) {
        static constexpr std::array usual{75.0, 100.0, 150.0, 200.0, 300.0, 600.0, 1200.0, 2400.0, 4800.0};
        for (double value : usual) {
            // A range of 50 to 1200 by 50 drops 75, which would snap to 100, but keeps 100 and
            // 150.
            if (value >= option.range.min && value <= option.range.max &&
                constrainedNumber(option, value) == value)
                choices.push_back(value);
        }
    }
    // The current value is added under any constraint, even if it is not a usual one; of several
    // numbers only the first counts.
    if (const auto* numbers = std::get_if<std::vector<double>>(&option.value); numbers && !numbers->empty())
        choices.push_back(numbers->front());
    // unique() drops only equal neighbours, so the sort must come first.
    std::sort(choices.begin(), choices.end());
    choices.erase(std::unique(choices.begin(), choices.end()), choices.end());
    return choices;
}

bool isFeederSource(const std::string& source)
{
    const SourceKind kind = sourceKindOf(source);
    return kind == SourceKind::Feeder || kind == SourceKind::FeederBothSides;
}

namespace {

// The device's current source, as the device names it; null where it has none.
const std::string* chosenSource(const OptionList& options)
{
    if (const OptionDescriptor* source = findOption(options, "source"))
        return std::get_if<std::string>(&source->value);
    return nullptr;
}

}  // namespace

bool feederChosen(const OptionList& options)
{
    const std::string* source = chosenSource(options);
    return source && isFeederSource(*source);
}

bool bothSidesFeederChosen(const OptionList& options)
{
    const std::string* source = chosenSource(options);
    return source && sourceKindOf(*source) == SourceKind::FeederBothSides;
}
