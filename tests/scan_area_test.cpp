#include "scan/ScanArea.h"
#include "scan/FormatChoice.h"
#include "scan/ScanMode.h"

#include <gtest/gtest.h>

namespace {

OptionDescriptor geometry(const std::string& name, double value, double max = 200, double quant = 1)
{
    OptionDescriptor option;
    option.name = name;
    option.type = OptionType::Fixed;
    option.capabilities = OptionCapability::SoftSelect | OptionCapability::SoftDetect;
    option.constraint = ConstraintKind::Range;
    option.range = {0, max, quant};
    option.valueCount = 1;
    option.value = std::vector<double>{value};
    return option;
}

OptionList bed(double left, double top, double right, double bottom)
{
    return {geometry("tl-x", left), geometry("tl-y", top), geometry("br-x", right), geometry("br-y", bottom)};
}

double valueOf(const OptionSetting& setting)
{
    return std::get<std::vector<double>>(setting.value).front();
}

}

TEST(BedArea, IsReadFromTheGeometryOptions)
{
    EXPECT_EQ(currentBedArea(bed(0, 0, 80, 100)), (BedArea{0, 0, 0.4, 0.5}));
    EXPECT_TRUE(currentBedArea(bed(0, 0, 200, 200))->isWholeBed());
    OptionList missing = bed(0, 0, 80, 100);
    missing.pop_back();
    EXPECT_FALSE(currentBedArea(missing).has_value());
    OptionList inactive = bed(0, 0, 80, 100);
    inactive[2].capabilities |= OptionCapability::Inactive;
    EXPECT_FALSE(currentBedArea(inactive).has_value());
    OptionList degenerate = bed(0, 0, 80, 100);
    degenerate[0].range = {5, 5, 0};
    EXPECT_FALSE(currentBedArea(degenerate).has_value());
}

TEST(BedArea, BecomesSnappedOptionValuesInOrder)
{
    const auto settings = bedAreaSettings(bed(0, 0, 200, 200), {0.1, 0.25, 0.503, 0.75});
    ASSERT_EQ(settings.size(), 4u);
    EXPECT_EQ(settings[0].option.name, "tl-x");
    EXPECT_EQ(valueOf(settings[0]), 20);
    EXPECT_EQ(valueOf(settings[1]), 50);
    EXPECT_EQ(valueOf(settings[2]), 101);  // 100.6 snapped to the 1 mm step
    EXPECT_EQ(valueOf(settings[3]), 150);
}

TEST(BedArea, ADragInAnyDirectionGivesTheSameArea)
{
    const auto forwards = bedAreaSettings(bed(0, 0, 200, 200), {0.1, 0.2, 0.6, 0.7});
    const auto backwards = bedAreaSettings(bed(0, 0, 200, 200), {0.6, 0.7, 0.1, 0.2});
    ASSERT_EQ(forwards.size(), backwards.size());
    for (std::size_t i = 0; i < forwards.size(); ++i)
        EXPECT_EQ(valueOf(forwards[i]), valueOf(backwards[i]));
    EXPECT_EQ(normalised({-0.5, 2, 0.5, 0.25}), (BedArea{0, 0.25, 0.5, 1}));
}

TEST(ScanMode, LineArtIsToldByDepthOrModeName)
{
    const auto withMode = [](const std::string& mode, double depth) {
        OptionDescriptor modeOption;
        modeOption.name = "mode";
        modeOption.type = OptionType::String;
        modeOption.value = mode;
        OptionDescriptor depthOption = geometry("depth", depth, 16);
        depthOption.type = OptionType::Int;
        return OptionList{modeOption, depthOption};
    };
    const std::vector<std::tuple<std::string, double, bool>> cases{
        {"Gray", 8, false}, {"Color", 16, false}, {"Gray", 1, true},
        {"Lineart", 8, true}, {"Black & White", 8, true}, {"Halftone", 8, true},
    };
    for (const auto& [mode, depth, lineArt] : cases) {
        EXPECT_EQ(producesLineArt(withMode(mode, depth)), lineArt) << mode << " " << depth;
        EXPECT_EQ(formatForSettings(ImageFormat::Jpeg, withMode(mode, depth)),
                  lineArt ? ImageFormat::Png : ImageFormat::Jpeg);
    }
    EXPECT_EQ(formatForSettings(ImageFormat::Png, withMode("Lineart", 1)), ImageFormat::Png);
}
