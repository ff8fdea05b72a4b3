#include "sane/SaneOptions.h"

#include "sane/NetworkLink.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Device-supplied strings are not trusted to be terminated.
std::string boundedString(const char* text, std::size_t limit = maxOptionText)
{
    // A missing text becomes an empty string, since strnlen must not be given null.
    if (!text)
        return {};
    return std::string(text, strnlen(text, limit));
}

// A peer may send any number in an enumeration's place; read through the enum
// type, a number outside its enumerators is undefined behaviour.
template <typename Enum>
int rawNumber(const Enum& field)
{
    // The copy below takes exactly an int's worth of bytes, so an enum of another size has to fail
    // to compile.
    static_assert(sizeof(Enum) == sizeof(int));
    int number;
    std::memcpy(&number, &field, sizeof number);
    return number;
}

// SANE_TYPE_GROUP has no case of its own: it reaches Group through the default, like an unknown
// type.
OptionType typeOf(const SANE_Option_Descriptor& raw)
{
    switch (rawNumber(raw.type)) {
    case SANE_TYPE_BOOL:
        return OptionType::Bool;
    case SANE_TYPE_INT:
        return OptionType::Int;
    case SANE_TYPE_FIXED:
        return OptionType::Fixed;
    case SANE_TYPE_STRING:
        return OptionType::String;
    case SANE_TYPE_BUTTON:
        return OptionType::Button;
    default:
        // Unknown types become inert: a group is neither set nor read.
        return OptionType::Group;
    }
}

// An unknown unit ends as None, just like SANE_UNIT_NONE. It does not make the option inert,
// because reading and writing here never look at the unit.
OptionUnit unitOf(const SANE_Option_Descriptor& raw)
{
    switch (rawNumber(raw.unit)) {
    case SANE_UNIT_PIXEL:
        return OptionUnit::Pixel;
    case SANE_UNIT_BIT:
        return OptionUnit::Bit;
    case SANE_UNIT_MM:
        return OptionUnit::Millimetre;
    case SANE_UNIT_DPI:
        return OptionUnit::Dpi;
    case SANE_UNIT_PERCENT:
        return OptionUnit::Percent;
    case SANE_UNIT_MICROSECOND:
        return OptionUnit::Microsecond;
    default:
        return OptionUnit::None;
    }
}

bool isNumber(OptionType type)
{
    return type == OptionType::Int || type == OptionType::Fixed;
}

// The bytes a value occupies, when the descriptor's size is believable.
std::optional<std::size_t> valueBytes(const SANE_Option_Descriptor& raw)
{
    // Tested before the cast, which would turn a negative size into an enormous one.
    if (raw.size <= 0 || raw.size > maxOptionValueSize)
        return std::nullopt;
    return static_cast<std::size_t>(raw.size);
}

// Room for the whole value, and a zeroed word beyond it so that a string
// filling its room still ends.
std::vector<SANE_Word> valueBuffer(std::size_t bytes)
{
    // Rounds up to whole words and adds the spare one. With four-byte words, 5 bytes give 2 + 1 =
    // 3 words; even 0 bytes would give one, so buffer[0] exists for the callers that use it
    // directly.
    return std::vector<SANE_Word>((bytes + sizeof(SANE_Word) - 1) / sizeof(SANE_Word) + 1, 0);
}

// Fixed words carry 16 fractional bits: 98304 becomes 98304 / 65536 = 1.5. Other words are taken
// at face value.
double toNumber(OptionType type, SANE_Word word)
{
    return type == OptionType::Fixed ? SANE_UNFIX(word) : static_cast<double>(word);
}

// The inverse of toNumber: 1.5 as Fixed becomes 98304. Casting a double outside int's range is
// undefined, so large values are held at the limits first; 40000 as Fixed would need 2621440000
// and is sent as 2147483647.
std::optional<SANE_Word> toWord(OptionType type, double number)
{
    // NaN would pass through the clamp unchanged and make the cast undefined, so it has no word.
    if (std::isnan(number))
        return std::nullopt;
    const double scaled = std::round(type == OptionType::Fixed ? number * (1 << SANE_FIXED_SCALE_SHIFT) : number);
    return static_cast<SANE_Word>(std::clamp(scaled, double{INT_MIN}, double{INT_MAX}));
}

