/*
 * Exercises the rules that turn a scanner's option descriptors into what a user can see and
 * choose. Small descriptors are built by hand, and the tests follow them from capability bits to
 * state, from state to the two display filters, and from constraints to permitted numbers and
 * suggested choices. The rest recognise a document feeder by its source name and spell out units.
 * No device is involved.
 */
#include "scan/OptionModel.h"

#include <gtest/gtest.h>

namespace {

OptionDescriptor option(int index, std::string name, OptionType type, unsigned capabilities)
{
    OptionDescriptor descriptor;
    descriptor.index = index;
    descriptor.name = std::move(name);
    // Copied from the descriptor, because the parameter name has just been moved from.
    descriptor.title = descriptor.name;
    descriptor.type = type;
    descriptor.capabilities = capabilities;
    descriptor.valueCount = 1;
    return descriptor;
}

constexpr unsigned settable = OptionCapability::SoftSelect | OptionCapability::SoftDetect;

// Each entry beyond mode and resolution has one trait that matters to a filter: no name, a group,
// inactive, advanced, a button, or settable only on the device itself. Indices match positions in
// the list.
OptionList deviceOptions()
{
    OptionList options;
    options.push_back(option(0, "", OptionType::Int, OptionCapability::SoftDetect));
    options.push_back(option(1, "scan-mode-group", OptionType::Group, 0));
    options.push_back(option(2, "mode", OptionType::String, settable));
    options.push_back(option(3, "resolution", OptionType::Int, settable));
    options.push_back(option(4, "source", OptionType::String, settable | OptionCapability::Inactive));
    options.push_back(option(5, "depth", OptionType::Int, settable | OptionCapability::Advanced));
    options.push_back(option(6, "calibrate", OptionType::Button, OptionCapability::SoftSelect));
    options.push_back(option(7, "sensor", OptionType::Bool, OptionCapability::HardSelect | OptionCapability::SoftDetect));
    return options;
}

std::vector<std::string> names(const OptionList& options)
{
    std::vector<std::string> result;
    for (const auto& descriptor : options)
        result.push_back(descriptor.name);
    return result;
}

}

TEST(OptionState, FollowsTheCapabilityBits)
{
    using namespace OptionCapability;
    struct Case {
        OptionType type;
        unsigned capabilities;
        OptionState state;
    };
    // The flags are compared as one value. Inactive clears only the first flag, and HardSelect
    // does not count as settable by software. A group ignores its SoftSelect and SoftDetect bits,
    // as the last row shows.
    const std::vector<Case> cases{
        {OptionType::Int, SoftSelect | SoftDetect, {true, true, true, false, false}},
        {OptionType::Int, SoftSelect | SoftDetect | Inactive, {false, true, true, false, false}},
        {OptionType::Int, HardSelect | SoftDetect, {true, false, true, false, false}},
        {OptionType::Bool, SoftSelect | SoftDetect | Advanced | Automatic, {true, true, true, true, true}},
        {OptionType::Button, SoftSelect, {true, true, false, false, false}},
        {OptionType::Group, SoftSelect | SoftDetect, {true, false, false, false, false}},
    };
    for (const auto& c : cases) {
        OptionDescriptor descriptor = option(1, "x", c.type, c.capabilities);
        EXPECT_EQ(descriptor.state(), c.state) << "capabilities " << c.capabilities;
    }
}

TEST(DisplayModes, AreTwoFiltersOverTheSameList)
{
    const OptionList options = deviceOptions();
    // Simple mode keeps two of the eight options. Advanced mode drops only the unnamed option 0,
    // so even the inactive source and the hardware-set sensor stay listed. Both filters must keep
    // the device's order.
    EXPECT_EQ(names(filtered(options, shownInSimpleMode)), (std::vector<std::string>{"mode", "resolution"}));
    EXPECT_EQ(names(filtered(options, shownInAdvancedMode)),
              (std::vector<std::string>{"scan-mode-group", "mode", "resolution", "source", "depth", "calibrate",
                                        "sensor"}));
}

