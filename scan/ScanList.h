#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

using ScanLocations = std::vector<std::filesystem::path>;

// Appends without any test and gives the new number of entries.
std::size_t recordScan(ScanLocations& scanned, const std::filesystem::path& location);

// "Insert" and 3 give "Insert (3)", in every locale.
std::string insertCaption(const std::string& insertLabel, std::size_t count);

// One line per scan, the file name only, each line ended by a line feed; the
// names are the file system's bytes, unchanged.
std::string insertReport(const ScanLocations& scanned);
