#include "scan/DeviceCatalog.h"

#include "scan/DeviceClassification.h"
#include "scan/TabFields.h"
#include "scan/DeviceTwins.h"

#include <algorithm>

// The result points into the group's own list, so adding devices may invalidate it.
const ScannerDevice* DeviceGroups::find(const std::string& name) const
{
    for (const DeviceList* group : {&local, &network}) {
        for (const ScannerDevice& device : *group) {
            if (device.name == name)
                return &device;
        }
    }
    return nullptr;
}

bool DeviceFilter::shows(const ScannerDevice& device) const
{
    const bool network = isNetworkDevice(device);
    if (isScannerDevice(device))
        return network ? networkScanners : localScanners;
    return network ? networkCameras : localCameras;
}

DeviceGroups catalogDevices(const DeviceList& found, const DeviceFilter& filter, const std::string& keep)
{
    // Twins gather in the order they were found; each set shows as one row.
    std::vector<std::vector<const ScannerDevice*>> sets;
    std::vector<std::string> seen;
    for (const ScannerDevice& device : found) {
        if (!filter.shows(device) || device.name.empty() ||
            std::find(seen.begin(), seen.end(), device.name) != seen.end())
            continue;
        seen.push_back(device.name);
        const auto twinSet = std::find_if(sets.begin(), sets.end(), [&](const auto& set) {
            return std::any_of(set.begin(), set.end(), [&](const ScannerDevice* member) {
                return areTwins(*member, device);
            });
        });
        if (twinSet == sets.end())
            sets.push_back({&device});
        else
            twinSet->push_back(&device);
    }
    DeviceGroups groups;
    for (const auto& set : sets) {
        // The device in use stays the one shown, so the row never changes
        // under the person; otherwise the best route.
        const auto kept = std::find_if(set.begin(), set.end(), [&](const ScannerDevice* d) { return d->name == keep; });
        const ScannerDevice* shown =
            kept != set.end() ? *kept : *std::min_element(set.begin(), set.end(), [](const auto* a, const auto* b) {
                return routeOf(*a) < routeOf(*b);
            });
        (isNetworkDevice(*shown) ? groups.network : groups.local).push_back(*shown);
    }
    return groups;
}

std::string encodeDeviceLine(const ScannerDevice& device)
{
    return escapedField(device.name) + '\t' + escapedField(device.vendor) + '\t' + escapedField(device.model) + '\t' +
           escapedField(device.type) + '\n';
}

DeviceList decodeDeviceLines(std::string_view text)
{
    DeviceList devices;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with('#'))
            continue;  // what else the probe saw (scan/UsbPresence)
        const std::vector<std::string> fields = splitFields(line);
        if (fields.size() != 4 || fields[0].empty())
            continue;  // a cut-off or foreign line
        devices.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    return devices;
}
