// Option descriptors and values against SANE's virtual scanner with its test
// options on, and descriptors no well-behaved device would send.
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

namespace {

// Values as the device holds them, read and converted here rather than by the
// code under test.
OptionValue deviceValue(SANE_Handle handle, int index)
{
    const SANE_Option_Descriptor* raw = sane_get_option_descriptor(handle, index);
    if (!raw || raw->size <= 0)
        return std::monostate{};
    std::vector<SANE_Word> words(static_cast<std::size_t>(raw->size) / sizeof(SANE_Word) + 2, 0);
    if (sane_control_option(handle, index, SANE_ACTION_GET_VALUE, words.data(), nullptr) != SANE_STATUS_GOOD)
        return std::monostate{};
    switch (raw->type) {
    case SANE_TYPE_BOOL:
        return words[0] == SANE_TRUE;
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        std::vector<double> numbers;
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

std::string describe(const OptionValue& value)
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
bool sameValue(OptionType type, const OptionValue& a, const OptionValue& b)
{
    const auto* x = std::get_if<std::vector<double>>(&a);
    const auto* y = std::get_if<std::vector<double>>(&b);
    if (!x || !y)
        return a == b;
    if (x->size() != y->size())
        return false;
    const double tolerance = type == OptionType::Fixed ? 1.0 / 65536 : 0;
    for (std::size_t i = 0; i < x->size(); ++i) {
        if (std::abs((*x)[i] - (*y)[i]) > tolerance)
            return false;
    }
    return true;
}

// A value the option's constraint allows, other than the one it holds.
OptionValue anotherAllowedValue(const OptionDescriptor& option)
{
    switch (option.type) {
    case OptionType::Bool:
        return !(std::holds_alternative<bool>(option.value) && std::get<bool>(option.value));
    case OptionType::Int:
    case OptionType::Fixed: {
        const auto* current = std::get_if<std::vector<double>>(&option.value);
        std::vector<double> numbers;
        for (int i = 0; i < std::max(1, option.valueCount); ++i) {
            const double now = current && static_cast<std::size_t>(i) < current->size() ? (*current)[i] : 0;
            double next = now + (option.type == OptionType::Fixed ? 1.25 : 3) + i;
            if (option.constraint == ConstraintKind::WordList) {
                const auto& list = option.wordList;
                const auto at = std::find(list.begin(), list.end(), now);
                const std::size_t position = at == list.end() ? 0 : static_cast<std::size_t>(at - list.begin());
                next = list[(position + 1 + static_cast<std::size_t>(i)) % list.size()];
            } else if (option.constraint == ConstraintKind::Range) {
                const OptionRange& range = option.range;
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
            return option.stringList.front();
        }
        return std::string("korvi").substr(0, static_cast<std::size_t>(std::max(0, option.valueCount - 1)));
    }
    case OptionType::Button:
    case OptionType::Group:
        break;
    }
    return std::monostate{};
}

class TestScanner : public ::testing::Test {
protected:
    void SetUp() override
    {
        SANE_Int version = 0;
        ASSERT_EQ(sane_init(&version, nullptr), SANE_STATUS_GOOD);
        ASSERT_EQ(sane_open("test:0", &handle), SANE_STATUS_GOOD);
        const std::optional<OptionDescriptor> enable = find("enable-test-options");
        ASSERT_TRUE(enable);
        const OptionWrite enabled = writeOption(handle, *enable, true);
        ASSERT_EQ(enabled.status, SANE_STATUS_GOOD);
        EXPECT_TRUE(enabled.info & SANE_INFO_RELOAD_OPTIONS);
    }

    void TearDown() override
    {
        if (handle)
            sane_close(handle);
        sane_exit();
    }

    std::optional<OptionDescriptor> find(const std::string& name)
    {
        const OptionList options = readOptions(handle);
        const OptionDescriptor* option = findOption(options, name);
        return option ? std::optional(*option) : std::nullopt;
    }

    SANE_Handle handle = nullptr;
};

struct Kind {
    const char* name;
    OptionType type;
    ConstraintKind constraint;
    OptionUnit unit;
    int valueCount;
    OptionState state;  // active, settable, readable, advanced, automatic
};

}

TEST_F(TestScanner, DescribesEachKindOfOption)
{
    const std::vector<Kind> kinds{
        {"bool-soft-select-soft-detect", OptionType::Bool, ConstraintKind::None, OptionUnit::None, 1,
         {true, true, true, true, false}},
        {"bool-hard-select-soft-detect", OptionType::Bool, ConstraintKind::None, OptionUnit::None, 1,
         {true, false, true, true, false}},
        {"bool-hard-select", OptionType::Bool, ConstraintKind::None, OptionUnit::None, 1,
         {true, false, false, true, false}},
        {"bool-soft-detect", OptionType::Bool, ConstraintKind::None, OptionUnit::None, 1,
         {true, false, true, true, false}},
        {"bool-soft-select-soft-detect-auto", OptionType::Bool, ConstraintKind::None, OptionUnit::None, 1,
         {true, true, true, true, true}},
        {"three-pass", OptionType::Bool, ConstraintKind::None, OptionUnit::None, 1, {false, true, true, false, false}},
        {"int", OptionType::Int, ConstraintKind::None, OptionUnit::None, 1, {true, true, true, true, false}},
        {"int-constraint-range", OptionType::Int, ConstraintKind::Range, OptionUnit::Pixel, 1,
         {true, true, true, true, false}},
        {"int-constraint-word-list", OptionType::Int, ConstraintKind::WordList, OptionUnit::Bit, 1,
         {true, true, true, true, false}},
        {"int-constraint-array", OptionType::Int, ConstraintKind::None, OptionUnit::Millimetre, 6,
         {true, true, true, true, false}},
        {"int-constraint-array-constraint-range", OptionType::Int, ConstraintKind::Range, OptionUnit::Dpi, 6,
         {true, true, true, true, false}},
        {"int-constraint-array-constraint-word-list", OptionType::Int, ConstraintKind::WordList,
         OptionUnit::Percent, 6, {true, true, true, true, false}},
        {"gamma-table", OptionType::Int, ConstraintKind::Range, OptionUnit::None, 4096,
         {true, true, true, true, false}},
        {"read-delay-duration", OptionType::Int, ConstraintKind::Range, OptionUnit::Microsecond, 1,
         {false, true, true, false, false}},
        {"fixed", OptionType::Fixed, ConstraintKind::None, OptionUnit::None, 1, {true, true, true, true, false}},
        {"fixed-constraint-range", OptionType::Fixed, ConstraintKind::Range, OptionUnit::Microsecond, 1,
         {true, true, true, true, false}},
        {"fixed-constraint-word-list", OptionType::Fixed, ConstraintKind::WordList, OptionUnit::None, 1,
         {true, true, true, true, false}},
        {"tl-x", OptionType::Fixed, ConstraintKind::Range, OptionUnit::Millimetre, 1, {true, true, true, false, false}},
        {"string", OptionType::String, ConstraintKind::None, OptionUnit::None, 97, {true, true, true, false, false}},
        {"string-constraint-string-list", OptionType::String, ConstraintKind::StringList, OptionUnit::None, 84,
         {true, true, true, false, false}},
        {"string-constraint-long-string-list", OptionType::String, ConstraintKind::StringList, OptionUnit::None, 13,
         {true, true, true, false, false}},
        {"button", OptionType::Button, ConstraintKind::None, OptionUnit::None, 0, {true, true, false, false, false}},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::optional<OptionDescriptor> option = find(kind.name);
        ASSERT_TRUE(option);
        EXPECT_EQ(option->type, kind.type);
        EXPECT_EQ(option->constraint, kind.constraint);
        EXPECT_EQ(option->unit, kind.unit);
        EXPECT_EQ(option->valueCount, kind.valueCount);
        EXPECT_EQ(option->state(), kind.state);
        EXPECT_FALSE(option->title.empty());
        EXPECT_FALSE(option->description.empty());
    }

    const auto option = [&](const char* name) { return find(name).value_or(OptionDescriptor{}); };
    EXPECT_EQ(option("int-constraint-range").range.min, 4);
    EXPECT_EQ(option("int-constraint-range").range.max, 192);
    EXPECT_EQ(option("int-constraint-range").range.quant, 2);
    const OptionRange fixedRange = option("fixed-constraint-range").range;
    EXPECT_NEAR(fixedRange.min, -42.17, 1e-4);
    EXPECT_NEAR(fixedRange.max, 32767.9999, 1e-4);
    EXPECT_EQ(fixedRange.quant, 2);
    EXPECT_EQ(option("int-constraint-word-list").wordList,
              (std::vector<double>{-42, -8, 0, 17, 42, 256, 65536, 16777216, 1073741824}));
    const std::vector<double> fixedWords = option("fixed-constraint-word-list").wordList;
    ASSERT_EQ(fixedWords.size(), 4u);
    for (std::size_t i = 0; i < fixedWords.size(); ++i)
        EXPECT_NEAR(fixedWords[i], (std::vector<double>{-32.7, 12.1, 42, 129.5})[i], 1e-4);
    const std::vector<std::string> strings = option("string-constraint-string-list").stringList;
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_EQ(strings[0], "First entry");
    EXPECT_EQ(strings[1], "Second entry");
    EXPECT_EQ(strings[2].rfind("This is the very long third entry.", 0), 0u);
    const std::vector<std::string> longList = option("string-constraint-long-string-list").stringList;
    ASSERT_EQ(longList.size(), 46u);
    EXPECT_EQ(longList[2], "3");
    EXPECT_EQ(longList[45], "46");
    EXPECT_EQ(option("string-constraint-string-list").value, OptionValue(std::string("First entry")));
    EXPECT_EQ(option("int").value, OptionValue(std::vector<double>{42}));
    EXPECT_EQ(option("bool-soft-select-soft-detect").value, OptionValue(false));
}

TEST_F(TestScanner, DescribesEveryOptionAsTheDeviceDoes)
{
    SANE_Int count = 0;
    ASSERT_EQ(sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_GOOD);
    const OptionList options = readOptions(handle);
    ASSERT_EQ(options.size(), static_cast<std::size_t>(count));
    std::set<OptionType> types;
    for (const OptionDescriptor& option : options) {
        SCOPED_TRACE(option.name + " #" + std::to_string(option.index));
        const SANE_Option_Descriptor* raw = sane_get_option_descriptor(handle, option.index);
        ASSERT_NE(raw, nullptr);
        static const OptionType typeNamed[] = {OptionType::Bool, OptionType::Int, OptionType::Fixed,
                                               OptionType::String, OptionType::Button, OptionType::Group};
        EXPECT_EQ(option.type, typeNamed[raw->type]);
        types.insert(option.type);
        EXPECT_EQ(option.name, raw->name ? raw->name : "");
        EXPECT_EQ(option.capabilities, static_cast<unsigned>(raw->cap));
        switch (raw->constraint_type) {
        case SANE_CONSTRAINT_NONE:
            EXPECT_EQ(option.constraint, ConstraintKind::None);
            break;
        case SANE_CONSTRAINT_RANGE:
            EXPECT_EQ(option.constraint, ConstraintKind::Range);
            EXPECT_LE(option.range.min, option.range.max);
            break;
        case SANE_CONSTRAINT_WORD_LIST:
            ASSERT_EQ(option.constraint, ConstraintKind::WordList);
            EXPECT_EQ(option.wordList.size(), static_cast<std::size_t>(raw->constraint.word_list[0]));
            break;
        case SANE_CONSTRAINT_STRING_LIST: {
            ASSERT_EQ(option.constraint, ConstraintKind::StringList);
            std::vector<std::string> expected;
            for (int i = 0; raw->constraint.string_list[i]; ++i)
                expected.push_back(raw->constraint.string_list[i]);
            EXPECT_EQ(option.stringList, expected);
            break;
        }
        }
        const OptionState state = option.state();
        if (option.index == 0) {
            EXPECT_EQ(option.value, OptionValue(std::vector<double>{static_cast<double>(count)}));
        } else if (state.readable && state.active) {
            EXPECT_TRUE(sameValue(option.type, option.value, deviceValue(handle, option.index)))
                << describe(option.value) << " vs " << describe(deviceValue(handle, option.index));
        } else {
            EXPECT_TRUE(std::holds_alternative<std::monostate>(option.value)) << describe(option.value);
        }
    }
    EXPECT_EQ(types.size(), 6u) << "every type of option should be on show";
}

// Every option the device lets a program set takes a value its constraint
// allows and gives it back; the option is then put back as it was, so that
// the others keep their usual state.
TEST_F(TestScanner, EverySettableOptionKeepsAValueItAllows)
{
    std::vector<std::string> names;
    for (const OptionDescriptor& option : readOptions(handle))
        names.push_back(option.name);
    int checked = 0;
    std::set<OptionType> typesChecked;
    for (const std::string& name : names) {
        if (name.empty() || name == "enable-test-options")
            continue;
        SCOPED_TRACE(name);
        const std::optional<OptionDescriptor> option = find(name);
        ASSERT_TRUE(option);
        const OptionState state = option->state();
        if (!state.active || !state.settable)
            continue;
        if (option->type == OptionType::Button) {
            EXPECT_EQ(writeOption(handle, *option, std::monostate{}).status, SANE_STATUS_GOOD);
            continue;
        }
        const OptionValue wanted = anotherAllowedValue(*option);
        ASSERT_FALSE(std::holds_alternative<std::monostate>(wanted));
        EXPECT_NE(wanted, option->value) << "the check would not show a change";
        const OptionWrite written = writeOption(handle, *option, wanted);
        ASSERT_EQ(written.status, SANE_STATUS_GOOD) << describe(wanted);

        const std::optional<OptionDescriptor> after = find(name);
        ASSERT_TRUE(after);
        if (written.info & SANE_INFO_INEXACT) {
            EXPECT_TRUE(sameValue(option->type, after->value, deviceValue(handle, option->index)))
                << describe(after->value);
        } else {
            EXPECT_TRUE(sameValue(option->type, after->value, wanted))
                << "sent " << describe(wanted) << ", read back " << describe(after->value);
        }
        ++checked;
        typesChecked.insert(option->type);
        EXPECT_EQ(writeOption(handle, *after, option->value).status, SANE_STATUS_GOOD);
    }
    EXPECT_GE(checked, 30);
    EXPECT_EQ(typesChecked, (std::set<OptionType>{OptionType::Bool, OptionType::Int, OptionType::Fixed,
                                                  OptionType::String}));
}

TEST_F(TestScanner, AnInexactWriteReportsWhatTheDeviceKept)
{
    const std::optional<OptionDescriptor> option = find("int-inexact");
    ASSERT_TRUE(option);
    const OptionWrite written = writeOption(handle, *option, std::vector<double>{100});
    ASSERT_EQ(written.status, SANE_STATUS_GOOD);
    EXPECT_TRUE(written.info & SANE_INFO_INEXACT);
    const std::optional<OptionDescriptor> after = find("int-inexact");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->value, deviceValue(handle, option->index));
    EXPECT_NE(after->value, OptionValue(std::vector<double>{100}));
}

TEST_F(TestScanner, AnInactiveOptionHasNoValueUntilItComesIntoUse)
{
    std::optional<OptionDescriptor> threePass = find("three-pass");
    ASSERT_TRUE(threePass);
    EXPECT_FALSE(threePass->state().active);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(threePass->value));
    refreshValue(handle, *threePass);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(threePass->value));

