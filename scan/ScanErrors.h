#pragma once
#include "scan/ScanError.h"
#include "scan/ScanOutcome.h"

#include <filesystem>
#include <string>

inline constexpr const char* scannerErrorDomain = "korvi.scanner";
inline constexpr const char* folderErrorDomain = "korvi.folder";

enum class ScannerStage { Listing, Opening, Setting, Scanning };

// A scanner failure, named for the device the person picked.
ScanError scannerError(ScanOutcome outcome, ScannerStage stage, const std::string& deviceTitle);

// A failure to put a scan file into the output folder; errorNumber is errno.
ScanError folderError(int errorNumber, const std::filesystem::path& folder);
