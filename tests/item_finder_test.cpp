#include "scan/ItemFinder.h"
#include "made_glass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using made_glass::Face;
using made_glass::Glass;
using made_glass::Thing;

namespace {

const made_glass::Rgb thermalPaper{231, 231, 229};  // a few levels under the lid's 238
const made_glass::Rgb lidWhite{238, 238, 238};
const made_glass::Rgb photoPaper{200, 190, 170};
const made_glass::Rgb blueCard{170, 200, 245};

Thing receipt{20, 15, 80, 190, thermalPaper, Face::Print};

// The enclosing box of a thing turned about its centre, in mm.
struct Expected {
    double left, top, width, height;
};

Expected enclosing(const Thing& t)
{
    const double a = std::abs(t.degrees) * M_PI / 180;
    const double w = t.width * std::cos(a) + t.height * std::sin(a);
    const double h = t.width * std::sin(a) + t.height * std::cos(a);
    return {t.left + (t.width - w) / 2, t.top + (t.height - h) / 2, w, h};
}

// The last two members have defaults, so a row names channels and dpi only where they differ from
// a colour preview at 75 dpi.
struct Case {
    std::string name;
    std::vector<Thing> things;
    GlassVerdict verdict;
    int channels = 3;
    double dpi = 75;
};

// Listed in the order the finder must return them. The first photo lies 2 mm lower than the second
// yet comes first, so reading order cannot be a plain sort by the top edge.
const std::vector<Thing> threePhotos{{10, 12, 89, 127, photoPaper, Face::Photo},
                                     {112, 10, 89, 127, photoPaper, Face::Photo},
                                     {55, 152, 89, 127, photoPaper, Face::Photo, 4}};

const std::vector<Case> cases{
    {"an empty glass", {}, GlassVerdict::Empty},
    {"a fleck of dust", {{100, 100, 1.5, 1, {90, 90, 90}, Face::Plain, 0, false}}, GlassVerdict::Empty},
    {"a till receipt", {receipt}, GlassVerdict::Items},
    {"a till receipt, grey preview", {receipt}, GlassVerdict::Items, 1},
    {"a blank sheet of the lid's white, shown by its shadow", {{30, 40, 148, 105, lidWhite}}, GlassVerdict::Items},
    {"a card in the corner", {{0, 0, 85.6, 54, blueCard, Face::Photo, 0, false}}, GlassVerdict::Items},
    {"three photos, one turned", threePhotos, GlassVerdict::Items},
    // The window's own preview resolution where the device offers it.
    {"a till receipt at 50 dpi", {receipt}, GlassVerdict::Items, 3, 50},
    {"three photos at 50 dpi", threePhotos, GlassVerdict::Items, 3, 50},
    {"a blank sheet of the lid's white at 50 dpi", {{30, 40, 148, 105, lidWhite}}, GlassVerdict::Items, 1, 50},
    {"a full A4 sheet of print", {{0, 0, 210, 297, {244, 244, 246}, Face::Print}}, GlassVerdict::CoversBed},
    {"a full A4 sheet of the lid's white", {{0, 0, 210, 297, lidWhite, Face::Print}}, GlassVerdict::CoversBed},
};

}

