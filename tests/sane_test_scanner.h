// The virtual scanner with its test options on, and ways to read what it
// holds without the code under test. Shared by the option suites.
#pragma once
#include "sane/SaneOptions.h"

#include <gtest/gtest.h>

#include <sane/sane.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>


// Values as the device holds them, read and converted here rather than by the
// code under test.
inline OptionValue deviceValue(SANE_Handle handle, int index)
{
    const SANE_Option_Descriptor* raw = sane_get_option_descriptor(handle, index);
    // An option that has no bytes to read, such as a button or a group, ends here with no value.
    if (!raw || raw->size <= 0)
        return std::monostate{};
    // The size is in bytes and the division rounds down. One extra word covers the remainder and
    // the other stays zero, so text is terminated even if it fills the option: 97 bytes give 24 +
    // 2 words, which is 104 bytes. Using words also gives numbers their proper alignment.
    std::vector<SANE_Word> words(static_cast<std::size_t>(raw->size) / sizeof(SANE_Word) + 2, 0);
    if (sane_control_option(handle, index, SANE_ACTION_GET_VALUE, words.data(), nullptr) != SANE_STATUS_GOOD)
        return std::monostate{};
    switch (raw->type) {
    case SANE_TYPE_BOOL:
        return words[0] == SANE_TRUE;
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        std::vector<double> numbers;
        // The bound is the option's own size and not that of the buffer, or the two extra words
        // would appear as additional numbers.
        for (std::size_t i = 0; i < static_cast<std::size_t>(raw->size) / sizeof(SANE_Word); ++i)
            numbers.push_back(raw->type == SANE_TYPE_FIXED ? SANE_UNFIX(words[i]) : words[i]);
        return numbers;
    }
    case SANE_TYPE_STRING:
        return std::string(reinterpret_cast<const char*>(words.data()));
    default:
        return std::monostate{};
    }
}

// Text is quoted and numbers are bracketed, so a failure message tells the string "42" from the
// number, which prints as [42.000000 ].
inline std::string describe(const OptionValue& value)
{
    if (std::holds_alternative<bool>(value))
        return std::get<bool>(value) ? "true" : "false";
    if (const auto* text = std::get_if<std::string>(&value))
        return '"' + *text + '"';
    if (const auto* numbers = std::get_if<std::vector<double>>(&value)) {
        std::string result = "[";
        for (double number : *numbers)
            result += std::to_string(number) + " ";
        return result + "]";
    }
    return "(none)";
}

// A Fixed value travels as a multiple of 1/65536.
inline bool sameValue(OptionType type, const OptionValue& a, const OptionValue& b)
{
    const auto* x = std::get_if<std::vector<double>>(&a);
    const auto* y = std::get_if<std::vector<double>>(&b);
    // Unless both sides are lists of numbers, the plain comparison decides; it also makes values
    // of different types unequal.
    if (!x || !y)
        return a == b;
    if (x->size() != y->size())
        return false;
    // Fixed values may differ by one step, as conversion to a word can round either way. Int
    // values must match exactly.
    const double tolerance = type == OptionType::Fixed ? 1.0 / 65536 : 0;
    for (std::size_t i = 0; i < x->size(); ++i) {
        if (std::abs((*x)[i] - (*y)[i]) > tolerance)
            return false;
    }
    return true;
}

