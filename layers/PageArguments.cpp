#include "layers/PageArguments.h"

#include <cstdint>

namespace {

// A number of digits alone within [low, high].
std::optional<std::uint64_t> number(const char* text, std::uint64_t low, std::uint64_t high)
{
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (const char* c = text; *c; ++c, ++digits) {
        if (*c < '0' || *c > '9' || digits >= 12)
            return std::nullopt;
        value = value * 10 + std::uint64_t(*c - '0');
    }
    if (digits == 0 || value < low || value > high)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<PageArguments> readPageArguments(int argc, const char* const* argv, std::string& error)
{
    if (argc != 7) {
        error = "six arguments are needed, not " + std::to_string(argc > 0 ? argc - 1 : 0);
        return std::nullopt;
    }
    const auto width = number(argv[1], 1, PageArguments::maxSide);
    const auto height = number(argv[2], 1, PageArguments::maxSide);
    const auto channels = number(argv[3], 1, 3);
    const auto bytesPerRow = number(argv[4], 1, UINT32_MAX);
    const auto dpi = number(argv[5], 1, PageArguments::maxDpi);
    const auto quality = number(argv[6], 1, 100);
    if (!width || !height) {
        error = "width and height are 1 to " + std::to_string(PageArguments::maxSide) + " pixels";
        return std::nullopt;
    }
    if (*width * *height > PageArguments::maxPixels) {
        error = "a page has at most 2^28 pixels";
        return std::nullopt;
    }
    if (!channels || *channels == 2) {
        error = "channels are 1 (grey) or 3 (RGB)";
        return std::nullopt;
    }
    if (!bytesPerRow || *bytesPerRow < *width * *channels) {
        error = "a row holds at least width × channels bytes";
        return std::nullopt;
    }
    if (!dpi) {
        error = "the resolution is 1 to " + std::to_string(PageArguments::maxDpi) + " dpi";
        return std::nullopt;
    }
    if (!quality) {
        error = "the JPEG quality is 1 to 100";
        return std::nullopt;
    }
    PageArguments page;
    page.width = int(*width);
    page.height = int(*height);
    page.channels = int(*channels);
    page.bytesPerRow = std::size_t(*bytesPerRow);
    page.dpi = int(*dpi);
    page.jpegQuality = int(*quality);
    return page;
}
