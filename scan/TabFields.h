#pragma once
#include <string>
#include <string_view>
#include <vector>

// Fields of the probe's lines: separated by tabs, with tabs, line feeds and
// backslashes inside a field escaped, so any string survives the trip.
std::string escapedField(std::string_view field);
std::vector<std::string> splitFields(std::string_view line);
