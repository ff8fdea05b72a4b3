#include "pages/layers/PageLayers.h"

#include "pages/layers/LayerBackground.h"
#include "pages/layers/LayerColours.h"
#include "pages/layers/LayerInk.h"
#include "pages/layers/MarkWeight.h"
#include "pages/layers/PhotoRegions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A page is mostly photograph when its pictures cover this share of it.
constexpr double kOnePictureShare = 0.5;
// A colour scan carries no colour when fewer than this share of its pixels
// are further than kColourfulSpread levels between their channels.
constexpr double kColourfulShare = 0.001;
constexpr int kColourfulSpread = 24;
// The widest stroke kept as ink, in inches, and the share of a mark's pixels
// that may be wider before it counts as an area.
constexpr double kWidestStroke = 1.0 / 12;
constexpr double kWideShare = 0.05;
constexpr long kSmallestMark = 3;

bool inside(const InkMark& mark, const std::vector<LayerRect>& photos)
{
    for (const LayerRect& photo : photos)
        if (mark.left < photo.x + photo.width && photo.x <= mark.right && mark.top < photo.y + photo.height
            && photo.y <= mark.bottom)
            return true;
    return false;
}

void keepStrokes(InkMarks& marks, const std::vector<LayerRect>& photos)
{
    for (InkMark& mark : marks.marks)
        mark.kept = mark.area >= kSmallestMark && double(mark.deep) <= kWideShare * double(mark.area)
            && !inside(mark, photos);
}

// Light ink is words on a band: a light mark is kept where the page half its
// height above and below it is dark, and the dark marks next to it are
// then pieces of the band, an area left to the background. The paper inside
// a dark letter's o is light and held by dark too, but only as far as the
// letter's stroke reaches, so it is no ink at all.
void keepLightWordsOnBands(InkMarks& dark, InkMarks& light, const Plane& brightness, int paperLevel)
{
    const int width = brightness.width;
    const int height = brightness.height;
    const double darkSurround = 0.6 * paperLevel;
    for (InkMark& word : light.marks) {
        if (!word.kept)
            continue;
        const int reach = std::max(4, (word.bottom - word.top + 1) / 2);
        const int row = (word.top + word.bottom) / 2;
        const int column = (word.left + word.right) / 2;
        // Above and below only: beside a letter is the next one, as light.
        const int around[2][2] = {{column, word.top - reach}, {column, word.bottom + reach}};
        for (const auto& [x, y] : around)
            if (x < 0 || y < 0 || x >= width || y >= height || brightness.at(x, y) >= darkSurround)
                word.kept = false;
        if (!word.kept)
            continue;
        // Up and down to the band's edges: every dark mark met is the band.
        for (const int step : {-1, 1}) {
            for (int y = row; y >= 0 && y < height; y += step) {
                if (brightness.at(column, y) >= darkSurround && light.at(column, y) < 0)
                    break;
                if (const std::int32_t label = dark.at(column, y); label >= 0)
                    dark.marks[std::size_t(label)].kept = false;
            }
        }
    }
}

LayerColour markColour(const InkMark& mark, bool grey)
{
    const double* sums = mark.core >= 4 ? mark.coreSum : mark.edgeSum;
    const double count = double(mark.core >= 4 ? mark.core : std::max(1L, mark.edge));
    auto channel = [&](int c) { return std::uint8_t(std::clamp(std::lround(sums[c] / count), 0L, 255L)); };
    LayerColour colour {channel(0), channel(1), channel(2)};
    if (grey) {
        const auto level = std::uint8_t((77 * colour.red + 150 * colour.green + 29 * colour.blue + 128) >> 8);
        colour = {level, level, level};
    }
    return colour;
}

LayerImage cut(const PixelRows& page, const LayerRect& area, bool grey)
{
    LayerImage image;
    image.area = area;
    image.width = area.width;
    image.height = area.height;
    image.channels = grey ? 1 : page.channels;
    image.samples.reserve(std::size_t(area.width) * std::size_t(area.height) * std::size_t(image.channels));
    for (int y = area.y; y < area.y + area.height; ++y) {
        const std::uint8_t* pixel = page.pixels + std::ptrdiff_t(y) * page.stride + std::ptrdiff_t(area.x) * page.channels;
        for (int x = 0; x < area.width; ++x, pixel += page.channels) {
            if (image.channels == page.channels)
                image.samples.insert(image.samples.end(), pixel, pixel + page.channels);
            else
                image.samples.push_back(std::uint8_t((77 * pixel[0] + 150 * pixel[1] + 29 * pixel[2] + 128) >> 8));
        }
    }
    return image;
}

int reductionFor(double resolutionDpi)
{
    // Never under 100 dpi: coarser, a band's edge and a tint's step show.
    return std::clamp(int(resolutionDpi / 100), 1, pagelayers::backgroundReduction);
}

}  // namespace