    const std::optional<OptionDescriptor> mode = find("mode");
    ASSERT_TRUE(mode);
    const OptionWrite written = writeOption(handle, *mode, std::string("Color"));
    ASSERT_EQ(written.status, SANE_STATUS_GOOD);
    EXPECT_TRUE(written.info & SANE_INFO_RELOAD_OPTIONS);
    threePass = find("three-pass");
    ASSERT_TRUE(threePass);
    EXPECT_TRUE(threePass->state().active);
    EXPECT_EQ(threePass->value, OptionValue(false));
}

TEST_F(TestScanner, OptionsOnlyTheDeviceSetsRefuseAValue)
{
    for (const char* name : {"bool-hard-select-soft-detect", "bool-hard-select", "bool-soft-detect"}) {
        SCOPED_TRACE(name);
        const std::optional<OptionDescriptor> option = find(name);
        ASSERT_TRUE(option);
        const OptionValue before = deviceValue(handle, option->index);
        const OptionWrite written = writeOption(handle, *option, true);
        EXPECT_NE(written.status, SANE_STATUS_GOOD);
        EXPECT_FALSE(written.info & SANE_INFO_RELOAD_OPTIONS);
        EXPECT_EQ(deviceValue(handle, option->index), before);
    }
}

// Values that do not fit the option never reach the device as bytes of
// another shape.
TEST_F(TestScanner, ValuesOfTheWrongShapeAreRefused)
{
    struct Case {
        const char* name;
        OptionValue value;
    };
    const std::vector<Case> cases{
        {"int", std::string("42")},
        {"int", true},
        {"int", std::vector<double>{}},
        {"fixed", std::vector<double>{std::nan("")}},
        {"string", std::vector<double>{1}},
        {"string", std::string(97, 'x')},
        {"bool-soft-select-soft-detect", std::vector<double>{1}},
        {"string-constraint-long-string-list", std::monostate{}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.name) + " := " + describe(test.value));
        const std::optional<OptionDescriptor> option = find(test.name);
        ASSERT_TRUE(option);
        const OptionValue before = deviceValue(handle, option->index);
        EXPECT_EQ(writeOption(handle, *option, test.value).status, SANE_STATUS_INVAL);
        EXPECT_EQ(deviceValue(handle, option->index), before);
    }

    // A snapshot of another type than the device's option now has.
    std::optional<OptionDescriptor> stale = find("int");
    ASSERT_TRUE(stale);
    stale->type = OptionType::Fixed;
    EXPECT_EQ(writeOption(handle, *stale, std::vector<double>{1}).status, SANE_STATUS_INVAL);
    refreshValue(handle, *stale);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(stale->value));
}

