/*
 * Sorts found devices into local and network groups, and carries device lists as text, one line
 * per device. The catalogue drops what the filter hides, unnamed devices, repeated names and
 * driverless entries that a vendor backend also offers. Encoding and decoding must agree on field
 * order and escapes, since tabs and newlines separate the fields and lines.
 */
#include "scan/DeviceCatalog.h"

#include "scan/DeviceClassification.h"

#include <algorithm>
#include <cctype>

namespace {

// Keeps only letters and digits, lowercased, so spelling differences don't matter: maker "Acme"
// with model "X-200 a" gives "acmex200a".
std::string identity(const ScannerDevice& device)
{
    std::string key;
    for (char c : makerOf(device) + " " + device.model) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

std::string escaped(const std::string& field)
{
    std::string out;
    for (char c : field) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Starts with one field, so three tabs give four fields. A backslash ending the line stays as it
// is.
std::vector<std::string> fieldsOf(std::string_view line)
{
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}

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

DeviceGroups catalogDevices(const DeviceList& found, const DeviceFilter& filter)
{
    DeviceGroups groups;
    for (const ScannerDevice& device : found) {
        if (!filter.shows(device) || device.name.empty() || groups.find(device.name))
            continue;
        // Searches everything found, not the groups so far, so the order of discovery doesn't
        // matter. Empty identities are excluded because they would all match each other.
        const bool duplicateOfVendorDevice =
            isDriverlessDevice(device) && !identity(device).empty() &&
            std::any_of(found.begin(), found.end(), [&](const ScannerDevice& other) {
                return !isDriverlessDevice(other) && backendOf(other) != "net" &&
                       identity(other) == identity(device) && isScannerDevice(other);
            });
        if (duplicateOfVendorDevice)
            continue;
        (isNetworkDevice(device) ? groups.network : groups.local).push_back(device);
    }
    return groups;
}

std::string encodeDeviceLine(const ScannerDevice& device)
{
    return escaped(device.name) + '\t' + escaped(device.vendor) + '\t' + escaped(device.model) + '\t' +
           escaped(device.type) + '\n';
}

DeviceList decodeDeviceLines(std::string_view text)
{
    DeviceList devices;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // Without a newline the rest must be emptied here: npos + 1 wraps to 0 and the loop would
        // never end.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::vector<std::string> fields = fieldsOf(line);
        if (fields.size() != 4 || fields[0].empty())
            continue;  // a cut-off or foreign line
        devices.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    return devices;
}