void describeConstraint(const SANE_Option_Descriptor& raw, OptionDescriptor& option)
{
    // A constraint that does not fit the type, or whose data cannot be
    // believed, is dropped: the device still checks every value it is sent.
    switch (rawNumber(raw.constraint_type)) {
    case SANE_CONSTRAINT_RANGE:
        if (isNumber(option.type) && raw.constraint.range) {
            const SANE_Range& range = *raw.constraint.range;
            const double a = toNumber(option.type, range.min);
            const double b = toNumber(option.type, range.max);
            option.constraint = ConstraintKind::Range;
            // Bounds given the wrong way round are swapped, so 200 and 0 become 0 to 200, and a
            // negative step becomes 0.
            option.range = {std::min(a, b), std::max(a, b), std::max(0.0, toNumber(option.type, range.quant))};
        }
        break;
    case SANE_CONSTRAINT_WORD_LIST:
        if (isNumber(option.type) && raw.constraint.word_list) {
            // Nothing tells how long the list really is; a count beyond the
            // bound is not followed at all.
            const SANE_Word count = raw.constraint.word_list[0];
            // The first word holds the count, so the entries run from 1 to count inclusive. A
            // count of 0 is accepted and gives a list without entries.
            if (count < 0 || count > maxOptionListEntries)
                break;
            option.constraint = ConstraintKind::WordList;
            for (SANE_Word i = 1; i <= count; ++i)
                option.wordList.push_back(toNumber(option.type, raw.constraint.word_list[i]));
        }
        break;
    case SANE_CONSTRAINT_STRING_LIST:
        if (option.type == OptionType::String && raw.constraint.string_list) {
            const SANE_String_Const* list = raw.constraint.string_list;
            int count = 0;
            // The bound is tested before the pointer is read, so the search never looks past entry
            // 4095. The longest list accepted therefore has 4095 entries and its null end.
            while (count < maxOptionListEntries && list[count])
                ++count;
            // No end within the bound: what follows cannot be told from the list.
            if (count == maxOptionListEntries)
                break;
            std::vector<std::string> entries;
            std::size_t text = 0;
            for (int i = 0; i < count; ++i) {
                entries.push_back(boundedString(list[i]));
                text += entries.back().size();
                // The entries are still in a local vector here, so leaving now keeps the option
                // without a constraint rather than with half a list. Sixteen entries of 4096 bytes
                // make exactly 65536 and pass; one more byte does not.
                if (text > maxOptionListText)
                    return;
            }
            option.constraint = ConstraintKind::StringList;
            option.stringList = std::move(entries);
        }
        break;
    default:
        break;
    }
}

}

// Works from the descriptor alone and never asks for the value. The type is settled before the
// value count and the constraint, which both depend on it.
OptionDescriptor describeOption(int index, const SANE_Option_Descriptor& raw)
{
    OptionDescriptor option;
    option.index = index;
    option.name = boundedString(raw.name);
    option.title = boundedString(raw.title);
    option.description = boundedString(raw.desc);
    option.type = typeOf(raw);
    option.unit = unitOf(raw);
    option.capabilities = static_cast<unsigned>(raw.cap);
    // A size that is not believable counts as 0, so a numeric or string option then has no
    // elements. The cast fits, as valueBytes allows at most 1 << 20.
    const int size = static_cast<int>(valueBytes(raw).value_or(0));
    switch (option.type) {
    case OptionType::Bool:
        option.valueCount = 1;
        break;
    case OptionType::Int:
    case OptionType::Fixed:
        // An Int option of 8 bytes holds two values; bytes short of a whole word are not counted.
        option.valueCount = size / static_cast<int>(sizeof(SANE_Word));
        break;
    case OptionType::String:
        option.valueCount = size;
        // For a string the count is its room in bytes, terminator included, and not its present
        // length.
        break;
    case OptionType::Button:
    case OptionType::Group:
        break;
    }
    describeConstraint(raw, option);
    return option;
}

OptionDescriptor readOption(SANE_Handle handle, int index)
{
    clearStackForNetworkReply();
    const SANE_Option_Descriptor* raw = sane_get_option_descriptor(handle, index);
    if (!raw) {
        OptionDescriptor option;
        option.index = index;
        return option;
    }
    OptionDescriptor option = describeOption(index, *raw);
    refreshValue(handle, option);
    return option;
}

