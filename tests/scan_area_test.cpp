/*
 * Checks how a chosen part of the scanner bed, or a paper size, becomes values for the edge
 * options, and how it is read back from them. No device is needed: small helpers build option
 * lists by hand, and applied() puts computed settings into a copy of such a list, so a test can go
 * from choice to settings and back to choice. The edges keep the order left, top, right, bottom
 * throughout, and tests pick them by index. One further test covers line art and the image format
 * that follows from it.
 */
#include "scan/ScanArea.h"
#include "scan/FormatChoice.h"
#include "scan/ScanMode.h"

#include <gtest/gtest.h>

namespace {

// Builds an active, settable number option whose range starts at 0. A caller that needs another
// minimum, unit or type changes the result afterwards, and a quant of 0 means that values have no
// step.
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

// The setting must hold a non-empty list of numbers; another alternative makes std::get throw and
// fails the test.
double valueOf(const OptionSetting& setting)
{
    return std::get<std::vector<double>>(setting.value).front();
}

}

TEST(BedArea, IsReadFromTheGeometryOptions)
{
    // Areas are fractions of each edge's range: 80 of 200 is 0.4 and 100 of 200 is 0.5.
    EXPECT_EQ(currentBedArea(bed(0, 0, 80, 100)), (BedArea{0, 0, 0.4, 0.5}));
    EXPECT_TRUE(currentBedArea(bed(0, 0, 200, 200))->isWholeBed());
    OptionList missing = bed(0, 0, 80, 100);
    // Drops br-y. All four edges are needed, and an absent or inactive one gives no area instead
    // of a guessed one.
    missing.pop_back();
    EXPECT_FALSE(currentBedArea(missing).has_value());
    OptionList inactive = bed(0, 0, 80, 100);
    inactive[2].capabilities |= OptionCapability::Inactive;
    EXPECT_FALSE(currentBedArea(inactive).has_value());
    OptionList degenerate = bed(0, 0, 80, 100);
    // A range whose ends are equal has no length to take a fraction of, so there is no area.
    degenerate[0].range = {5, 5, 0};
    EXPECT_FALSE(currentBedArea(degenerate).has_value());
}

TEST(BedArea, BecomesSnappedOptionValuesInOrder)
{
    // Each fraction is scaled to the 200 mm range: 0.1 gives 20, 0.25 gives 50 and 0.75 gives 150.
    // The four results differ, so exchanged edges would be noticed.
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
    // Coordinates are limited to 0 to 1 and put in order. Across, -0.5 becomes 0; down, 2 becomes
    // 1 and then changes places with 0.25, as the top must be the smaller.
    EXPECT_EQ(normalised({-0.5, 2, 0.5, 0.25}), (BedArea{0, 0.25, 0.5, 1}));
}

TEST(ScanMode, LineArtIsToldByDepthOrModeName)
{
    const auto withMode = [](const std::string& mode, double depth) {
        OptionDescriptor modeOption;
        modeOption.name = "mode";
        modeOption.type = OptionType::String;
        modeOption.value = mode;
        // Reuses the edge helper for its range and value, with 16 as the maximum, and then turns
        // the result into an Int option.
        OptionDescriptor depthOption = geometry("depth", depth, 16);
        depthOption.type = OptionType::Int;
        return OptionList{modeOption, depthOption};
    };
    // Either sign is enough alone: a depth of 1 makes Gray line art, and a mode name such as
    // Lineart does so even at a depth of 8.
    const std::vector<std::tuple<std::string, double, bool>> cases{
        {"Gray", 8, false}, {"Color", 16, false}, {"Gray", 1, true},
        {"Lineart", 8, true}, {"Black & White", 8, true}, {"Halftone", 8, true},
    };
    for (const auto& [mode, depth, lineArt] : cases) {
        EXPECT_EQ(producesLineArt(withMode(mode, depth)), lineArt) << mode << " " << depth;
        // Line art turns a choice of JPEG into PNG, while other modes keep JPEG. The check after
        // the loop shows that a choice of PNG stays as it is.
        EXPECT_EQ(formatForSettings(ImageFormat::Jpeg, withMode(mode, depth)),
                  lineArt ? ImageFormat::Png : ImageFormat::Jpeg);
    }
    EXPECT_EQ(formatForSettings(ImageFormat::Png, withMode("Lineart", 1)), ImageFormat::Png);
}

