#include "scan/UsbPresence.h"

#include "scan/AbsenceHint.h"
#include "scan/TabFields.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string firstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isHexId(const std::string& id)
{
    return id.size() == 4 && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// "usb:v03F0p0101*" lines, as "03f0:0101".
std::set<std::string> saneUsbIds(const fs::path& hwdb)
{
    std::set<std::string> ids;
    std::ifstream in(hwdb);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 15 || !line.starts_with("usb:v") || line[9] != 'p')
            continue;
        const std::string vendor = lowered(line.substr(5, 4));
        const std::string product = lowered(line.substr(10, 4));
        if (isHexId(vendor) && isHexId(product))
            ids.insert(vendor + ":" + product);
    }
    return ids;
}

// The interfaces of device "1-1.2" are "1-1.2:1.0", "1-1.2:1.1", … beside it.
bool hasVendorSpecificInterface(const fs::path& usbDevices, const std::string& device)
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(usbDevices, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(device + ":") && lowered(firstLine(entry.path() / "bInterfaceClass")) == "ff")
            return true;
    }
    return false;
}

fs::path nodeOf(const fs::path& deviceNodes, const fs::path& device)
{
    const std::string bus = firstLine(device / "busnum");
    const std::string number = firstLine(device / "devnum");
    const auto digits = [](const std::string& text) {
        return !text.empty() && text.size() <= 3 &&
               std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    };
    if (!digits(bus) || !digits(number))
        return {};
    char name[16];
    std::snprintf(name, sizeof name, "%03d/%03d", std::stoi(bus), std::stoi(number));
    return deviceNodes / name;
}


}

PresenceSources PresenceSources::under(const fs::path& root) const
{
    const auto moved = [&](const fs::path& path) { return root / path.relative_path(); };
    PresenceSources sources{moved(usbDevices), moved(deviceNodes), moved(saneUsbIds), {}};
    for (const fs::path& dir : backendDirs)
        sources.backendDirs.push_back(moved(dir));
    return sources;
}

bool backendInstalled(std::string_view backend, const PresenceSources& sources)
{
    const std::string library = "libsane-" + std::string(backend) + ".so.1";
    std::error_code error;
    return std::any_of(sources.backendDirs.begin(), sources.backendDirs.end(),
                       [&](const fs::path& dir) { return fs::exists(dir / library, error); });
}

std::vector<UsbScanner> findUsbScanners(const PresenceSources& sources)
{
    const std::set<std::string> known = saneUsbIds(sources.saneUsbIds);
    std::vector<fs::path> devices;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(sources.usbDevices, error)) {
        // Interfaces carry a colon in their names; devices do not.
        if (entry.path().filename().string().find(':') == std::string::npos)
            devices.push_back(entry.path());
    }
    std::sort(devices.begin(), devices.end());

    std::vector<UsbScanner> found;
    for (const fs::path& device : devices) {
        UsbScanner scanner;
        scanner.vendorId = lowered(firstLine(device / "idVendor"));
        scanner.productId = lowered(firstLine(device / "idProduct"));
        if (!isHexId(scanner.vendorId) || !isHexId(scanner.productId))
            continue;
        scanner.knownToSane = known.count(scanner.vendorId + ":" + scanner.productId) > 0;
        const SeparateDriver* driver = separateDriverFor(scanner.vendorId);
        const bool looksLikeScanner =
            scanner.knownToSane ||
            (driver && hasVendorSpecificInterface(sources.usbDevices, device.filename().string()));
        if (!looksLikeScanner)
            continue;
        scanner.manufacturer = firstLine(device / "manufacturer");
        scanner.product = firstLine(device / "product");
        // A node that is not there (no udev, a container) says nothing of permissions.
        const fs::path node = nodeOf(sources.deviceNodes, device);
        scanner.mayOpen = node.empty() || !fs::exists(node, error) || ::access(node.c_str(), R_OK | W_OK) == 0;
        if (driver) {
            scanner.driverInstalled = std::any_of(driver->backends.begin(), driver->backends.end(),
                                                  [&](std::string_view name) { return backendInstalled(name, sources); });
        }
        found.push_back(scanner);
    }
    return found;
}

LocalPresence findLocalPresence(const PresenceSources& sources)
{
    return {findUsbScanners(sources), backendInstalled("airscan", sources)};
}

std::string encodePresenceLines(const LocalPresence& presence)
{
    std::string text;
    for (const UsbScanner& usb : presence.usb) {
        text += "#usb\t" + escapedField(usb.vendorId) + '\t' + escapedField(usb.productId) + '\t' + escapedField(usb.manufacturer) +
                '\t' + escapedField(usb.product) + '\t' + (usb.mayOpen ? '1' : '0') + '\t' +
                (usb.knownToSane ? '1' : '0') + '\t' + (usb.driverInstalled ? '1' : '0') + '\n';
    }
    text += std::string("#driverless\t") + (presence.driverlessBackend ? '1' : '0') + '\n';
    return text;
}

LocalPresence decodePresenceLines(std::string_view text)
{
    LocalPresence presence;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (end == std::string_view::npos)
            break;  // cut off
        const std::vector<std::string> fields = splitFields(line);
        const auto flag = [](const std::string& field) { return field == "1"; };
        if (fields[0] == "#usb" && fields.size() == 8)
            presence.usb.push_back(
                {fields[1], fields[2], fields[3], fields[4], flag(fields[5]), flag(fields[6]), flag(fields[7])});
        else if (fields[0] == "#driverless" && fields.size() == 2)
            presence.driverlessBackend = flag(fields[1]);
    }
    return presence;
}