TEST(GlassItems, AreFoundOnlyWhereSomethingLies)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Glass glass;
        glass.things = c.things;
        glass.dpi = c.dpi;
        const made_glass::Image image = made_glass::make(glass);
        // The grey copy needs a name of its own because pixels receives a pointer into it; a
        // temporary would be gone before the finder reads it.
        const std::vector<std::uint8_t> grey = image.grey();
        const PreviewPixels pixels = c.channels == 3 ? image.pixels()
                                                     : PreviewPixels{grey.data(), image.width, image.height,
                                                                     image.width, 1};
        const GlassFinding found = findGlassItems(pixels, glass.bed);
        // A wrong verdict ends the whole test, so the cases after it are not run; the trace above
        // names the one that failed.
        ASSERT_EQ(found.verdict, c.verdict);
        if (c.verdict != GlassVerdict::Items) {
            EXPECT_TRUE(found.items.empty());
            continue;
        }
        // The things are listed in reading order. The shadow of a sheet's
        // edge is left out of its box; beside a photograph darker than the
        // shadow it cannot be told apart, and adds a pixel (1/3 mm) a side.
        ASSERT_EQ(found.items.size(), c.things.size());
        for (std::size_t i = 0; i < c.things.size(); ++i) {
            const Expected want = enclosing(c.things[i]);
            const GlassItem& got = found.items[i];
            // One pixel is about 0.34 mm at 75 dpi and 0.51 mm at 50 dpi, so 1.5 mm leaves room
            // for roughly three pixels at the coarser resolution.
            EXPECT_NEAR(got.widthMm, want.width, 1.5) << "item " << i;
            EXPECT_NEAR(got.heightMm, want.height, 1.5) << "item " << i;
            EXPECT_NEAR(got.box.left * glass.bed.width, want.left, 1.0) << "item " << i;
            EXPECT_NEAR(got.box.top * glass.bed.height, want.top, 1.0) << "item " << i;
        }
    }
}

// Tries 24 empty glasses with noise of 5 levels instead of the usual 3. That comes close to the 7
// levels between the lid and thermal paper, so a finder made more sensitive for receipts may fail
// here.
TEST(GlassItems, NoiseAloneNeverMakesAnItem)
{
    for (double dpi : {50.0, 75.0})
        for (unsigned seed = 1; seed <= 12; ++seed) {
            Glass glass;
            glass.seed = seed;
            glass.noise = 5;
            glass.dpi = dpi;
            // pixels() points into the temporary image, which lives until the end of this full
            // expression; storing its result for a later line would leave it dangling.
            EXPECT_EQ(findGlassItems(made_glass::make(glass).pixels(), glass.bed).verdict, GlassVerdict::Empty)
                << "seed " << seed << " at " << dpi << " dpi";
        }
}

// The preview's fields are data, width, height, bytes per row and channels. Refused in turn are a
// 4 x 4 picture, rows of 32 bytes for 64 pixels, two channels, and a bed without width.
TEST(GlassItems, APreviewTooSmallOrMalformedIsNotJudged)
{
    const std::vector<std::uint8_t> few(4 * 4, 200);
    EXPECT_EQ(findGlassItems({few.data(), 4, 4, 4, 1}, {216, 297}).verdict, GlassVerdict::Unsure);
    const std::vector<std::uint8_t> some(64 * 64, 200);
    EXPECT_EQ(findGlassItems({some.data(), 64, 64, 32, 1}, {216, 297}).verdict, GlassVerdict::Unsure);
    EXPECT_EQ(findGlassItems({some.data(), 64, 64, 64, 2}, {216, 297}).verdict, GlassVerdict::Unsure);
    EXPECT_EQ(findGlassItems({some.data(), 64, 64, 64, 1}, {0, 297}).verdict, GlassVerdict::Unsure);
}

TEST(GlassItems, ManyScrapsAreNotTakenForItems)
{
    Glass glass;
    // Twenty dark squares of 20 mm, 30 mm apart across and 35 mm down, all well inside the bed.
    // Each is plain to see, so it is their number that must lead to Unsure.
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 4; ++column)
            glass.things.push_back({10.0 + column * 50, 10.0 + row * 55, 20, 20, {120, 120, 120}});
    EXPECT_EQ(findGlassItems(made_glass::make(glass).pixels(), glass.bed).verdict, GlassVerdict::Unsure);
}

