#pragma once
#include <optional>
#include <string>
#include <variant>
#include <vector>

enum class OptionType { Bool, Int, Fixed, String, Button, Group };
enum class OptionUnit { None, Pixel, Bit, Millimetre, Dpi, Percent, Microsecond };
enum class ConstraintKind { None, Range, WordList, StringList };

// The scanner library's capability bits, under the program's own names.
namespace OptionCapability {
enum : unsigned {
    SoftSelect = 1,
    HardSelect = 2,
    SoftDetect = 4,
    Emulated = 8,
    Automatic = 16,
    Inactive = 32,
    Advanced = 64,
};
}

struct OptionRange {
    double min = 0;
    double max = 0;
    double quant = 0;  // 0: any value in the range
};

// Numbers hold Int and Fixed values alike (a Fixed is already converted);
// options of more than one number are vectors.
using OptionValue = std::variant<std::monostate, bool, std::vector<double>, std::string>;

struct OptionState {
    bool active = false;
    bool settable = false;
    bool readable = false;
    bool advanced = false;
    bool automatic = false;

    bool operator==(const OptionState&) const = default;
};

// A snapshot of one option as the device described it when last read.
struct OptionDescriptor {
    int index = 0;
    std::string name;
    std::string title;
    std::string description;
    OptionType type = OptionType::Group;
    OptionUnit unit = OptionUnit::None;
    int valueCount = 0;  // numbers in the value; characters of room for strings
    unsigned capabilities = 0;
    ConstraintKind constraint = ConstraintKind::None;
    OptionRange range;
    std::vector<double> wordList;
    std::vector<std::string> stringList;
    OptionValue value;

    OptionState state() const;
};

std::string unitSymbol(OptionUnit unit);

using OptionList = std::vector<OptionDescriptor>;

const OptionDescriptor* findOption(const OptionList& options, const std::string& name);

// The well-known options a simple view offers, in the order it shows them.
const std::vector<std::string>& simpleOptionNames();

// Two views of the same list: simple mode shows only the well-known options,
// advanced mode every option except the device's internal ones.
bool shownInSimpleMode(const OptionDescriptor& option);
bool shownInAdvancedMode(const OptionDescriptor& option);
OptionList filtered(const OptionList& options, bool (*keep)(const OptionDescriptor&));

// The nearest value the constraint allows; values outside a range are clamped
// and snapped to its step.
double constrainedNumber(const OptionDescriptor& option, double wanted);

// Values a choice control offers for a numeric option. For a range this is a
// short list of usual values inside it, plus the current value.
std::vector<double> numberChoices(const OptionDescriptor& option);

// Whether a device-supplied source name means a document feeder.
bool isFeederSource(const std::string& source);
// Whether the device's current source is a feeder.
bool feederChosen(const OptionList& options);
// Whether it is a feeder that reads both sides of each sheet itself.
bool bothSidesFeederChosen(const OptionList& options);
