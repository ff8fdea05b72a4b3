// Descriptors no well-behaved device would send.
#include "sane/SaneOptions.h"

#include <gtest/gtest.h>

#include <sane/sane.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Descriptors as a damaged or hostile peer might send them over the network.
TEST(DamagedDescriptor, IsDescribedWithinBoundsOrNotAtAll)
{
    const SANE_Range backwards{SANE_FIX(300.0), SANE_FIX(75.0), SANE_FIX(-5.0)};
    const SANE_Range ordinary{1, 10, 1};
    // The first word of a SANE word list is the number of words after it. Here it claims one more
    // than the bound allows while two follow, so a reader that believed it would run off the
    // array.
    const SANE_Word overlong[] = {maxOptionListEntries + 1, 1, 2};
    const SANE_Word negative[] = {-3, 1, 2};
    const SANE_Word empty[] = {0};
    // Filled to the entry bound with no closing null pointer, so the reader has to stop by
    // counting: the next element would lie outside the vector.
    std::vector<SANE_String_Const> unterminated(static_cast<std::size_t>(maxOptionListEntries), "entry");
    const SANE_String_Const lettered[] = {"a", "b", nullptr};
    const std::string longEntry(maxOptionText, 'e');
    // One entry more than the quotient exceeds the limit on the total text. With a limit of 100
    // and entries of 30, 100 / 30 + 1 gives 4 entries, or 120 characters. All entries point into
    // longEntry, which must therefore outlive the list.
    std::vector<SANE_String_Const> bulky(maxOptionListText / maxOptionText + 1, longEntry.c_str());
    bulky.push_back(nullptr);
    const std::string unending(maxOptionText, 'n');
    const std::string overlongText(maxOptionText + 10, 't');

    // The braces zero the whole structure, so the texts and the constraint pointer start out null.
    // The "null" cases below depend on that, as does the check in the loop that name, title and
    // description come out empty.
    const auto descriptor = [](SANE_Value_Type type, SANE_Int size, SANE_Constraint_Type constraint) {
        SANE_Option_Descriptor raw{};
        raw.type = type;
        raw.size = size;
        raw.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
        raw.constraint_type = constraint;
        return raw;
    };
    // Numbers such as 1000 or 77 have no enumerator, so their bytes are copied over the enum
    // fields as they would arrive from outside. Each copy writes the size of an int, which the
    // fields must match.
    const auto withRawNumber = [](SANE_Option_Descriptor raw, int type, int unit, int constraint) {
        std::memcpy(&raw.type, &type, sizeof type);
        std::memcpy(&raw.unit, &unit, sizeof unit);
        std::memcpy(&raw.constraint_type, &constraint, sizeof constraint);
        return raw;
    };

    // One descriptor and what describeOption() has to make of it.
    struct Case {
        const char* what;
        SANE_Option_Descriptor raw;
        OptionType type;
        ConstraintKind constraint;
        int valueCount;
    };
    SANE_Option_Descriptor reversedRange = descriptor(SANE_TYPE_FIXED, 4, SANE_CONSTRAINT_RANGE);
    reversedRange.constraint.range = &backwards;
    // The pointer is valid here; it is the pairing of a range with a string that makes the
    // constraint unusable.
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
    // The 1 keeps the type an integer, and 77 is no constraint kind. The pointer leads to the
    // overlong list, so that following it regardless would read out of bounds.
    SANE_Option_Descriptor unknownConstraint = withRawNumber(descriptor(SANE_TYPE_INT, 4, SANE_CONSTRAINT_NONE), 1, 3, 77);
    unknownConstraint.constraint.word_list = overlong;

    // An unusable constraint is dropped to None while the option keeps its type. Two oddities
    // survive: the reversed range stays a Range and the list of no words stays a WordList. The
    // value count is in words for numbers and in bytes for strings: size 4 gives 1, size 6 also
    // gives 1 because the odd bytes are ignored, and a string of 8 gives 8. A negative size or one
    // past the bound gives 0.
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

    // The ends are swapped into 75 to 300 and the step of -5 becomes 0, so 600 is brought down to
    // the upper end, 300.
    const OptionDescriptor reversed = describeOption(1, reversedRange);
    EXPECT_EQ(reversed.range.min, 75);
    EXPECT_EQ(reversed.range.max, 300);
    EXPECT_EQ(reversed.range.quant, 0);
    EXPECT_EQ(constrainedNumber(reversed, 600), 300);

    // An unknown unit costs the option its unit but not its place.
    SANE_Option_Descriptor unknownUnit = withRawNumber(descriptor(SANE_TYPE_INT, 4, SANE_CONSTRAINT_NONE), 1, 99, 0);
    EXPECT_EQ(describeOption(1, unknownUnit).unit, OptionUnit::None);

    // The last of these has no terminator anywhere in its buffer.
    SANE_Option_Descriptor texts = descriptor(SANE_TYPE_BOOL, 4, SANE_CONSTRAINT_NONE);
    texts.name = "name";
    // Ten characters past the limit; the description must keep the first maxOptionText of them.
    texts.title = overlongText.c_str();
    // The buffer is exactly as long as the limit, so reading even one byte more to look for a
    // terminator would leave the allocation.
    auto bounded = std::make_unique<char[]>(maxOptionText);
    std::memcpy(bounded.get(), unending.data(), maxOptionText);
    texts.desc = bounded.get();
    const OptionDescriptor described = describeOption(1, texts);
    EXPECT_EQ(described.name, "name");
    EXPECT_EQ(described.title, overlongText.substr(0, maxOptionText));
    EXPECT_EQ(described.description, unending);
}