namespace {

// Width and height are lengths, not end positions: 200 by 200 with a minimum of 10 gives edges
// that run from 10 to 210. The edges start at the ends of their ranges, so the whole bed is
// selected.
OptionList bedInMillimetres(double width, double height, double min = 0)
{
    OptionList options{geometry("tl-x", min, min + width), geometry("tl-y", min, min + height),
                       geometry("br-x", min + width, min + width), geometry("br-y", min + height, min + height)};
    for (OptionDescriptor& edge : options) {
        // The helper sets every range to start at 0, so the real minimum has to be put in here.
        edge.range.min = min;
        edge.unit = OptionUnit::Millimetre;
    }
    return options;
}

// The values a device holds after it took these settings.
OptionList applied(OptionList options, const std::vector<OptionSetting>& settings)
{
    for (const OptionSetting& setting : settings) {
        for (OptionDescriptor& option : options) {
            if (option.name == setting.option.name)
                option.value = setting.value;
        }
    }
    return options;
}

// A vector of pairs, not a map, so that comparing it also checks the order in which the settings
// would be sent.
std::vector<std::pair<std::string, double>> namedValues(const std::vector<OptionSetting>& settings)
{
    std::vector<std::pair<std::string, double>> values;
    for (const OptionSetting& setting : settings)
        values.emplace_back(setting.option.name, valueOf(setting));
    return values;
}

}

TEST(PaperSize, OnlySizesThatFitTheBedAreOffered)
{
    using enum PaperSize;
    // Pixels have no known length, so no paper can be compared with this bed and only the whole
    // bed remains.
    OptionList pixels = bedInMillimetres(200, 200);
    for (OptionDescriptor& edge : pixels)
        edge.unit = OptionUnit::Pixel;
    OptionList fixedArea = bedInMillimetres(200, 200);
    // With br-y inactive the area can't be set at all, so not even the whole bed is offered.
    fixedArea[3].capabilities |= OptionCapability::Inactive;
    // A5 is 148 by 210 mm and too tall for the 200 mm square, while A6 at 105 by 148 fits. US
    // Letter is 215.9 mm wide and still counts as fitting 215.8999, so a tiny shortfall, as Fixed
    // rounding causes, must be tolerated.
    const std::vector<std::tuple<std::string, OptionList, std::vector<PaperSize>>> cases{
        {"the test scanner's 200 mm square", bedInMillimetres(200, 200), {WholeBed, A6}},
        {"a letter-wide bed, a hair under 215.9 mm", bedInMillimetres(215.8999, 297.0001),
         {WholeBed, A4, A5, A6, UsLetter}},
        {"a legal-size bed", bedInMillimetres(216, 356), {WholeBed, A4, A5, A6, UsLetter, UsLegal}},
        {"an area in pixels", pixels, {WholeBed}},
        {"an area that cannot be set", fixedArea, {}},
    };
    for (const auto& [what, options, sizes] : cases)
        EXPECT_EQ(paperSizesThatFit(options), sizes) << what;
    EXPECT_EQ(paperSizeName(UsLetter), "US Letter");
    EXPECT_EQ(paperSizeName(WholeBed), "Whole bed");
}

TEST(PaperSize, SetsTheAreaFromTheBedsCorner)
{
    const OptionList bed = bedInMillimetres(200, 200, 10);
    const auto settings = paperSizeSettings(bed, PaperSize::A6);
    // The paper starts at the range minimum and not at 0: 10 + 105 gives the right edge 115, and
    // 10 + 148 gives the bottom edge 158.
    EXPECT_EQ(namedValues(settings), (std::vector<std::pair<std::string, double>>{
                                         {"tl-x", 10}, {"tl-y", 10}, {"br-x", 115}, {"br-y", 158}}));
    EXPECT_TRUE(paperSizeSettings(bed, PaperSize::A4).empty()) << "A4 is taller than the bed";
    // Custom stands for an area that matches no paper, so it has no dimensions to set.
    EXPECT_TRUE(paperSizeSettings(bed, PaperSize::Custom).empty());
    // The bed has just been reduced to A6, so this shows that the whole bed comes from the ranges
    // of the edges and not from their present values.
    EXPECT_EQ(namedValues(paperSizeSettings(applied(bed, settings), PaperSize::WholeBed)),
              (std::vector<std::pair<std::string, double>>{
                  {"tl-x", 10}, {"tl-y", 10}, {"br-x", 210}, {"br-y", 210}}));
}

