/*
 * Translates between a device's four edge options and two friendlier views of them: fractions of
 * the bed, and named paper sizes. The reading functions work out the present area or size from an
 * option list. The setting functions change nothing themselves but return option and value pairs
 * for the caller to apply in order. No state is kept between calls, so each answer is only as
 * fresh as the list passed in.
 */
#include "scan/ScanArea.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Guards the helpers below: a range wider than zero lets fraction divide by it, and a non-empty
// vector of doubles lets fraction and valueOf take the first element. The null test must stay
// first.
bool usable(const OptionDescriptor* option)
{
    return option && option->constraint == ConstraintKind::Range && option->range.max > option->range.min &&
           option->state().active && option->state().settable &&
           std::holds_alternative<std::vector<double>>(option->value) &&
           !std::get<std::vector<double>>(option->value).empty();
}

// Requires an option that passed usable. On a range of 0 to 200 the value 50 gives 0.25; values
// outside the range are held at 0 or 1.
double fraction(const OptionDescriptor& option)
{
    const double value = std::get<std::vector<double>>(option.value).front();
    return std::clamp((value - option.range.min) / (option.range.max - option.range.min), 0.0, 1.0);
}

}

BedArea normalised(BedArea area)
{
    const auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return {clamp01(std::min(area.left, area.right)), clamp01(std::min(area.top, area.bottom)),
            clamp01(std::max(area.left, area.right)), clamp01(std::max(area.top, area.bottom))};
}

std::optional<BedArea> currentBedArea(const OptionList& options)
{
    std::array<const OptionDescriptor*, 4> found{};
    for (std::size_t i = 0; i < areaOptionNames.size(); ++i) {
        found[i] = findOption(options, areaOptionNames[i]);
        if (!usable(found[i]))
            return std::nullopt;
    }
    // The indexes follow areaOptionNames, whose order matches the fields of BedArea.
    return BedArea{fraction(*found[0]), fraction(*found[1]), fraction(*found[2]), fraction(*found[3])};
}

std::vector<OptionSetting> bedAreaSettings(const OptionList& options, const BedArea& wanted)
{
    const BedArea area = normalised(wanted);
    const std::array<double, 4> fractions{area.left, area.top, area.right, area.bottom};
    std::vector<OptionSetting> settings;
    for (std::size_t i = 0; i < areaOptionNames.size(); ++i) {
        const OptionDescriptor* option = findOption(options, areaOptionNames[i]);
        // One unusable edge empties the whole result, so a caller never gets settings for only
        // some of the edges.
        if (!usable(option))
            return {};
        // Inverse of fraction: 0.5 on a range of 10 to 210 asks for 110, which is then adjusted to
        // what the option allows.
        const double value =
            constrainedNumber(*option, option->range.min + fractions[i] * (option->range.max - option->range.min));
        settings.push_back({*option, std::vector<double>{value}});
    }
    return settings;
}

std::optional<AreaExtent> areaExtent(const OptionList& options)
{
    std::array<double, 4> values{};
    for (std::size_t i = 0; i < areaOptionNames.size(); ++i) {
        const OptionDescriptor* edge = findOption(options, areaOptionNames[i]);
        // Looser than usable: an active edge with a number is enough, so fixed or unranged
        // geometry can still be reported.
        const auto* numbers = edge ? std::get_if<std::vector<double>>(&edge->value) : nullptr;
        if (!numbers || numbers->empty() || !edge->state().active)
            return std::nullopt;
        values[i] = numbers->front();
    }
    // The loop has already found this edge, so the lookup is not null here. Its unit is reported
    // for all four values.
    const OptionUnit unit = findOption(options, areaOptionNames[0])->unit;
    return AreaExtent{std::min(values[0], values[2]), std::min(values[1], values[3]),
                      std::abs(values[2] - values[0]), std::abs(values[3] - values[1]), unit};
}

std::optional<BedSize> bedSize(const OptionList& options)
{
    const OptionDescriptor* right = findOption(options, areaOptionNames[2]);
    const OptionDescriptor* bottom = findOption(options, areaOptionNames[3]);
    // Neither the current value nor whether the options can be set matters here, only that both
    // have a range.
    if (!right || !bottom || right->constraint != ConstraintKind::Range || bottom->constraint != ConstraintKind::Range)
        return std::nullopt;
    return BedSize{right->range.max - right->range.min, bottom->range.max - bottom->range.min};
}