TEST(ConstrainedNumber, SnapsToTheRangeStepOrTheNearestWord)
{
    OptionDescriptor ranged = option(1, "resolution", OptionType::Int, settable);
    ranged.constraint = ConstraintKind::Range;
    // Minimum, maximum and step. Steps count from the minimum: 310 is 10.4 steps above 50 and goes
    // down to 50 + 10 * 25 = 300, while 313 is 10.52 steps and goes up to 325. Values outside are
    // held at the nearer end.
    ranged.range = {50, 1200, 25};
    EXPECT_EQ(constrainedNumber(ranged, 10), 50);
    EXPECT_EQ(constrainedNumber(ranged, 5000), 1200);
    EXPECT_EQ(constrainedNumber(ranged, 310), 300);
    EXPECT_EQ(constrainedNumber(ranged, 313), 325);

    OptionDescriptor listed = option(1, "resolution", OptionType::Int, settable);
    listed.constraint = ConstraintKind::WordList;
    listed.wordList = {75, 150, 300, 600};
    // 200 is 50 away from 150 but 100 away from 300.
    EXPECT_EQ(constrainedNumber(listed, 200), 150);
    EXPECT_EQ(constrainedNumber(listed, 10000), 600);

    // A list without entries has no nearest word, so the number must come back unchanged.
    OptionDescriptor emptyList = listed;
    emptyList.wordList.clear();
    EXPECT_EQ(constrainedNumber(emptyList, 123), 123);

    OptionDescriptor inverted = ranged;
    // A device may report nonsense: here the minimum lies above the maximum and the step is 0. The
    // result must be the stated minimum, without dividing by the step; std::clamp would be
    // undefined for such bounds.
    inverted.range = {1200, 50, 0};
    EXPECT_EQ(constrainedNumber(inverted, 5000), 1200);
}

TEST(NumberChoices, OfferUsualValuesInsideTheRangeAndTheCurrentOne)
{
    OptionDescriptor resolution = option(1, "resolution", OptionType::Int, settable);
    resolution.constraint = ConstraintKind::Range;
    resolution.range = {1, 1200, 1};
    resolution.value = std::vector<double>{50};
    EXPECT_EQ(numberChoices(resolution),
              (std::vector<double>{50, 75, 100, 150, 200, 300, 600, 1200}));

    // Both the range and the step filter the usual values: 75 is too low, 150 falls between steps,
    // 600 is too high. 400 can be reached but is not a usual value, so it is not offered.
    resolution.range = {100, 400, 100};
    resolution.value = std::vector<double>{100};
    EXPECT_EQ(numberChoices(resolution), (std::vector<double>{100, 200, 300}));

    // With neither a value nor a constraint there is nothing to base a choice on, and the list
    // stays empty.
    resolution.value = std::monostate{};
    resolution.constraint = ConstraintKind::None;
    EXPECT_TRUE(numberChoices(resolution).empty());
}

TEST(FeederSource, IsRecognisedByTheUsualNames)
{
    // "Duplex" on its own counts as a feeder, and an empty source name does not.
    const std::vector<std::pair<std::string, bool>> cases{
        {"Automatic Document Feeder", true}, {"ADF Front", true}, {"ADF Duplex", true}, {"Duplex", true},
        {"Flatbed", false}, {"Transparency Adapter", false}, {"", false},
    };
    for (const auto& [source, feeder] : cases)
        EXPECT_EQ(isFeederSource(source), feeder) << source;
}

TEST(FeederChosen, ReadsTheSourceTheDeviceHoldsNow)
{
    OptionDescriptor source = option(1, "source", OptionType::String, settable);
    source.value = std::string("Automatic Document Feeder");
    EXPECT_TRUE(feederChosen({source}));
    source.value = std::string("Flatbed");
    EXPECT_FALSE(feederChosen({source}));
    // The value can hold other types than text. A source carrying numbers must be answered with
    // false rather than fail on the wrong alternative, and so must a list without any source.
    source.value = std::vector<double>{1};
    EXPECT_FALSE(feederChosen({source}));
    EXPECT_FALSE(feederChosen({}));
}

TEST(UnitSymbol, ShowsEveryUnit)
{
    EXPECT_EQ(unitSymbol(OptionUnit::Dpi), "dpi");
    EXPECT_EQ(unitSymbol(OptionUnit::Millimetre), "mm");
    EXPECT_EQ(unitSymbol(OptionUnit::Percent), "%");
    // The expected text uses the micro sign U+00B5, not the Greek letter mu U+03BC, which looks
    // the same but would not compare equal.
    EXPECT_EQ(unitSymbol(OptionUnit::Microsecond), "\u00B5s");
    EXPECT_EQ(unitSymbol(OptionUnit::None), "");
}
