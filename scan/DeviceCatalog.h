#pragma once
#include "scan/ScannerDevice.h"

#include <string>
#include <string_view>
#include <vector>

using DeviceList = std::vector<ScannerDevice>;

// The scanners to show, in two groups, found by separate searches.
struct DeviceGroups {
    DeviceList local;
    DeviceList network;

    bool empty() const { return local.empty() && network.empty(); }
    std::size_t size() const { return local.size() + network.size(); }
    const ScannerDevice* find(const std::string& name) const;
};

// Which kinds of device a list shows. Cameras are off unless asked for: a
// camera cannot scan into a folder.
struct DeviceFilter {
    bool localCameras = false;
    bool networkCameras = false;
    bool localScanners = true;
    bool networkScanners = true;

    bool shows(const ScannerDevice& device) const;
    bool needsNetworkSearch() const { return networkCameras || networkScanners; }
};

// The devices the filter lets through, each once: of a scanner that several
// backends see (scan/DeviceTwins), the one named keep (the device in use),
// else the best route: its maker's backend, then the driverless eSCL, then
// WSD, then SANE's own eSCL backend. found holds both searches' devices, so
// twins are found across this computer's and the network's groups.
DeviceGroups catalogDevices(const DeviceList& found, const DeviceFilter& filter = {}, const std::string& keep = {});

// One device per line, fields separated by tabs; tabs, line feeds and
// backslashes inside a field are escaped, so any string survives the trip.
std::string encodeDeviceLine(const ScannerDevice& device);
DeviceList decodeDeviceLines(std::string_view text);