namespace {

struct Millimetres {
    double width;
    double height;
};

constexpr std::array<PaperSize, 5> namedSizes{PaperSize::A4, PaperSize::A5, PaperSize::A6, PaperSize::UsLetter,
                                              PaperSize::UsLegal};

std::optional<Millimetres> dimensions(PaperSize size)
{
    switch (size) {
    case PaperSize::A4:
        return Millimetres{210, 297};
    case PaperSize::A5:
        return Millimetres{148, 210};
    case PaperSize::A6:
        return Millimetres{105, 148};
    case PaperSize::UsLetter:
        return Millimetres{215.9, 279.4};
    case PaperSize::UsLegal:
        return Millimetres{215.9, 355.6};
    // The whole bed differs by device and a custom area has no fixed size, so callers must handle
    // both before using the result.
    case PaperSize::WholeBed:
    case PaperSize::Custom:
        break;
    }
    return std::nullopt;
}

// A device's fixed-point millimetres rarely hold a paper's size exactly.
constexpr double fitTolerance = 0.5;

// Built by areaOptions, which leaves all four edges non-null and sets the two page pointers
// together or not at all. The pointers are not owned.
struct AreaOptions {
    std::array<const OptionDescriptor*, 4> edges{};
    const OptionDescriptor* pageWidth = nullptr;
    const OptionDescriptor* pageHeight = nullptr;

    bool inMillimetres() const
    {
        return std::all_of(edges.begin(), edges.end(),
                           [](const OptionDescriptor* edge) { return edge->unit == OptionUnit::Millimetre; });
    }
    bool hasPage() const { return pageWidth && pageHeight; }
    // The largest paper the device takes: the feeder's page where it has one,
    // else the bed.
    Millimetres largest() const
    {
        if (hasPage())
            return {pageWidth->range.max, pageHeight->range.max};
        // Spans from the smallest left to the largest right, so edges ranging from 0 to 215.9
        // allow paper 215.9 wide.
        return {edges[2]->range.max - edges[0]->range.min, edges[3]->range.max - edges[1]->range.min};
    }
};

std::optional<AreaOptions> areaOptions(const OptionList& options)
{
    AreaOptions found;
    for (std::size_t i = 0; i < areaOptionNames.size(); ++i) {
        found.edges[i] = findOption(options, areaOptionNames[i]);
        if (!usable(found.edges[i]))
            return std::nullopt;
    }
    const OptionDescriptor* width = findOption(options, "page-width");
    const OptionDescriptor* height = findOption(options, "page-height");
    // Page options in another unit are ignored, because paper sizes are compared with them in
    // millimetres; the bed then sets the limit.
    if (usable(width) && usable(height) && width->unit == OptionUnit::Millimetre &&
        height->unit == OptionUnit::Millimetre) {
        found.pageWidth = width;
        found.pageHeight = height;
    }
    return found;
}

double valueOf(const OptionDescriptor& option)
{
    return std::get<std::vector<double>>(option.value).front();
}

double stepOf(const OptionDescriptor& option)
{
    // A step of 0 or 0.1 still allows 0.5 of deviation, while a step of 1 allows 1.
    return std::max(fitTolerance, option.range.quant);
}

// Snapped to the option's step but not clamped to its range: a new page size
// changes the range of the edges, and the device clamps what is still too big.
double snapped(const OptionDescriptor& option, double wanted)
{
    // Widening a copy leaves the caller's descriptor alone. With an edge range of 0 to 148 and 210
    // wanted, the copy reaches 210, so the value is not cut to 148.
    OptionDescriptor widened = option;
    widened.range.max = std::max(option.range.max, wanted);
    return constrainedNumber(widened, wanted);
}

bool fits(const AreaOptions& area, const Millimetres& paper)
{
    const Millimetres largest = area.largest();
    // The tolerance lets a bed reported as 215.6 wide still take 215.9 wide US Letter.
    return paper.width <= largest.width + fitTolerance && paper.height <= largest.height + fitTolerance;
}

}