void refreshValue(SANE_Handle handle, OptionDescriptor& option)
{
    option.value = std::monostate{};
    const OptionState state = option.state();
    if (!state.readable || !state.active)
        return;
    // The value is sized by the descriptor as it is now, which may differ
    // from the one the snapshot was taken from.
    clearStackForNetworkReply();
    const SANE_Option_Descriptor* raw = sane_get_option_descriptor(handle, option.index);
    if (!raw || typeOf(*raw) != option.type)
        return;
    const std::optional<std::size_t> bytes = valueBytes(*raw);
    if (!bytes)
        return;
    std::vector<SANE_Word> buffer = valueBuffer(*bytes);
    clearStackForNetworkReply();
    if (sane_control_option(handle, option.index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) !=
        SANE_STATUS_GOOD)
        return;
    switch (option.type) {
    case OptionType::Bool:
        option.value = buffer[0] != SANE_FALSE;
        break;
    case OptionType::Int:
    case OptionType::Fixed: {
        const std::size_t count = *bytes / sizeof(SANE_Word);
        if (count == 0)
            return;
        std::vector<double> numbers;
        numbers.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            numbers.push_back(toNumber(option.type, buffer[i]));
        option.value = std::move(numbers);
        break;
    }
    case OptionType::String:
        // The room includes the terminator the device may have left out.
        option.value = boundedString(reinterpret_cast<const char*>(buffer.data()), *bytes - 1);
        break;
    case OptionType::Button:
    case OptionType::Group:
        break;
    }
}

OptionList readOptions(SANE_Handle handle)
{
    OptionList options;
    // The count is read by its descriptor's size like any value: the device
    // fills as many bytes as that size says.
    clearStackForNetworkReply();
    const SANE_Option_Descriptor* first = sane_get_option_descriptor(handle, 0);
    const std::optional<std::size_t> bytes = first ? valueBytes(*first) : std::nullopt;
    if (!bytes)
        return options;
    std::vector<SANE_Word> count = valueBuffer(std::max(*bytes, sizeof(SANE_Word)));
    clearStackForNetworkReply();
    if (sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, count.data(), nullptr) != SANE_STATUS_GOOD)
        return options;
    const int total = std::clamp(count[0], 1, maxOptionListEntries);
    for (int index = 0; index < total; ++index)
        options.push_back(readOption(handle, index));
    return options;
}

OptionWrite writeOption(SANE_Handle handle, const OptionDescriptor& option, const OptionValue& value)
{
    OptionWrite result;
    result.status = SANE_STATUS_INVAL;
    clearStackForNetworkReply();
    const SANE_Option_Descriptor* raw = sane_get_option_descriptor(handle, option.index);
    // A value shaped for another type would be read as that type's bytes.
    if (!raw || typeOf(*raw) != option.type)
        return result;
    if (option.type == OptionType::Button) {
        clearStackForNetworkReply();
        result.status = sane_control_option(handle, option.index, SANE_ACTION_SET_VALUE, nullptr, &result.info);
        return result;
    }
    const std::optional<std::size_t> bytes = valueBytes(*raw);
    if (!bytes)
        return result;
    std::vector<SANE_Word> buffer = valueBuffer(*bytes);
    if (const bool* flag = std::get_if<bool>(&value); flag && option.type == OptionType::Bool) {
        buffer[0] = *flag ? SANE_TRUE : SANE_FALSE;
    } else if (const auto* numbers = std::get_if<std::vector<double>>(&value); numbers && isNumber(option.type)) {
        const std::size_t count = std::min(numbers->size(), *bytes / sizeof(SANE_Word));
        if (count == 0)
            return result;
        for (std::size_t i = 0; i < count; ++i) {
            const std::optional<SANE_Word> word = toWord(option.type, (*numbers)[i]);
            if (!word)
                return result;
            buffer[i] = *word;
        }
    } else if (const auto* text = std::get_if<std::string>(&value); text && option.type == OptionType::String) {
        if (text->size() + 1 > *bytes)
            return result;
        std::memcpy(buffer.data(), text->c_str(), text->size() + 1);
    } else {
        return result;
    }
    clearStackForNetworkReply();
    result.status = sane_control_option(handle, option.index, SANE_ACTION_SET_VALUE, buffer.data(), &result.info);
    return result;
}
