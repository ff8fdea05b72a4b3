// Devices' own words for sources and modes, as real backends send them,
// become the few kinds simple mode offers; what fits none stays the device's.
#include "scan/DeviceWords.h"

#include <gtest/gtest.h>

namespace {

OptionDescriptor wordList(const std::string& name, std::vector<std::string> words, std::string current)
{
    OptionDescriptor option;
    option.index = 1;
    option.name = name;
    option.type = OptionType::String;
    option.capabilities = OptionCapability::SoftSelect | OptionCapability::SoftDetect;
    option.valueCount = 64;
    option.constraint = ConstraintKind::StringList;
    option.stringList = std::move(words);
    option.value = std::move(current);
    return option;
}

std::vector<std::string> words(const std::vector<PlainChoice>& choices)
{
    std::vector<std::string> result;
    for (const PlainChoice& choice : choices)
        result.push_back(choice.word);
    return result;
}

}

TEST(DeviceWords, SourcesOfRealDevicesBecomeTheirKind)
{
    const std::vector<std::pair<std::string, SourceKind>> cases{
        {"Flatbed", SourceKind::Flatbed},
        {"FlatBed", SourceKind::Flatbed},
        {"Document Table", SourceKind::Flatbed},
        {"Normal", SourceKind::Flatbed},
        {"ADF", SourceKind::Feeder},
        {"ADF Front", SourceKind::Feeder},
        {"ADF Back", SourceKind::Feeder},
        {"Automatic Document Feeder", SourceKind::Feeder},
        {"ADF Duplex", SourceKind::FeederBothSides},
        {"Automatic Document Feeder(left aligned,Duplex)", SourceKind::FeederBothSides},
        {"Duplex", SourceKind::FeederBothSides},
        {"Transparency Adapter", SourceKind::Other},
        {"Film", SourceKind::Other},
        {"Camera 3", SourceKind::Other},
        {"", SourceKind::Other},
    };
    for (const auto& [word, kind] : cases)
        EXPECT_EQ(sourceKindOf(word), kind) << word;
}

TEST(DeviceWords, ModesOfRealDevicesBecomeTheirKind)
{
    const std::vector<std::pair<std::string, ModeKind>> cases{
        {"Color", ModeKind::Colour},
        {"24bit Color[Fast]", ModeKind::Colour},
        {"48bit RGB", ModeKind::Colour},
        {"Gray", ModeKind::Grey},
        {"True Gray", ModeKind::Grey},
        {"Greyscale", ModeKind::Grey},
        {"Lineart", ModeKind::LineArt},
        {"Black & White", ModeKind::LineArt},
        {"Binary", ModeKind::LineArt},
        // Dithered for pictures: not the line art a text page wants.
        {"Halftone", ModeKind::Other},
        {"Gray[Error Diffusion]", ModeKind::Other},
        {"Infrared", ModeKind::Other},
    };
    for (const auto& [word, kind] : cases)
        EXPECT_EQ(modeKindOf(word), kind) << word;
}

TEST(DeviceWords, SimpleModeOffersOneEntryPerKindAndKeepsUnknownWords)
{
    struct Case {
        std::string name;
        std::vector<std::string> list;
        std::string current;
        std::vector<std::string> offered;
        int chosen;
    };
    const std::vector<Case> cases{
        // Kinds in their own order, whatever the device's.
        {"source", {"ADF Duplex", "ADF Front", "ADF Back", "FlatBed"}, "ADF Back",
         {"FlatBed", "ADF Back", "ADF Duplex"}, 1},
        // Not chosen now: the front stands for the feeder, not the back.
        {"source", {"ADF Back", "ADF Front", "ADF Duplex"}, "ADF Duplex", {"ADF Front", "ADF Duplex"}, 1},
        {"source", {"Flatbed", "Transparency Adapter", "ADF"}, "Transparency Adapter",
         {"Flatbed", "ADF", "Transparency Adapter"}, 2},
        {"mode", {"Black & White", "Gray[Error Diffusion]", "True Gray", "24bit Color[Fast]", "24bit Color"},
         "24bit Color", {"24bit Color", "True Gray", "Black & White", "Gray[Error Diffusion]"}, 0},
        {"mode", {"Lineart", "Halftone", "Gray", "Color"}, "Gray", {"Color", "Gray", "Lineart", "Halftone"}, 1},
        // A value the list does not hold is chosen by no entry.
        {"mode", {"Gray", "Color"}, "Sepia", {"Color", "Gray"}, -1},
        {"depth", {"8"}, "8", {}, -1},
    };
    for (const Case& c : cases) {
        const OptionDescriptor option = wordList(c.name, c.list, c.current);
        const std::vector<PlainChoice> choices = plainChoices(option);
        EXPECT_EQ(words(choices), c.offered) << c.name << " " << c.current;
        EXPECT_EQ(plainChoiceIndex(choices, option), c.chosen) << c.name << " " << c.current;
    }
}

TEST(DeviceWords, EntriesCarryTheirKind)
{
    const std::vector<PlainChoice> choices =
        plainChoices(wordList("source", {"Flatbed", "ADF Duplex", "Film"}, "Flatbed"));
    EXPECT_EQ(choices, (std::vector<PlainChoice>{{static_cast<int>(SourceKind::Flatbed), "Flatbed"},
                                                 {static_cast<int>(SourceKind::FeederBothSides), "ADF Duplex"},
                                                 {static_cast<int>(SourceKind::Other), "Film"}}));
}
