#pragma once
#include <cstddef>
#include <optional>
#include <string>

// The layering helper's command line, read strictly: six decimal numbers of
// digits alone (no sign, no spaces), each within its bounds, or nothing and
// the reason. The page it describes is never larger than a scan can be.
struct PageArguments {
    int width = 0;
    int height = 0;
    int channels = 1;
    std::size_t bytesPerRow = 0;
    int dpi = 0;
    int jpegQuality = 0;
    std::size_t fileSize() const { return std::size_t(height) * bytesPerRow; }
};

inline constexpr const char* kLayersUsage =
    "usage: korvi-scan-layers <width> <height> <channels 1|3> <bytes per row> <dpi> <jpeg quality 1..100>";

std::optional<PageArguments> readPageArguments(int argc, const char* const* argv, std::string& error);
