#pragma once
#include "pages/layers/LayeringProtocol.h"

#include <cstddef>
#include <optional>
#include <string>

// The layering helper's command line, read strictly: six decimal numbers of
// digits alone (no sign, no spaces), each within its bounds, or nothing and
// the reason. The page it describes is never larger than a scan can be.
using PageArguments = LayeringPage;

inline constexpr const char* kLayersUsage =
    "usage: korvi-scan-layers <width> <height> <channels 1|3> <bytes per row> <dpi> <jpeg quality 1..100>";

std::optional<PageArguments> readPageArguments(int argc, const char* const* argv, std::string& error);
