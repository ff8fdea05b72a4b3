/*
 * Decides whether a scan comes out as line art from the depth option first, then from the text of
 * the mode option.
 */
#include "scan/ScanMode.h"

#include <algorithm>
#include <cctype>

bool producesLineArt(const OptionList& options)
{
    // An active depth of 1 settles it; a depth of 8 leaves the decision to the mode.
    if (const OptionDescriptor* depth = findOption(options, "depth"); depth && depth->state().active) {
        if (const auto* numbers = std::get_if<std::vector<double>>(&depth->value);
            numbers && !numbers->empty() && numbers->front() == 1)
            return true;
    }
    if (const OptionDescriptor* mode = findOption(options, "mode")) {
        if (const auto* text = std::get_if<std::string>(&mode->value)) {
            std::string lower(*text);
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // Substrings suffice: "Black & White" matches through "black".
            for (const char* word : {"lineart", "line art", "binary", "halftone", "black"}) {
                if (lower.find(word) != std::string::npos)
                    return true;
            }
        }
    }
    return false;
}