TEST(PaperSize, IsReadBackFromTheArea)
{
    const OptionList bed = bedInMillimetres(215.9, 297);
    // The helper leaves the edges at the ends of their ranges, which must be read as the whole
    // bed.
    EXPECT_EQ(currentPaperSize(bed), PaperSize::WholeBed);
    for (PaperSize size : {PaperSize::A4, PaperSize::A5, PaperSize::A6, PaperSize::UsLetter}) {
        const OptionList chosen = applied(bed, paperSizeSettings(bed, size));
        EXPECT_EQ(currentPaperSize(chosen), size) << paperSizeName(size);
        EXPECT_TRUE(paperSizeMatches(chosen, size));
    }
    // 215.9 mm on a 1 mm step: 216 would leave the bed, 215 is still US Letter.
    EXPECT_EQ(valueOf(paperSizeSettings(bed, PaperSize::UsLetter)[2]), 215);
    // About 86 by 119 mm, which is no known paper, so the area counts as custom.
    const OptionList dragged = applied(bed, bedAreaSettings(bed, {0.1, 0.1, 0.5, 0.5}));
    EXPECT_EQ(currentPaperSize(dragged), PaperSize::Custom);
    EXPECT_FALSE(paperSizeMatches(dragged, PaperSize::WholeBed));
}

TEST(AreaExtent, IsTheAreaInTheUnitOfItsEdges)
{
    const OptionList bed = bedInMillimetres(200, 200, 10);
    const auto extent = areaExtent(applied(bed, paperSizeSettings(bed, PaperSize::A6)));
    ASSERT_TRUE(extent.has_value());
    // Left and top are device positions and include the bed's minimum of 10; width and height are
    // differences, so 115 - 10 gives 105.
    EXPECT_EQ((std::array{extent->left, extent->top, extent->width, extent->height}),
              (std::array{10.0, 10.0, 105.0, 148.0}));
    EXPECT_EQ(extent->unit, OptionUnit::Millimetre);
    // Edges given the wrong way round still make an area.
    const auto swapped = areaExtent(applied(bed, {{bed[0], std::vector<double>{50.0}}, {bed[2], std::vector<double>{20.0}}}));
    // The edges were 50 on the left and 20 on the right. The smaller becomes the left side and the
    // distance between them the width.
    EXPECT_EQ(swapped->left, 20);
    EXPECT_EQ(swapped->width, 30);
    OptionList inactive = bed;
    inactive[1].capabilities |= OptionCapability::Inactive;
    EXPECT_FALSE(areaExtent(inactive).has_value());
}

TEST(PaperSize, AFeederGetsItsPageSizeFirst)
{
    // The page's range is the largest paper; the edges' ranges follow the
    // page chosen now (here a small one), so they must not limit the choice.
    OptionList feeder = bedInMillimetres(100, 100);
    // The step is 0 so that sizes such as 355.6 mm are not rounded. The page is 100 mm at present
    // but may go up to the maximum given here.
    OptionDescriptor width = geometry("page-width", 100, 215.9, 0);
    OptionDescriptor height = geometry("page-height", 100, 355.6, 0);
    // The helper leaves the unit at its default, and without millimetres these lengths could not
    // be compared with paper.
    width.unit = height.unit = OptionUnit::Millimetre;
    feeder.push_back(width);
    feeder.push_back(height);
    const std::vector<PaperSize> sizes = paperSizesThatFit(feeder);
    // The edges alone allow just 100 by 100 mm, less than A6. US Legal can be offered only if the
    // page's range decides.
    EXPECT_EQ(sizes.back(), PaperSize::UsLegal);
    // The page size has to come first: a device whose edges still follow the 100 mm page could not
    // take 210 for br-x. The edge values are therefore not cut to their present ranges.
    EXPECT_EQ(namedValues(paperSizeSettings(feeder, PaperSize::A4)),
              (std::vector<std::pair<std::string, double>>{{"page-width", 210},
                                                           {"page-height", 297},
                                                           {"tl-x", 0},
                                                           {"tl-y", 0},
                                                           {"br-x", 210},
                                                           {"br-y", 297}}));
}
