#include "scan/AbsenceHint.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

const std::array<SeparateDriver, 3>& separateDrivers()
{
    static const std::array<SeparateDriver, 3> table{{
        {"04b8", {"epsonscan2", "epkowa"}, DriverSource::EpsonScan2},
        {"04f9", {"brother5", "brother4", "brother3", "brother2"}, DriverSource::BrotherBrscan},
        {"03f0", {"hpaio"}, DriverSource::HplipPackage},
    }};
    return table;
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}

const SeparateDriver* separateDriverFor(std::string_view vendorId)
{
    const auto& table = separateDrivers();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const SeparateDriver& driver) { return driver.vendorId == vendorId; });
    return found == table.end() ? nullptr : &*found;
}

AbsenceHint absenceHint(const LocalPresence& presence)
{
    for (const UsbScanner& device : presence.usb) {
        if (!device.mayOpen)
            return {AbsenceCause::UsbPermission, device, {}};
    }
    for (const UsbScanner& device : presence.usb) {
        const SeparateDriver* driver = separateDriverFor(device.vendorId);
        if (driver && !device.knownToSane && !device.driverInstalled)
            return {AbsenceCause::UsbDriverMissing, device, driver->source};
    }
    if (!presence.driverlessBackend)
        return {AbsenceCause::NoDriverlessBackend, {}, {}};
    return {};
}

std::string usbDeviceTitle(const UsbScanner& device)
{
    const std::string maker = trimmed(device.manufacturer);
    const std::string product = trimmed(device.product);
    // Many devices repeat their maker in the product name.
    if (maker.empty() || lowered(product).starts_with(lowered(maker)))
        return product.empty() ? maker : product;
    return product.empty() ? maker : maker + " " + product;
}