// A value the option's constraint allows, other than the one it holds.
inline OptionValue anotherAllowedValue(const OptionDescriptor& option)
{
    switch (option.type) {
    case OptionType::Bool:
        // An option without a bool value gives true.
        return !(std::holds_alternative<bool>(option.value) && std::get<bool>(option.value));
    case OptionType::Int:
    case OptionType::Fixed: {
        const auto* current = std::get_if<std::vector<double>>(&option.value);
        std::vector<double> numbers;
        for (int i = 0; i < std::max(1, option.valueCount); ++i) {
            const double now = current && static_cast<std::size_t>(i) < current->size() ? (*current)[i] : 0;
            // Adding the element's position makes equal elements differ afterwards: 0, 0, 0
            // becomes 3, 4, 5, so a mix-up of order would show. 1.25 is an exact multiple of
            // 1/65536 and has a fraction that must survive the trip.
            double next = now + (option.type == OptionType::Fixed ? 1.25 : 3) + i;
            if (option.constraint == ConstraintKind::WordList) {
                const auto& list = option.wordList;
                const auto at = std::find(list.begin(), list.end(), now);
                const std::size_t position = at == list.end() ? 0 : static_cast<std::size_t>(at - list.begin());
                // Takes the entry after the present one and wraps at the end. With nine words,
                // position 4 gives entry 5, and position 8 gives entry 0. The list must not be
                // empty.
                next = list[(position + 1 + static_cast<std::size_t>(i)) % list.size()];
            } else if (option.constraint == ConstraintKind::Range) {
                const OptionRange& range = option.range;
                // The divisor is larger than the highest i + 1, so the starting points spread over
                // the range and stay below its maximum. One value between 4 and 192 starts at 4 +
                // 188 / 3, about 66.7, before it is fitted to the constraint. If the result is the
                // present value, the maximum is tried and then the minimum.
                next = constrainedNumber(option, range.min + (range.max - range.min) * (i + 1) / (option.valueCount + 2));
                if (next == now)
                    next = constrainedNumber(option, range.max);
                if (next == now)
                    next = range.min;
            }
            numbers.push_back(next);
        }
        return numbers;
    }
    case OptionType::String: {
        const auto* current = std::get_if<std::string>(&option.value);
        if (option.constraint == ConstraintKind::StringList) {
            for (const std::string& entry : option.stringList) {
                if (!current || entry != *current)
                    return entry;
            }
            // Reached only when no entry differs from the present value, so the caller gets that
            // same value back. The list must have at least one entry.
            return option.stringList.front();
        }
        // One byte is left for the terminator: a count of 97 keeps the whole word, a count of 4
        // keeps three letters.
        return std::string("korvi").substr(0, static_cast<std::size_t>(std::max(0, option.valueCount - 1)));
    }
    case OptionType::Button:
    case OptionType::Group:
        break;
    }
    return std::monostate{};
}

// Gives each test its own SANE session and its own open device, so option values do not carry over
// from one test to the next.
class TestScanner : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, but TearDown still runs, so it has to
    // cope with a device that was not opened.
    void SetUp() override
    {
        SANE_Int version = 0;
        ASSERT_EQ(sane_init(&version, nullptr), SANE_STATUS_GOOD);
        ASSERT_EQ(sane_open("test:0", &handle), SANE_STATUS_GOOD);
        const std::optional<OptionDescriptor> enable = find("enable-test-options");
        ASSERT_TRUE(enable);
        const OptionWrite enabled = writeOption(handle, *enable, true);
        ASSERT_EQ(enabled.status, SANE_STATUS_GOOD);
        // Turning the test options on changes the state of other options, so the reload flag is
        // expected with it.
        EXPECT_TRUE(enabled.info & SANE_INFO_RELOAD_OPTIONS);
    }

    void TearDown() override
    {
        if (handle)
            sane_close(handle);
        sane_exit();
    }

    // Reads all options again on each call and returns a copy, because the list ends with this
    // function. The copy is a snapshot: after a write it keeps the old value and state until the
    // option is looked up again.
    std::optional<OptionDescriptor> find(const std::string& name)
    {
        const OptionList options = readOptions(handle);
        const OptionDescriptor* option = findOption(options, name);
        return option ? std::optional(*option) : std::nullopt;
    }

    SANE_Handle handle = nullptr;
};

// One expected row of the descriptor table. Rows are filled by position, so the order of these
// fields is part of how the table is written.
struct Kind {
    const char* name;
    OptionType type;
    ConstraintKind constraint;
    OptionUnit unit;
    int valueCount;
    OptionState state;  // active, settable, readable, advanced, automatic
};

