/*
 * Checks how found devices are sorted into local and network groups, filtered and freed of
 * duplicates, and how they are carried as lines of text. catalogDevices() gets hand-made lists,
 * and the groups are compared by device name, order included. The line functions are tried as a
 * round trip and then on damaged input.
 */
#include "scan/DeviceCatalog.h"

#include <gtest/gtest.h>

namespace {
std::vector<std::string> names(const DeviceList& devices)
{
    std::vector<std::string> result;
    for (const auto& device : devices)
        result.push_back(device.name);
    return result;
}
}

TEST(DeviceCatalog, SplitsLocalAndNetworkAndDropsCameras)
{
    // Seven entries leave three: the two cameras, the repeated test:0 and the entry without a name
    // drop out. The v4l camera has the same type text as the test scanners, so that text cannot
    // tell them apart. An airscan device counts as network without a "net:" prefix.
    const DeviceGroups groups = catalogDevices({
        {"test:0", "Noname", "frontend-tester", "virtual device"},
        {"net:127.0.0.1:test:0", "Noname", "frontend-tester", "virtual device"},
        {"v4l:/dev/video0", "Noname", "Integrated Camera", "virtual device"},
        {"gphoto2:usb:", "Canon", "EOS", "still camera"},
        {"airscan:e0:Office", "eSCL", "Acme Office 9", "ip=10.0.0.7"},
        {"test:0", "Noname", "frontend-tester", "virtual device"},
        {"", "Nameless", "x", "scanner"},
    });
    EXPECT_EQ(names(groups.local), (std::vector<std::string>{"test:0"}));
    EXPECT_EQ(names(groups.network), (std::vector<std::string>{"net:127.0.0.1:test:0", "airscan:e0:Office"}));
    EXPECT_EQ(groups.size(), 3u);
    EXPECT_NE(groups.find("airscan:e0:Office"), nullptr);
    EXPECT_EQ(groups.find("v4l:/dev/video0"), nullptr);
}

TEST(DeviceCatalog, TheFilterDecidesWhichKindsAreListed)
{
    // The last entry is a camera on another machine: "net:" makes it network, and the backend
    // named after the host makes it a camera.
    const DeviceList found{
        {"test:0", "Noname", "frontend-tester", "virtual device"},
        {"net:127.0.0.1:test:0", "Noname", "frontend-tester", "virtual device"},
        {"v4l:/dev/video0", "Noname", "Integrated Camera", "virtual device"},
        {"net:10.0.0.2:gphoto2:usb:", "Canon", "EOS", "still camera"},
    };
    const auto listed = [&](const DeviceFilter& filter) {
        const DeviceGroups groups = catalogDevices(found, filter);
        return std::make_pair(names(groups.local), names(groups.network));
    };
    using Names = std::vector<std::string>;
    // The four flags are local cameras, network cameras, local scanners and network scanners, in
    // that order.
    const std::vector<std::tuple<std::string, DeviceFilter, Names, Names>> cases{
        {"scanners only", {false, false, true, true}, {"test:0"}, {"net:127.0.0.1:test:0"}},
        {"local scanners only", {false, false, true, false}, {"test:0"}, {}},
        {"network scanners only", {false, false, false, true}, {}, {"net:127.0.0.1:test:0"}},
        {"local cameras too", {true, false, true, true}, {"test:0", "v4l:/dev/video0"}, {"net:127.0.0.1:test:0"}},
        {"network cameras only", {false, true, false, false}, {}, {"net:10.0.0.2:gphoto2:usb:"}},
    };
    for (const auto& [what, filter, local, network] : cases)
        EXPECT_EQ(listed(filter), std::make_pair(local, network)) << what;
    // One wanted network kind is enough to need the network search, even if it is cameras alone.
    EXPECT_FALSE((DeviceFilter{true, false, true, false}.needsNetworkSearch()));
    EXPECT_TRUE((DeviceFilter{false, true, false, false}.needsNetworkSearch()));
}

TEST(DeviceCatalog, ADriverlessTwinOfAVendorDeviceIsListedOnce)
{
    // Each case pairs the devices found with the names expected. In the twin cases the driverless
    // entry comes first and still gives way, so the order of finding does not decide which one
    // stays.
    const std::vector<std::pair<DeviceList, std::vector<std::string>>> cases{
        // Same make and model, told apart only by punctuation and case: one
        // device. The driverless backend names its protocol as the vendor.
        {{{"airscan:e1:MF-440", "eSCL", "CANON MF440 Series", "ip=10.0.0.5"},
          {"pixma:MF440_10.0.0.5", "Canon", "MF440 series", "multi-function peripheral"}},
         {"pixma:MF440_10.0.0.5"}},
        {{{"airscan:w1:MF-440", "WSD", "Canon MF440 Series", "ip=10.0.0.5"},
          {"pixma:MF440_10.0.0.5", "Canon", "MF440 series", "multi-function peripheral"}},
         {"pixma:MF440_10.0.0.5"}},
        // Different models stay apart.
        {{{"airscan:e1:A", "Acme", "One", "ip scanner"}, {"acme:usb:1", "Acme", "Two", "flatbed scanner"}},
         {"acme:usb:1", "airscan:e1:A"}},
        // A shared device through saned is not a twin of a driverless one.
        {{{"airscan:e1:A", "Acme", "One", "ip scanner"}, {"net:10.0.0.2:acme:usb:1", "Acme", "One", "scanner"}},
         {"airscan:e1:A", "net:10.0.0.2:acme:usb:1"}},
        // Nothing to compare: kept.
        {{{"airscan:e1:A", "", "", "ip scanner"}, {"acme:usb:1", "", "", "flatbed scanner"}},
         {"acme:usb:1", "airscan:e1:A"}},
    };
    for (const auto& [found, expected] : cases) {
        const DeviceGroups groups = catalogDevices(found);
        std::vector<std::string> all = names(groups.local);
        const auto network = names(groups.network);
        // Local names go before network ones, which is why acme:usb:1 is expected ahead of
        // airscan:e1:A although it was found second.
        all.insert(all.end(), network.begin(), network.end());
        EXPECT_EQ(all, expected);
    }
}

TEST(DeviceLines, CarryAnyStringUnchanged)
{
    // The strings hold the characters the line format itself uses: tab, line feed and backslash.
    // The last type is a backslash followed by a t and must not come back as a tab; \xff is not
    // valid UTF-8 and must survive too.
    const DeviceList devices{
        {"test:0", "Noname", "frontend-tester", "virtual device"},
        {"net:127.0.0.1:x", "<b>x</b>", "tab\there", "line\nbreak \\ back\\slash"},
        {"odd:1", "", "\xC3\x84 \xff", "\\t literal"},
    };
    std::string text;
    for (const auto& device : devices)
        text += encodeDeviceLine(device);
    // Three devices, three line feeds: the one inside the second device's type must have been
    // encoded.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_EQ(decodeDeviceLines(text), devices);
}

TEST(DeviceLines, IgnoreCutOffAndForeignLines)
{
    EXPECT_TRUE(decodeDeviceLines("").empty());
    // The first line has no tabs, and the second starts with one, so its name is empty.
    EXPECT_TRUE(decodeDeviceLines("garbage\n\tempty name\tx\ty\n").empty());
    // The second line breaks off before its type; the complete line ahead of it is still read.
    EXPECT_EQ(decodeDeviceLines("a:1\tv\tm\tt\nb:2\tv\tm").size(), 1u);
}
