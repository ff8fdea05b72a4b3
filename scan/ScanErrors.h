#pragma once
#include "scan/ScanError.h"
#include "scan/ScanOutcome.h"

#include <filesystem>
#include <string>

inline constexpr const char* scannerErrorDomain = "korvi.scanner";
inline constexpr const char* folderErrorDomain = "korvi.folder";
inline constexpr const char* documentErrorDomain = "korvi.document";

enum class ScannerStage { Listing, Opening, Setting, Scanning };

// A scanner failure, named for the device the person picked.
ScanError scannerError(ScanOutcome outcome, ScannerStage stage, const std::string& deviceTitle);

// A failure to put a scan file into the output folder; errorNumber is errno.
ScanError folderError(int errorNumber, const std::filesystem::path& folder);

// The two passes over a two-sided stack read different numbers of sheets;
// the file holds every page that was read.
ScanError twoSidedMismatchError(int frontSheets, int backSheets);