std::string paperSizeName(PaperSize size)
{
    switch (size) {
    case PaperSize::WholeBed:
        return "Whole bed";
    case PaperSize::A4:
        return "A4";
    case PaperSize::A5:
        return "A5";
    case PaperSize::A6:
        return "A6";
    case PaperSize::UsLetter:
        return "US Letter";
    case PaperSize::UsLegal:
        return "US Legal";
    case PaperSize::Custom:
        break;
    }
    return "Custom";
}

std::vector<PaperSize> paperSizesThatFit(const OptionList& options)
{
    const std::optional<AreaOptions> area = areaOptions(options);
    if (!area)
        return {};
    std::vector<PaperSize> sizes{PaperSize::WholeBed};
    if (!area->inMillimetres())
        return sizes;
    for (PaperSize size : namedSizes) {
        // Dereferencing relies on each entry of namedSizes having a case in dimensions; add new
        // sizes to both.
        if (fits(*area, *dimensions(size)))
            sizes.push_back(size);
    }
    return sizes;
}

bool paperSizeMatches(const OptionList& options, PaperSize size)
{
    const std::optional<AreaOptions> area = areaOptions(options);
    if (!area || size == PaperSize::Custom)
        return false;
    const auto& [left, top, right, bottom] = area->edges;
    const auto near = [](const OptionDescriptor& edge, double wanted) {
        // Strictly less: with a tolerance of 0.5, a right edge at 209.8 matches a wanted 210 but
        // 209.5 does not.
        return std::abs(valueOf(edge) - wanted) < stepOf(edge);
    };
    // Must come before the dimensions lookup, which holds nothing for the whole bed.
    if (size == PaperSize::WholeBed)
        return near(*left, left->range.min) && near(*top, top->range.min) && near(*right, right->range.max) &&
               near(*bottom, bottom->range.max);
    const Millimetres paper = *dimensions(size);
    if (!area->inMillimetres() || !fits(*area, paper))
        return false;
    return near(*left, left->range.min) && near(*top, top->range.min) &&
           near(*right, left->range.min + paper.width) && near(*bottom, top->range.min + paper.height);
}

PaperSize currentPaperSize(const OptionList& options)
{
    // Named sizes first: on a feeder the page size narrows the edges' ranges,
    // so every page would also read as the whole bed.
    std::vector<PaperSize> sizes = paperSizesThatFit(options);
    // Moves the leading whole bed to the end: whole bed, A4, A5 becomes A4, A5, whole bed. An
    // empty list must not be advanced past its end.
    std::rotate(sizes.begin(), sizes.begin() + (sizes.empty() ? 0 : 1), sizes.end());
    for (PaperSize size : sizes) {
        if (paperSizeMatches(options, size))
            return size;
    }
    return PaperSize::Custom;
}

std::vector<OptionSetting> paperSizeSettings(const OptionList& options, PaperSize size)
{
    // A default BedArea runs from 0 to 1 both ways, so each edge goes to the end of its own range.
    if (size == PaperSize::WholeBed)
        return bedAreaSettings(options, BedArea{});
    const std::optional<AreaOptions> area = areaOptions(options);
    const std::optional<Millimetres> paper = dimensions(size);
    // Custom ends here, having no dimensions.
    if (!area || !paper || !area->inMillimetres() || !fits(*area, *paper))
        return {};
    std::vector<OptionSetting> settings;
    if (area->hasPage()) {
        // Page options are limited to their range, unlike the edges below. They go first because
        // setting them changes the ranges the edges are checked against.
        settings.push_back({*area->pageWidth, std::vector<double>{constrainedNumber(*area->pageWidth, paper->width)}});
        settings.push_back(
            {*area->pageHeight, std::vector<double>{constrainedNumber(*area->pageHeight, paper->height)}});
    }
    const auto& [left, top, right, bottom] = area->edges;
    // Right and bottom are measured from the smallest left and top: if left starts at 5, A4 puts
    // the right edge at 215.
    const std::array<double, 4> wanted{left->range.min, top->range.min, left->range.min + paper->width,
                                       top->range.min + paper->height};
    for (std::size_t i = 0; i < wanted.size(); ++i)
        settings.push_back({*area->edges[i], std::vector<double>{snapped(*area->edges[i], wanted[i])}});
    return settings;
}