TEST_F(TestScanner, NumbersBeyondAWordAreSentAsTheNearestOne)
{
    struct Case {
        const char* name;
        double sent;
        double kept;
    };
    const std::vector<Case> cases{
        {"int", 1e12, INT_MAX},
        {"int", -1e12, INT_MIN},
        {"int", 2.6, 3},
        {"fixed", 1e9, SANE_UNFIX(INT_MAX)},
        {"fixed", -1e9, SANE_UNFIX(INT_MIN)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.name) + " := " + std::to_string(test.sent));
        const std::optional<OptionDescriptor> option = find(test.name);
        ASSERT_TRUE(option);
        ASSERT_EQ(writeOption(handle, *option, std::vector<double>{test.sent}).status, SANE_STATUS_GOOD);
        EXPECT_EQ(deviceValue(handle, option->index), OptionValue(std::vector<double>{test.kept}));
    }
}

// Descriptors as a damaged or hostile peer might send them over the network.
TEST(DamagedDescriptor, IsDescribedWithinBoundsOrNotAtAll)
{
    const SANE_Range backwards{SANE_FIX(300.0), SANE_FIX(75.0), SANE_FIX(-5.0)};
    const SANE_Range ordinary{1, 10, 1};
    const SANE_Word overlong[] = {maxOptionListEntries + 1, 1, 2};
    const SANE_Word negative[] = {-3, 1, 2};
    const SANE_Word empty[] = {0};
    std::vector<SANE_String_Const> unterminated(static_cast<std::size_t>(maxOptionListEntries), "entry");
    const SANE_String_Const lettered[] = {"a", "b", nullptr};
    const std::string longEntry(maxOptionText, 'e');
    std::vector<SANE_String_Const> bulky(maxOptionListText / maxOptionText + 1, longEntry.c_str());
    bulky.push_back(nullptr);
    const std::string unending(maxOptionText, 'n');
    const std::string overlongText(maxOptionText + 10, 't');

    const auto descriptor = [](SANE_Value_Type type, SANE_Int size, SANE_Constraint_Type constraint) {
        SANE_Option_Descriptor raw{};
        raw.type = type;
        raw.size = size;
        raw.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
        raw.constraint_type = constraint;
        return raw;
    };
    const auto withRawNumber = [](SANE_Option_Descriptor raw, int type, int unit, int constraint) {
        std::memcpy(&raw.type, &type, sizeof type);
        std::memcpy(&raw.unit, &unit, sizeof unit);
        std::memcpy(&raw.constraint_type, &constraint, sizeof constraint);
        return raw;
    };

    struct Case {
        const char* what;
        SANE_Option_Descriptor raw;
        OptionType type;
        ConstraintKind constraint;
        int valueCount;
    };
    SANE_Option_Descriptor reversedRange = descriptor(SANE_TYPE_FIXED, 4, SANE_CONSTRAINT_RANGE);
    reversedRange.constraint.range = &backwards;
    SANE_Option_Descriptor rangeOnString = descriptor(SANE_TYPE_STRING, 8, SANE_CONSTRAINT_RANGE);
    rangeOnString.constraint.range = &ordinary;
    SANE_Option_Descriptor tooLongList = descriptor(SANE_TYPE_INT, 4, SANE_CONSTRAINT_WORD_LIST);
    tooLongList.constraint.word_list = overlong;
    SANE_Option_Descriptor negativeList = descriptor(SANE_TYPE_INT, 4, SANE_CONSTRAINT_WORD_LIST);
    negativeList.constraint.word_list = negative;
    SANE_Option_Descriptor emptyList = descriptor(SANE_TYPE_INT, 4, SANE_CONSTRAINT_WORD_LIST);
    emptyList.constraint.word_list = empty;
    SANE_Option_Descriptor endlessStrings = descriptor(SANE_TYPE_STRING, 8, SANE_CONSTRAINT_STRING_LIST);
    endlessStrings.constraint.string_list = unterminated.data();
    SANE_Option_Descriptor bulkyStrings = descriptor(SANE_TYPE_STRING, 8, SANE_CONSTRAINT_STRING_LIST);
    bulkyStrings.constraint.string_list = bulky.data();
    SANE_Option_Descriptor stringsOnInt = descriptor(SANE_TYPE_INT, 4, SANE_CONSTRAINT_STRING_LIST);
    stringsOnInt.constraint.string_list = lettered;
    SANE_Option_Descriptor unknownConstraint = withRawNumber(descriptor(SANE_TYPE_INT, 4, SANE_CONSTRAINT_NONE), 1, 3, 77);
    unknownConstraint.constraint.word_list = overlong;

    const std::vector<Case> cases{
        {"min above max", reversedRange, OptionType::Fixed, ConstraintKind::Range, 1},
        {"null range", descriptor(SANE_TYPE_INT, 4, SANE_CONSTRAINT_RANGE), OptionType::Int, ConstraintKind::None, 1},
        {"null word list", descriptor(SANE_TYPE_INT, 4, SANE_CONSTRAINT_WORD_LIST), OptionType::Int,
         ConstraintKind::None, 1},
        {"null string list", descriptor(SANE_TYPE_STRING, 8, SANE_CONSTRAINT_STRING_LIST), OptionType::String,
         ConstraintKind::None, 8},
        {"range on a string", rangeOnString, OptionType::String, ConstraintKind::None, 8},
        {"strings on a number", stringsOnInt, OptionType::Int, ConstraintKind::None, 1},
        {"word count beyond the bound", tooLongList, OptionType::Int, ConstraintKind::None, 1},
        {"negative word count", negativeList, OptionType::Int, ConstraintKind::None, 1},
        {"empty word list", emptyList, OptionType::Int, ConstraintKind::WordList, 1},
        {"string list without end", endlessStrings, OptionType::String, ConstraintKind::None, 8},
        {"string list of too much text", bulkyStrings, OptionType::String, ConstraintKind::None, 8},
        {"unknown constraint kind", unknownConstraint, OptionType::Int, ConstraintKind::None, 1},
        {"unknown type", withRawNumber(descriptor(SANE_TYPE_INT, 4, SANE_CONSTRAINT_NONE), 1000, 0, 0),
         OptionType::Group, ConstraintKind::None, 0},
        {"negative size", descriptor(SANE_TYPE_INT, -8, SANE_CONSTRAINT_NONE), OptionType::Int, ConstraintKind::None,
         0},
        {"size of part of a word", descriptor(SANE_TYPE_INT, 6, SANE_CONSTRAINT_NONE), OptionType::Int,
         ConstraintKind::None, 1},
        {"size beyond the bound", descriptor(SANE_TYPE_STRING, maxOptionValueSize + 1, SANE_CONSTRAINT_NONE),
         OptionType::String, ConstraintKind::None, 0},
        {"size at the bound", descriptor(SANE_TYPE_STRING, maxOptionValueSize, SANE_CONSTRAINT_NONE),
         OptionType::String, ConstraintKind::None, maxOptionValueSize},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const OptionDescriptor option = describeOption(7, test.raw);
        EXPECT_EQ(option.index, 7);
        EXPECT_EQ(option.type, test.type);
        EXPECT_EQ(option.constraint, test.constraint);
        EXPECT_EQ(option.valueCount, test.valueCount);
        EXPECT_TRUE(option.name.empty() && option.title.empty() && option.description.empty());
    }

    const OptionDescriptor reversed = describeOption(1, reversedRange);
    EXPECT_EQ(reversed.range.min, 75);
    EXPECT_EQ(reversed.range.max, 300);
    EXPECT_EQ(reversed.range.quant, 0);
    EXPECT_EQ(constrainedNumber(reversed, 600), 300);

    SANE_Option_Descriptor unknownUnit = withRawNumber(descriptor(SANE_TYPE_INT, 4, SANE_CONSTRAINT_NONE), 1, 99, 0);
    EXPECT_EQ(describeOption(1, unknownUnit).unit, OptionUnit::None);

    // The last of these has no terminator anywhere in its buffer.
    SANE_Option_Descriptor texts = descriptor(SANE_TYPE_BOOL, 4, SANE_CONSTRAINT_NONE);
    texts.name = "name";
    texts.title = overlongText.c_str();
    auto bounded = std::make_unique<char[]>(maxOptionText);
    std::memcpy(bounded.get(), unending.data(), maxOptionText);
    texts.desc = bounded.get();
    const OptionDescriptor described = describeOption(1, texts);
    EXPECT_EQ(described.name, "name");
    EXPECT_EQ(described.title, overlongText.substr(0, maxOptionText));
    EXPECT_EQ(described.description, unending);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
