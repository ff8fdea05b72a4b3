#pragma once
#include <string>

// An error as the window shows it: everything the alert says comes from here,
// nothing is added by the code that shows it.
struct ScanError {
    std::string domain;
    int code = 0;
    std::string message;
    std::string failureReason;
    std::string recoverySuggestion;

    bool operator==(const ScanError&) const = default;
};
