// Option descriptors as SANE's virtual scanner describes them, with its test
// options on.
#include "sane_test_scanner.h"

TEST_F(TestScanner, DescribesEachKindOfOption)
{
    // Rows follow the field order of Kind, and the five flags stand for active, settable,
    // readable, advanced and automatic. The count is the number of elements for numeric options, 6
    // for the arrays, and the number of bytes including the terminator for strings. three-pass and
    // read-delay-duration are inactive yet still settable and readable, so activity has to be
    // reported apart from the other flags.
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
        // A missing option ends the whole test here, since the lines below dereference it; the
        // trace above names the row.
        ASSERT_TRUE(option);
        EXPECT_EQ(option->type, kind.type);
        EXPECT_EQ(option->constraint, kind.constraint);
        EXPECT_EQ(option->unit, kind.unit);
        EXPECT_EQ(option->valueCount, kind.valueCount);
        EXPECT_EQ(option->state(), kind.state);
        EXPECT_FALSE(option->title.empty());
        EXPECT_FALSE(option->description.empty());
    }

    // A name that is not found gives a default descriptor, so the expectation on it fails instead
    // of an empty optional being dereferenced. Each call reads the options again and returns a
    // copy, which is why lists and ranges used more than once are stored first.
    const auto option = [&](const char* name) { return find(name).value_or(OptionDescriptor{}); };
    EXPECT_EQ(option("int-constraint-range").range.min, 4);
    EXPECT_EQ(option("int-constraint-range").range.max, 192);
    EXPECT_EQ(option("int-constraint-range").range.quant, 2);
    const OptionRange fixedRange = option("fixed-constraint-range").range;
    // Fixed numbers are multiples of 1/65536, about 0.000015. -42.17 would be some -2763653.12 of
    // them, so it can't be held exactly and needs a tolerance. The step of 2 is a whole number and
    // is compared exactly.
    EXPECT_NEAR(fixedRange.min, -42.17, 1e-4);
    EXPECT_NEAR(fixedRange.max, 32767.9999, 1e-4);
    EXPECT_EQ(fixedRange.quant, 2);
    // SANE puts the number of entries in front of a word list. The expected list begins with the
    // first real entry, so that count must have been taken off.
    EXPECT_EQ(option("int-constraint-word-list").wordList,
              (std::vector<double>{-42, -8, 0, 17, 42, 256, 65536, 16777216, 1073741824}));
    const std::vector<double> fixedWords = option("fixed-constraint-word-list").wordList;
    // The size is asserted before the loop, because the loop indexes a list of exactly four
    // expected numbers.
    ASSERT_EQ(fixedWords.size(), 4u);
    for (std::size_t i = 0; i < fixedWords.size(); ++i)
        EXPECT_NEAR(fixedWords[i], (std::vector<double>{-32.7, 12.1, 42, 129.5})[i], 1e-4);
    const std::vector<std::string> strings = option("string-constraint-string-list").stringList;
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_EQ(strings[0], "First entry");
    EXPECT_EQ(strings[1], "Second entry");
    // With a start position of 0, rfind can match only at the beginning, so this checks how the
    // entry starts without spelling out the rest.
    EXPECT_EQ(strings[2].rfind("This is the very long third entry.", 0), 0u);
    const std::vector<std::string> longList = option("string-constraint-long-string-list").stringList;
    ASSERT_EQ(longList.size(), 46u);
    // The third entry being 3 and the last 46 shows that the list kept its order and that nothing
    // was dropped or added on the way.
    EXPECT_EQ(longList[2], "3");
    EXPECT_EQ(longList[45], "46");
    // These are the values of a newly opened device: the fixture opens it again for each test, so
    // writes made by other tests do not show here.
    EXPECT_EQ(option("string-constraint-string-list").value, OptionValue(std::string("First entry")));
    EXPECT_EQ(option("int").value, OptionValue(std::vector<double>{42}));
    EXPECT_EQ(option("bool-soft-select-soft-detect").value, OptionValue(false));
}

TEST_F(TestScanner, DescribesEveryOptionAsTheDeviceDoes)
{
    SANE_Int count = 0;
    // Option 0 holds the number of options, itself included, which is why the list must have
    // exactly this size.
    ASSERT_EQ(sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_GOOD);
    const OptionList options = readOptions(handle);
    ASSERT_EQ(options.size(), static_cast<std::size_t>(count));
    std::set<OptionType> types;
    for (const OptionDescriptor& option : options) {
        SCOPED_TRACE(option.name + " #" + std::to_string(option.index));
        // The raw descriptor is fetched by the index stored in the option, so a wrong index would
        // show up as a mismatch in the comparisons below.
        const SANE_Option_Descriptor* raw = sane_get_option_descriptor(handle, option.index);
        ASSERT_NE(raw, nullptr);
        // Indexed by SANE's own type number, which runs Bool 0, Int 1, Fixed 2, String 3, Button
        // 4, Group 5. The order of this array must stay the same as in SANE_Value_Type.
        static const OptionType typeNamed[] = {OptionType::Bool, OptionType::Int, OptionType::Fixed,
                                               OptionType::String, OptionType::Button, OptionType::Group};
        EXPECT_EQ(option.type, typeNamed[raw->type]);
        types.insert(option.type);
        // SANE may give no name at all; a null pointer has to arrive as an empty string.
        EXPECT_EQ(option.name, raw->name ? raw->name : "");
        EXPECT_EQ(option.capabilities, static_cast<unsigned>(raw->cap));
        // The raw constraint is a union, so a member may be read only in the case that matches its
        // type.
        switch (raw->constraint_type) {
        case SANE_CONSTRAINT_NONE:
            EXPECT_EQ(option.constraint, ConstraintKind::None);
            break;
        case SANE_CONSTRAINT_RANGE:
            EXPECT_EQ(option.constraint, ConstraintKind::Range);
            // Only the order of the limits is checked for every range; exact numbers are checked
            // for selected options in the test above.
            EXPECT_LE(option.range.min, option.range.max);
            break;
        case SANE_CONSTRAINT_WORD_LIST:
            ASSERT_EQ(option.constraint, ConstraintKind::WordList);
            // Word 0 of the raw list is its length and the entries follow it, so nine entries take
            // ten words.
            EXPECT_EQ(option.wordList.size(), static_cast<std::size_t>(raw->constraint.word_list[0]));
            break;
        case SANE_CONSTRAINT_STRING_LIST: {
            ASSERT_EQ(option.constraint, ConstraintKind::StringList);
            std::vector<std::string> expected;
            // A string list has no length of its own and ends at the first null pointer.
            for (int i = 0; raw->constraint.string_list[i]; ++i)
                expected.push_back(raw->constraint.string_list[i]);
            EXPECT_EQ(option.stringList, expected);
            break;
        }
        }
        const OptionState state = option.state();
        // Option 0 is checked against the count read at the start. Any other option has a value
        // only while it is both readable and active; otherwise it must hold the empty alternative,
        // not a zero or an empty text.
        if (option.index == 0) {
            EXPECT_EQ(option.value, OptionValue(std::vector<double>{static_cast<double>(count)}));
        } else if (state.readable && state.active) {
            EXPECT_TRUE(sameValue(option.type, option.value, deviceValue(handle, option.index)))
                << describe(option.value) << " vs " << describe(deviceValue(handle, option.index));
        } else {
            EXPECT_TRUE(std::holds_alternative<std::monostate>(option.value)) << describe(option.value);
        }
    }
    // The six are Bool, Int, Fixed, String, Button and Group. Without this check the loop could
    // pass without having met some of them.
    EXPECT_EQ(types.size(), 6u) << "every type of option should be on show";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