bool TextMask::ink(int pageX, int pageY) const
{
    const int x = pageX - area.x;
    const int y = pageY - area.y;
    if (x < 0 || y < 0 || x >= area.width || y >= area.height)
        return false;
    return (bits[std::size_t(y) * bytesPerRow() + std::size_t(x) / 8] >> (7 - x % 8)) & 1;
}

PageLayers splitPageIntoLayers(const PixelRows& page)
{
    PageLayers layers;
    if (!page.pixels || page.width <= 0 || page.height <= 0 || (page.channels != 1 && page.channels != 3)
        || page.stride < std::ptrdiff_t(page.width) * page.channels)
        return layers;
    const double dpi = page.resolutionDpi > 0 ? page.resolutionDpi : 300;
    layers.width = page.width;
    layers.height = page.height;
    layers.resolutionDpi = dpi;
    std::size_t colourful = 0;
    const Plane brightness = brightnessOf(page, kColourfulSpread, colourful);
    layers.grey = double(colourful) <= kColourfulShare * double(page.width) * double(page.height);
    const int paperLevel = paperLevelOf(brightness);
    const InkMaps ink = findInk(brightness, paperLevel, dpi);
    std::vector<LayerRect> photos = findPhotographs(brightness, paperLevel, ink, dpi);
    double photoArea = 0;
    for (const LayerRect& photo : photos)
        photoArea += double(photo.width) * double(photo.height);
    if (photoArea >= kOnePictureShare * double(page.width) * double(page.height)) {
        layers.onePicture = true;
        layers.photos.push_back(cut(page, {0, 0, page.width, page.height}, layers.grey));
        return layers;
    }

    // Dark ink and light ink, each as marks with their colours.
    struct Ink {
        const Plane* map;
        InkMarks marks;
        bool light;
    };
    InkMarks darkMarks = marksOf(ink.dark);
    InkMarks lightMarks = marksOf(ink.light, darkMarks.label, std::int32_t(darkMarks.marks.size()));
    Ink inks[] = {{&ink.dark, std::move(darkMarks), false}, {&ink.light, std::move(lightMarks), true}};
    const int deepRadius = std::max(1, int(std::lround(kWidestStroke * dpi / 2)));
    for (Ink& each : inks) {
        countDeepPixels(each.marks, deepRadius);
        keepStrokes(each.marks, photos);
        measureMarkColours(page, brightness, *each.map, each.marks, each.light);
    }
    keepLightWordsOnBands(inks[0].marks, inks[1].marks, brightness, paperLevel);
    std::vector<ColouredMark> coloured;
    for (Ink& each : inks) {
        for (InkMark& mark : each.marks.marks)
            if (mark.kept) {
                mark.colourGroup = int(coloured.size());
                coloured.push_back({markColour(mark, layers.grey), mark.area, -1});
            }
    }
    const long largeMark = std::lround(std::pow(dpi / 30, 2));
    const std::vector<LayerColour> colours = groupMarkColours(coloured, largeMark);

    // Each mask covers the whole page, as its one picture would: a renderer
    // then places the mask's pixels where it would place the picture's.
    layers.masks.resize(colours.size());
    for (std::size_t g = 0; g < colours.size(); ++g) {
        TextMask& mask = layers.masks[g];
        mask.colour = colours[g];
        mask.area = {0, 0, page.width, page.height};
        mask.bits.assign(mask.bytesPerRow() * std::size_t(mask.area.height), 0);
    }
    Plane holes(page.width, page.height);
    for (const Ink& each : inks)
        for (const InkRun& run : each.marks.runs)
            if (each.marks.marks[std::size_t(run.mark)].kept)
                std::fill(&holes.at(run.left, run.y), &holes.at(run.right, run.y) + 1, std::uint8_t(1));
    holes = grown(holes, markEdgeReach);
    for (const LayerRect& photo : photos) {
        for (int y = photo.y; y < photo.y + photo.height; ++y)
            std::fill_n(&holes.at(photo.x, y), photo.width, std::uint8_t(1));
        layers.photos.push_back(cut(page, photo, layers.grey));
    }

    const int reduction = reductionFor(dpi);
    layers.background = backgroundOf(page, brightness, holes, reduction, layers.grey);
    if (evenColourOf(layers.background, layers.paper)) {
        layers.flatBackground = true;
        layers.background = {};
    } else {
        const auto level = std::uint8_t(paperLevel);
        layers.paper = {level, level, level};
    }
    std::vector<int> maskOfMark;
    for (const ColouredMark& mark : coloured)
        maskOfMark.push_back(mark.group);
    weighMarksIntoMasks(layers, brightness, photos, reduction, inks[0].marks, inks[1].marks, maskOfMark);
    return layers;
}
