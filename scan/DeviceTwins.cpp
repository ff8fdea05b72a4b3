#include "scan/DeviceTwins.h"

#include "scan/DeviceClassification.h"

#include <cctype>
#include <string_view>

namespace {

std::string lowered(std::string_view text)
{
    std::string out;
    for (char c : text)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string letters(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string_view afterBackend(const ScannerDevice& device)
{
    const std::string_view name(device.name);
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(colon + 1);
}

// Make and model with the punctuation, the case and a repeated maker gone:
// the driverless backends put the maker at the start of the model, makers'
// backends often do too. SANE's eSCL backend marks an https device " SSL".
std::string identityOf(const ScannerDevice& device)
{
    std::string model = letters(device.model);
    if (routeOf(device) == DeviceRoute::SaneEscl && model.size() > 3 && model.ends_with("ssl"))
        model.resize(model.size() - 3);
    const std::string maker = letters(makerOf(device));
    return model.starts_with(maker) ? model : maker + model;
}

bool agree(const std::string& a, const std::string& b)
{
    // Behind one address, a name and a model given in full are one device.
    if (a.size() < 3 || b.size() < 3)
        return false;
    return a.find(b) != std::string::npos || b.find(a) != std::string::npos;
}

bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// An IPv4 address standing on its own: "MF440_10.0.0.5", "net:10.0.0.5",
// "?ip=10.0.0.5", but not a version such as "fw1.2.3.4".
std::string dottedQuadIn(std::string_view text)
{
    for (std::size_t start = 0; start < text.size(); ++start) {
        if (!std::isdigit(static_cast<unsigned char>(text[start])) ||
            (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '.')))
            continue;
        std::size_t at = start;
        int parts = 0;
        while (parts < 4) {
            const std::size_t digitsFrom = at;
            while (at < text.size() && at - digitsFrom < 3 && std::isdigit(static_cast<unsigned char>(text[at])))
                ++at;
            if (at == digitsFrom || std::stoi(std::string(text.substr(digitsFrom, at - digitsFrom))) > 255)
                break;
            ++parts;
            if (parts < 4) {
                if (at >= text.size() || text[at] != '.')
                    break;
                ++at;
            }
        }
        const bool ends = at >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.');
        if (parts == 4 && ends)
            return std::string(text.substr(start, at - start));
    }
    return {};
}

// "http://10.0.0.5:80/eSCL", "https://[fe80::1%eth0]:443", "unix:/run/x.sock:http://host:80"
std::string hostOfUrl(std::string_view url)
{
    const std::size_t scheme = url.rfind("://");
    if (scheme == std::string_view::npos)
        return {};
    std::string_view rest = url.substr(scheme + 3);
    std::string_view host;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return {};
        host = rest.substr(1, close - 1);
        host = host.substr(0, host.find('%'));
    } else {
        host = rest.substr(0, rest.find_first_of(":/"));
    }
    return lowered(host);
}

}

DeviceRoute routeOf(const ScannerDevice& device)
{
    const std::string backend = lowered(backendOf(device));
    if (backend == "net")
        return DeviceRoute::Shared;
    if (backend == "escl")
        return DeviceRoute::SaneEscl;
    if (backend == "airscan") {
        // "airscan:w3:Office": the letter after the backend names the protocol.
        const std::string_view rest = afterBackend(device);
        return !rest.empty() && (rest[0] == 'w' || rest[0] == 'W') ? DeviceRoute::DriverlessWsd
                                                                   : DeviceRoute::DriverlessEscl;
    }
    return DeviceRoute::Vendor;
}

std::string networkAddressOf(const ScannerDevice& device)
{
    switch (routeOf(device)) {
    case DeviceRoute::Shared:
        return {};
    case DeviceRoute::SaneEscl:
        return hostOfUrl(afterBackend(device));
    case DeviceRoute::DriverlessEscl:
    case DeviceRoute::DriverlessWsd: {
        // This release puts the address it dials in the type: "ip=10.0.0.5".
        const std::string_view type(device.type);
        if (!type.starts_with("ip="))
            return {};
        std::string_view host = type.substr(3);
        host = host.substr(0, host.find_first_of(" %"));
        return lowered(host);
    }
    case DeviceRoute::Vendor:
        break;
    }
    return dottedQuadIn(afterBackend(device));
}

std::string uuidOf(const ScannerDevice& device)
{
    // 8-4-4-4-12 hexadecimal digits.
    constexpr std::string_view shape = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
    const std::string_view name = afterBackend(device);
    for (std::size_t start = 0; start + shape.size() <= name.size(); ++start) {
        if (start > 0 && isHex(name[start - 1]))
            continue;
        bool fits = true;
        for (std::size_t i = 0; i < shape.size() && fits; ++i)
            fits = shape[i] == '-' ? name[start + i] == '-' : isHex(name[start + i]);
        const std::size_t end = start + shape.size();
        if (fits && (end == name.size() || !isHex(name[end])))
            return lowered(name.substr(start, shape.size()));
    }
    return {};
}

bool areTwins(const ScannerDevice& a, const ScannerDevice& b)
{
    const DeviceRoute routeA = routeOf(a);
    const DeviceRoute routeB = routeOf(b);
    if (routeA == DeviceRoute::Shared || routeB == DeviceRoute::Shared || a.name == b.name)
        return false;
    if (!isScannerDevice(a) || !isScannerDevice(b))
        return false;
    const std::string uuidA = uuidOf(a);
    const std::string uuidB = uuidOf(b);
    if (!uuidA.empty() && !uuidB.empty())
        return uuidA == uuidB;
    const std::string identityA = identityOf(a);
    const std::string identityB = identityOf(b);
    const std::string addressA = networkAddressOf(a);
    const std::string addressB = networkAddressOf(b);
    // One backend lists two devices only when it sees two: at one address
    // (a scan server) only the very same make and model is one device.
    if (!addressA.empty() && !addressB.empty())
        return addressA == addressB &&
               (routeA == routeB ? !identityA.empty() && identityA == identityB : agree(identityA, identityB));
    return routeA != routeB && !identityA.empty() && identityA == identityB;
}
