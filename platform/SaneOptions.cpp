/*
 * Translates between SANE's option descriptors and word buffers and the program's own option
 * types. readOptions asks the device how many options there are, readOption describes each one,
 * and refreshValue fetches its current value into the snapshot. writeOption goes the other way: it
 * encodes a value, sends it and returns the status and info word, leaving the snapshot it was
 * given unchanged. Option counts and constraint lists are capped at maxOptionListEntries.
 */
#include "platform/SaneOptions.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Device-supplied strings are not trusted to be terminated.
std::string boundedString(const char* text, std::size_t limit = maxOptionText)
{
    if (!text)
        return {};
    return std::string(text, strnlen(text, limit));
}

OptionType typeOf(SANE_Value_Type type)
{
    switch (type) {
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
    case SANE_TYPE_GROUP:
        break;
    }
    // Groups end up here, and so does a type number the switch does not know; refreshValue reads
    // no value for them.
    return OptionType::Group;
}

OptionUnit unitOf(SANE_Unit unit)
{
    switch (unit) {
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
    case SANE_UNIT_NONE:
        break;
    }
    return OptionUnit::None;
}

double toNumber(OptionType type, SANE_Word word)
{
    // SANE_Fixed keeps 16 fraction bits, so the word 98304 becomes 98304 / 65536 = 1.5.
    return type == OptionType::Fixed ? SANE_UNFIX(word) : static_cast<double>(word);
}

SANE_Word toWord(OptionType type, double number)
{
    // Types other than Fixed lose their fraction by truncation: 299.9 is sent as 299.
    return type == OptionType::Fixed ? SANE_FIX(number) : static_cast<SANE_Word>(number);
}


}

OptionDescriptor describeOption(int index, const SANE_Option_Descriptor& descriptor)
{
    OptionDescriptor option;
    option.index = index;
    const SANE_Option_Descriptor* raw = &descriptor;
    option.name = boundedString(raw->name);
    option.title = boundedString(raw->title);
    option.description = boundedString(raw->desc);
    option.type = typeOf(raw->type);
    option.unit = unitOf(raw->unit);
    option.capabilities = static_cast<unsigned>(raw->cap);
    const int size = std::max(0, static_cast<int>(raw->size));
    // The descriptor gives its size in bytes. A String keeps that as its count, while Int and
    // Fixed divide it by the word size: 16 bytes make 4 values. Bool counts as one value whatever
    // its size, and buttons and groups have none.
    option.valueCount = option.type == OptionType::String ? size
                        : (option.type == OptionType::Int || option.type == OptionType::Fixed)
                            ? size / static_cast<int>(sizeof(SANE_Word))
                            : (option.type == OptionType::Bool ? 1 : 0);

    switch (raw->constraint_type) {
    case SANE_CONSTRAINT_RANGE:
        // With a null pointer the option keeps its default constraint kind, as if the device had
        // named none.
        if (raw->constraint.range) {
            option.constraint = ConstraintKind::Range;
            option.range = {toNumber(option.type, raw->constraint.range->min),
                            toNumber(option.type, raw->constraint.range->max),
                            toNumber(option.type, raw->constraint.range->quant)};
        }
        break;
    case SANE_CONSTRAINT_WORD_LIST:
        if (raw->constraint.word_list) {
            option.constraint = ConstraintKind::WordList;
            // Entry 0 holds the number of entries after it, so {3, 75, 150, 300} gives 75, 150 and
            // 300, and the loop starts at 1.
            const int count = std::clamp(static_cast<int>(raw->constraint.word_list[0]), 0, maxOptionListEntries);
            for (int i = 1; i <= count; ++i)
                option.wordList.push_back(toNumber(option.type, raw->constraint.word_list[i]));
        }
        break;
    case SANE_CONSTRAINT_STRING_LIST:
        if (raw->constraint.string_list) {
            option.constraint = ConstraintKind::StringList;
            // A null pointer ends this list; the cap stops the loop if none turns up.
            for (int i = 0; i < maxOptionListEntries && raw->constraint.string_list[i]; ++i)
                option.stringList.push_back(boundedString(raw->constraint.string_list[i]));
        }
        break;
    case SANE_CONSTRAINT_NONE:
        break;
    }
    return option;
}

