#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// What this computer has plugged in that looks like a scanner, read from the
// kernel's description of its USB devices (sysfs) without opening any of
// them, and whether SANE's backends could reach it. When a search finds no
// scanner, this is what tells why (scan/AbsenceHint).
//
// A device looks like a scanner when SANE's own list of supported USB ids
// names it, or when its maker is one whose scanners need a driver of the
// maker's (scan/AbsenceHint's table) and it has a vendor-specific interface,
// which is how those makers' scanners present themselves. Interface class 6
// (still image) alone is not taken: cameras and phones use it.

struct UsbScanner {
    std::string vendorId;  // four lower-case hexadecimal digits
    std::string productId;
    std::string manufacturer;  // as the device says, plain text, may be empty
    std::string product;
    bool mayOpen = true;  // this user may read and write its device node
    bool knownToSane = false;  // in SANE's own list of supported USB ids
    bool driverInstalled = false;  // its maker's backend is present (makers with their own only)

    bool operator==(const UsbScanner&) const = default;
};

// Where to look. The probe reads the machine's own; tests point them at a made tree.
struct PresenceSources {
    std::filesystem::path usbDevices = "/sys/bus/usb/devices";
    std::filesystem::path deviceNodes = "/dev/bus/usb";
    std::filesystem::path saneUsbIds = "/lib/udev/hwdb.d/20-sane.hwdb";
    // Where SANE's dll finds backends: libsane-NAME.so.1 in one of these.
    std::vector<std::filesystem::path> backendDirs;

    // The same places under another root.
    PresenceSources under(const std::filesystem::path& root) const;
};

// What the search of this computer's devices found beside the devices.
struct LocalPresence {
    std::vector<UsbScanner> usb;
    bool driverlessBackend = true;  // the driverless backend for network scanners is installed

    bool operator==(const LocalPresence&) const = default;
};

bool backendInstalled(std::string_view backend, const PresenceSources& sources);
std::vector<UsbScanner> findUsbScanners(const PresenceSources& sources);
LocalPresence findLocalPresence(const PresenceSources& sources);

// Lines the probe writes after its device lines; each starts with '#', which
// no device line does.
std::string encodePresenceLines(const LocalPresence& presence);
// Absent lines leave the defaults: nothing plugged in, the backend installed.
LocalPresence decodePresenceLines(std::string_view text);
