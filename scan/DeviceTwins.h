#pragma once
#include "scan/ScannerDevice.h"

#include <string>

// One scanner on the network is often listed several times: by its maker's
// backend, by the driverless backend's eSCL and WSD routes, and by SANE's own
// eSCL backend. No backend knows of the others, so the window tells twins
// apart here, from what each record carries: a UUID where the backend puts
// one in the device name, else the network address (in the name, an eSCL
// URL or the driverless backend's "ip=" type) together with the make and
// model: across routes one naming the other in full (a network name holds
// the model), within one backend the very same, since a backend lists two
// devices only when it sees two. Records reached through saned are never
// twins of anything: their address is the server's, not the scanner's.
// Without an address on both sides, only records of different routes with
// the same make and model are twins, as when a maker's backend sees a
// device over USB that a driverless backend sees on the network.

// The ways to a device, best first: the maker's backend knows every option.
enum class DeviceRoute { Vendor, DriverlessEscl, DriverlessWsd, SaneEscl, Shared };

DeviceRoute routeOf(const ScannerDevice& device);
// The host the record names ("10.0.0.5", "fe80::1", "printer.local"),
// lower case; empty when it names none.
std::string networkAddressOf(const ScannerDevice& device);
// A UUID in the device name, lower case; empty when there is none.
std::string uuidOf(const ScannerDevice& device);
bool areTwins(const ScannerDevice& a, const ScannerDevice& b);