TEST(GlassItems, TheAreaEnclosesAllWithAMarginInsideTheBed)
{
    const BedSize bed{200, 300};
    // The left and bottom edges come from the first item, the top and right from the second. With
    // 1 mm of margin: 0.1 * 200 - 1 = 19, 0.1 * 300 - 1 = 29, 0.9 * 200 + 1 = 181 and 0.4 * 300 +
    // 1 = 121.
    const std::vector<GlassItem> items{{{0.1, 0.2, 0.3, 0.4}, 40, 60}, {{0.5, 0.1, 0.9, 0.3}, 80, 60}};
    const BedArea area = enclosingArea(items, bed, 1);
    EXPECT_NEAR(area.left * bed.width, 19, 1e-9);
    EXPECT_NEAR(area.top * bed.height, 29, 1e-9);
    EXPECT_NEAR(area.right * bed.width, 181, 1e-9);
    EXPECT_NEAR(area.bottom * bed.height, 121, 1e-9);
    // At the bed's corner the margin stops at its edge.
    const BedArea corner = itemArea({{0, 0, 0.5, 1}, 100, 300}, bed, 1);
    // Compared exactly, since an edge held at the bed's limit must be 0 or 1 itself. Only the
    // right edge has room for the margin: 0.5 * 200 + 1 = 101.
    EXPECT_EQ(corner.left, 0);
    EXPECT_EQ(corner.top, 0);
    EXPECT_EQ(corner.bottom, 1);
    EXPECT_NEAR(corner.right * bed.width, 101, 1e-9);
    // Without items there is nothing to enclose, and the area falls back to the whole bed.
    EXPECT_TRUE(enclosingArea({}, bed, 1).isWholeBed());
}

namespace {

struct Lying {
    std::string name;
    Thing thing;
    double dpi = 75;
};

// Turned about its centre; a photo on card casts a soft shadow all around.
Thing photoAt(double degrees, double softShadowMm = 0)
{
    Thing t{60, 80, 89, 127, photoPaper, Face::Photo, degrees};
    t.softShadowMm = softShadowMm;
    return t;
}

const std::vector<Lying> lyings{
    {"a straight photo", photoAt(0)},
    {"a photo 4° askew", photoAt(4)},
    {"a photo 4° askew the other way", photoAt(-4)},
    {"a photo 15° askew", photoAt(15)},
    {"a photo 20° askew", photoAt(20)},
    {"a photo 20° askew at 50 dpi", photoAt(-20), 50},
    {"a photo with a shadow all around", photoAt(0, 1.6)},
    {"a photo 4° askew with a shadow all around", photoAt(4, 1.6)},
    {"a photo 4° askew with a shadow all around at 50 dpi", photoAt(4, 1.6), 50},
    {"a receipt 4° askew with a shadow all around",
     [] {
         Thing t = receipt;
         t.degrees = 4;
         t.softShadowMm = 1.6;
         return t;
     }()},
    {"a card 15° askew", {70, 90, 85.6, 54, blueCard, Face::Photo, 15, false}},
};

}

TEST(GlassItems, AreMeasuredAsTheyLieAndBoxedTightly)
{
    for (const Lying& c : lyings) {
        SCOPED_TRACE(c.name);
        Glass glass;
        glass.things = {c.thing};
        glass.dpi = c.dpi;
        const GlassFinding found = findGlassItems(made_glass::make(glass).pixels(), glass.bed);
        ASSERT_EQ(found.verdict, GlassVerdict::Items);
        ASSERT_EQ(found.items.size(), 1u);
        const GlassItem& got = found.items[0];
        const Thing& t = c.thing;
        EXPECT_NEAR(got.degrees, t.degrees, 0.5);
        EXPECT_NEAR(got.ownWidthMm, t.width, 2);
        EXPECT_NEAR(got.ownHeightMm, t.height, 2);
        EXPECT_NEAR(got.centreX * glass.bed.width, t.left + t.width / 2, 1);
        EXPECT_NEAR(got.centreY * glass.bed.height, t.top + t.height / 2, 1);
        // The box holds the whole item and at most 2 mm of the glass beside
        // it on each side, the shadow however wide.
        const Expected want = enclosing(t);
        const double left = got.box.left * glass.bed.width, top = got.box.top * glass.bed.height;
        const double right = got.box.right * glass.bed.width, bottom = got.box.bottom * glass.bed.height;
        EXPECT_LE(left, want.left + 0.7);
        EXPECT_GE(left, want.left - 2);
        EXPECT_LE(top, want.top + 0.7);
        EXPECT_GE(top, want.top - 2);
        EXPECT_GE(right, want.left + want.width - 0.7);
        EXPECT_LE(right, want.left + want.width + 2);
        EXPECT_GE(bottom, want.top + want.height - 0.7);
        EXPECT_LE(bottom, want.top + want.height + 2);
    }
}
