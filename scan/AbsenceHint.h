#pragma once
#include "scan/UsbPresence.h"

#include <string>
#include <string_view>
#include <vector>

// Why a search found no scanner, in the order people meet the causes: a
// scanner plugged in that this user may not open, a scanner whose maker's
// driver is not installed, or no driverless backend for network scanners.
// Only what the probe saw counts, so a hint is never a guess about a device
// that is not there.

// Makers whose scanners SANE's own backends mostly do not drive. Canon and
// Fujitsu are absent: SANE's pixma, canon_dr and fujitsu backends, part of
// the scanner library itself, drive theirs.
enum class DriverSource {
    EpsonScan2,  // Epson's Epson Scan 2, from Epson's site
    BrotherBrscan,  // Brother's brscan drivers, from Brother's site
    HplipPackage,  // HPLIP's backend, Debian's libsane-hpaio
};

struct SeparateDriver {
    std::string_view vendorId;
    std::vector<std::string_view> backends;  // any one of them drives the maker's scanners
    DriverSource source;
};

const SeparateDriver* separateDriverFor(std::string_view vendorId);

enum class AbsenceCause { Unknown, UsbPermission, UsbDriverMissing, NoDriverlessBackend };

struct AbsenceHint {
    AbsenceCause cause = AbsenceCause::Unknown;
    UsbScanner device;  // for the USB causes
    DriverSource driver = DriverSource::EpsonScan2;  // for UsbDriverMissing
};

AbsenceHint absenceHint(const LocalPresence& presence);

// "Manufacturer Product" as the device names itself; empty when it gives neither.
std::string usbDeviceTitle(const UsbScanner& device);
