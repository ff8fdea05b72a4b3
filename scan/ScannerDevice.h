#pragma once
#include <string>

// A device as the scanner library announces it. Every string may come from a
// network peer: it is shown as plain text only.
struct ScannerDevice {
    std::string name;  // "backend:address", unique on this machine
    std::string vendor;
    std::string model;
    std::string type;

    bool operator==(const ScannerDevice&) const = default;
};
