// Option values written to SANE's virtual scanner and read back.
#include "sane_test_scanner.h"

// Every option the device lets a program set takes a value its constraint
// allows and gives it back; the option is then put back as it was, so that
// the others keep their usual state.
TEST_F(TestScanner, EverySettableOptionKeepsAValueItAllows)
{
    // Only the names are kept from this first listing. The loop writes to the device, and a write
    // can change the state of other options, so each descriptor is looked up afresh by name when
    // its turn comes.
    std::vector<std::string> names;
    for (const OptionDescriptor& option : readOptions(handle))
        names.push_back(option.name);
    int checked = 0;
    std::set<OptionType> typesChecked;
    for (const std::string& name : names) {
        // An empty name gives nothing to look up. The fixture has set enable-test-options to true,
        // so the other allowed value would be false and would switch off the very options this
        // loop is about to visit.
        if (name.empty() || name == "enable-test-options")
            continue;
        SCOPED_TRACE(name);
        const std::optional<OptionDescriptor> option = find(name);
        ASSERT_TRUE(option);
        const OptionState state = option->state();
        if (!state.active || !state.settable)
            continue;
        // A button carries no value: it is written with the empty alternative and there is nothing
        // to read back, so it adds neither to the count nor to the types below.
        if (option->type == OptionType::Button) {
            EXPECT_EQ(writeOption(handle, *option, std::monostate{}).status, SANE_STATUS_GOOD);
            continue;
        }
        const OptionValue wanted = anotherAllowedValue(*option);
        ASSERT_FALSE(std::holds_alternative<std::monostate>(wanted));
        // If the constraint left just one choice, wanted would equal the present value and the
        // read-back would pass even for a write that did nothing.
        EXPECT_NE(wanted, option->value) << "the check would not show a change";
        const OptionWrite written = writeOption(handle, *option, wanted);
        ASSERT_EQ(written.status, SANE_STATUS_GOOD) << describe(wanted);

        const std::optional<OptionDescriptor> after = find(name);
        ASSERT_TRUE(after);
        // With the inexact flag the device has kept something other than what was sent, so the
        // snapshot is compared with what the device holds and not with the wanted value.
        if (written.info & SANE_INFO_INEXACT) {
            EXPECT_TRUE(sameValue(option->type, after->value, deviceValue(handle, option->index)))
                << describe(after->value);
        } else {
            EXPECT_TRUE(sameValue(option->type, after->value, wanted))
                << "sent " << describe(wanted) << ", read back " << describe(after->value);
        }
        ++checked;
        typesChecked.insert(option->type);
        // The descriptor comes from after the write and the value from before it, so the restoring
        // write uses the newest description of the option.
        EXPECT_EQ(writeOption(handle, *after, option->value).status, SANE_STATUS_GOOD);
    }
    // Without these two checks the test would pass if every option were skipped. Button and Group
    // are missing from the set because no value of theirs is compared.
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
    // The line above would also hold if the device had kept 100 exactly. This one proves that the
    // value was altered and that the altered value is what the descriptor shows.
    EXPECT_NE(after->value, OptionValue(std::vector<double>{100}));
}

TEST_F(TestScanner, AnInactiveOptionHasNoValueUntilItComesIntoUse)
{
    std::optional<OptionDescriptor> threePass = find("three-pass");
    ASSERT_TRUE(threePass);
    EXPECT_FALSE(threePass->state().active);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(threePass->value));
    // An explicit refresh must not bring in a value either while the option is inactive.
    refreshValue(handle, *threePass);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(threePass->value));

    const std::optional<OptionDescriptor> mode = find("mode");
    ASSERT_TRUE(mode);
    // Choosing Color is what brings three-pass into use. The reload flag says that descriptors
    // read earlier are out of date, and threePass is a copy, so it has to be looked up again to
    // show the new state.
    const OptionWrite written = writeOption(handle, *mode, std::string("Color"));
    ASSERT_EQ(written.status, SANE_STATUS_GOOD);
    EXPECT_TRUE(written.info & SANE_INFO_RELOAD_OPTIONS);
    threePass = find("three-pass");
    ASSERT_TRUE(threePass);
    EXPECT_TRUE(threePass->state().active);
    // A bool that is false differs from the empty alternative seen above: the option now has a
    // value.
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
        // Only a refusal is required here, not a particular status. The checks below add that a
        // refused write asks for no reload and leaves the held value alone.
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
    // Each row breaks a different rule: text, a bool or an empty list for a number, NaN, a number
    // for text or for a bool, and no value at all. The string option holds 97 bytes with its
    // terminator, so 97 characters need 98 and are one too many.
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
    // Only the local copy changes; the device still has an Int. The write must be refused, and the
    // refresh must drop the value instead of reading the integer's bits as a Fixed number.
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
    // The limits differ by type. 1e9 would fit an Int, but as Fixed it is multiplied by 65536 and
    // passes INT_MAX, so the most that can be kept is just under 32768. The 2.6 row shows
    // rounding: cutting off the fraction would give 2.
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
        // Exact comparison works for Fixed too, as both sides come from the same word through
        // SANE_UNFIX.
        EXPECT_EQ(deviceValue(handle, option->index), OptionValue(std::vector<double>{test.kept}));
    }
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The result has to become the exit status, which is nonzero after a failure; otherwise a
    // failed run would count as passed.
    return RUN_ALL_TESTS();
}
