#include "scan/SentResolution.h"

#include "scan/ScanArea.h"

#include <cmath>

namespace {

// Rounding a line to whole pixels, and devices that align lines to a
// multiple of 8 or 16, move a measure by a few per cent; a wrong resolution
// is off by half, a third, or double.
constexpr double agreement = 0.15;
constexpr int fewestPixelsToMeasure = 64;
constexpr double millimetresPerInch = 25.4;

double reportedResolution(const OptionList& options)
{
    for (const char* name : {"resolution", "x-resolution"}) {
        const OptionDescriptor* option = findOption(options, name);
        if (!option || !option->state().active)
            continue;
        if (const auto* numbers = std::get_if<std::vector<double>>(&option->value);
            numbers && !numbers->empty() && numbers->front() > 0)
            return numbers->front();
    }
    return 0;
}

bool agree(double a, double b)
{
    return std::abs(a / b - 1) <= agreement;
}

}

double sentResolution(const OptionList& options, int pixelsPerLine)
{
    const double reported = reportedResolution(options);
    const auto area = areaExtent(options);
    if (pixelsPerLine < fewestPixelsToMeasure || !area || area->unit != OptionUnit::Millimetre || area->width <= 0)
        return reported;
    const double measured = pixelsPerLine * millimetresPerInch / area->width;
    if (reported > 0 && agree(measured, reported))
        return reported;
    if (reported > 0) {
        const auto bed = bedSize(options);
        if (bed && bed->width > 0 && agree(pixelsPerLine * millimetresPerInch / reported, bed->width))
            return reported;
    }
    return std::round(measured);
}
