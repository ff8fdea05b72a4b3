/*
 * Tells what kind of device a scanner entry is and builds the text that names it, working only on
 * its name, type, vendor and model strings. The kind checks compare lower-cased copies, so case
 * never decides a match, while returned text keeps its own case. Titles build on the maker, labels
 * on the title, and the list of distinct labels chooses between the two for each device.
 */
#include "scan/DeviceClassification.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace {

std::string lowered(std::string_view text)
{
    std::string result(text);
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 would give where char is signed.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool contains(std::string_view haystack, std::string_view needle)
{
    return haystack.find(needle) != std::string_view::npos;
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Backends that drive only cameras or video sources.
constexpr std::array cameraBackends{"v4l", "gphoto2", "dc210", "dc240", "dc25", "dmc", "qcam", "stv680"};
constexpr std::array cameraTypeWords{"camera", "webcam", "video"};
constexpr std::array networkBackends{"net", "airscan", "escl"};
constexpr std::array driverlessBackends{"airscan", "escl"};
// What driverless backends put in the vendor field: the protocol, not a maker.
constexpr std::array protocolVendors{"escl", "wsd", "airscan"};

}

std::string backendOf(const ScannerDevice& device)
{
    // Without a colon, find returns npos and substr yields the whole name: "airscan:e0:X" gives
    // "airscan", "test" gives "test".
    return device.name.substr(0, device.name.find(':'));
}

bool isScannerDevice(const ScannerDevice& device)
{
    const std::string backend = lowered(backendOf(device));
    if (std::find(cameraBackends.begin(), cameraBackends.end(), backend) != cameraBackends.end())
        return false;
    const std::string type = lowered(device.type);
    // Type words match anywhere in the field, so "still camera" counts, whereas a backend must
    // match in full.
    return std::none_of(cameraTypeWords.begin(), cameraTypeWords.end(),
                        [&](const char* word) { return contains(type, word); });
}

bool isNetworkDevice(const ScannerDevice& device)
{
    const std::string backend = lowered(backendOf(device));
    return std::find(networkBackends.begin(), networkBackends.end(), backend) != networkBackends.end();
}

bool isDriverlessDevice(const ScannerDevice& device)
{
    const std::string backend = lowered(backendOf(device));
    return std::find(driverlessBackends.begin(), driverlessBackends.end(), backend) != driverlessBackends.end();
}

std::string makerOf(const ScannerDevice& device)
{
    const std::string vendor = trimmed(device.vendor);
    const std::string word = lowered(vendor);
    if (isDriverlessDevice(device) &&
        std::find(protocolVendors.begin(), protocolVendors.end(), word) != protocolVendors.end())
        return {};
    return vendor;
}

std::string deviceTitle(const ScannerDevice& device)
{
    // The outer trim removes the space left over when maker or model is empty, and makes the
    // result empty when both are.
    std::string title = trimmed(makerOf(device) + " " + trimmed(device.model));
    return title.empty() ? device.name : title;
}

std::string deviceLabel(const ScannerDevice& device)
{
    const std::string title = deviceTitle(device);
    return title == device.name ? title : title + " (" + device.name + ")";
}

std::vector<std::string> distinctLabels(const std::vector<ScannerDevice>& devices)
{
    std::vector<std::string> labels;
    labels.reserve(devices.size());
    for (const ScannerDevice& device : devices) {
        const std::string title = deviceTitle(device);
        // The device counts itself, so a twin needs a count above 1. Titles differing only in case
        // count as equal.
        const bool twin = std::count_if(devices.begin(), devices.end(), [&](const ScannerDevice& other) {
                              return lowered(deviceTitle(other)) == lowered(title);
                          }) > 1;
        labels.push_back(twin ? deviceLabel(device) : title);
    }
    return labels;
}