OptionDescriptor readOption(SANE_Handle handle, int index)
{
    const SANE_Option_Descriptor* raw = sane_get_option_descriptor(handle, index);
    if (!raw) {
        // An option without a descriptor still gets an entry, so positions in the list from
        // readOptions stay equal to SANE option numbers.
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
    // Cleared first, so that each early return below leaves an empty value and not a stale one.
    option.value = std::monostate{};
    const OptionState state = option.state();
    if (!state.readable || !state.active)
        return;
    const SANE_Option_Descriptor* raw = sane_get_option_descriptor(handle, option.index);
    if (!raw || raw->size <= 0)
        return;
    // One word more than asked for, zeroed: a string that fills its room stays terminated.
    std::vector<SANE_Word> buffer(static_cast<std::size_t>(raw->size) / sizeof(SANE_Word) + 2, 0);
    if (sane_control_option(handle, option.index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) !=
        SANE_STATUS_GOOD)
        return;
    switch (option.type) {
    case OptionType::Bool:
        option.value = buffer[0] != SANE_FALSE;
        break;
    case OptionType::Int:
    case OptionType::Fixed: {
        std::vector<double> numbers;
        // One number is read even when valueCount is 0; the buffer has at least two words.
        for (int i = 0; i < std::max(1, option.valueCount); ++i)
            numbers.push_back(toNumber(option.type, buffer[static_cast<std::size_t>(i)]));
        option.value = numbers;
        break;
    }
    case OptionType::String:
        option.value = boundedString(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(raw->size));
        break;
    case OptionType::Button:
    case OptionType::Group:
        break;
    }
}

OptionList readOptions(SANE_Handle handle)
{
    OptionList options;
    SANE_Int count = 0;
    // By the SANE standard, option 0 holds the number of options, itself included. If it cannot be
    // read, the list stays empty.
    if (sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return options;
    count = std::clamp(count, 1, maxOptionListEntries);
    for (int index = 0; index < count; ++index)
        options.push_back(readOption(handle, index));
    return options;
}

OptionWrite writeOption(SANE_Handle handle, const OptionDescriptor& option, const OptionValue& value)
{
    OptionWrite result;
    const SANE_Option_Descriptor* raw = sane_get_option_descriptor(handle, option.index);
    if (!raw) {
        result.status = SANE_STATUS_INVAL;
        return result;
    }
    if (option.type == OptionType::Button) {
        // A button has no value: setting it triggers the action, and the value argument is
        // ignored.
        result.status = sane_control_option(handle, option.index, SANE_ACTION_SET_VALUE, nullptr, &result.info);
        return result;
    }
    // The division rounds down, so one extra word covers a remainder and the other is spare: a
    // size of 10 gives 10 / 4 + 2 = 4 words, or 16 bytes.
    std::vector<SANE_Word> buffer(std::max<std::size_t>(static_cast<std::size_t>(std::max(0, static_cast<int>(raw->size))) / sizeof(SANE_Word) + 2, 2), 0);
    // The alternative held by value picks the encoding, not option.type, so callers must pass the
    // one that suits the option.
    if (const bool* flag = std::get_if<bool>(&value)) {
        buffer[0] = *flag ? SANE_TRUE : SANE_FALSE;
    } else if (const auto* numbers = std::get_if<std::vector<double>>(&value)) {
        // Numbers beyond the buffer are dropped, and words not supplied stay zero.
        const std::size_t count = std::min(numbers->size(), buffer.size() - 1);
        for (std::size_t i = 0; i < count; ++i)
            buffer[i] = toWord(option.type, (*numbers)[i]);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        const std::size_t room = static_cast<std::size_t>(std::max(0, static_cast<int>(raw->size)));
        // The terminator needs room too: a size of 6 takes "Color" but nothing longer. A longer
        // text is refused, not cut.
        if (text->size() + 1 > room) {
            result.status = SANE_STATUS_INVAL;
            return result;
        }
        std::memcpy(buffer.data(), text->c_str(), text->size() + 1);
    } else {
        result.status = SANE_STATUS_INVAL;
        return result;
    }
    // The info word tells the caller whether the device rounded the value or whether other options
    // changed with it.
    result.status = sane_control_option(handle, option.index, SANE_ACTION_SET_VALUE, buffer.data(), &result.info);
    return result;
}
