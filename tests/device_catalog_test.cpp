#include "scan/DeviceCatalog.h"
#include "scan/DeviceTwins.h"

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

std::vector<std::string> shownNames(const DeviceList& found, const std::string& keep = {})
{
    const DeviceGroups groups = catalogDevices(found, {}, keep);
    std::vector<std::string> all = names(groups.local);
    const auto network = names(groups.network);
    all.insert(all.end(), network.begin(), network.end());
    return all;
}

TEST(DeviceCatalog, OneScannerSeenThroughSeveralBackendsIsListedOnceThroughTheBestRoute)
{
    // Records as the backends of this release write them.
    const ScannerDevice pixma{"pixma:MF440_10.0.0.5", "CANON", "Canon MF440 series", "multi-function peripheral"};
    const ScannerDevice esclAir{"airscan:e1:Canon MF440 Series", "eSCL", "Canon MF440 Series", "ip=10.0.0.5"};
    const ScannerDevice wsdAir{"airscan:w2:Canon MF440 Series", "WSD", "Canon MF440 Series", "ip=10.0.0.5"};
    const ScannerDevice esclSane{"escl:https://10.0.0.5:443", "Canon", "MF440 Series SSL", "flatbed or ADF scanner"};
    const std::vector<std::tuple<std::string, DeviceList, std::vector<std::string>>> cases{
        {"all four: the maker's backend", {esclSane, wsdAir, esclAir, pixma}, {pixma.name}},
        {"driverless only: eSCL before WSD", {wsdAir, esclSane, esclAir}, {esclAir.name}},
        {"WSD before SANE's eSCL", {esclSane, wsdAir}, {wsdAir.name}},
        {"airscan's eSCL and SANE's, hardware model in both",
         {{"escl:http://192.168.1.20:80", "HP", "Color LaserJet MFP M277dw", "flatbed or ADF scanner"},
          {"airscan:e0:HP Color LaserJet MFP M277dw", "eSCL", "HP Color LaserJet MFP M277dw", "ip=192.168.1.20"}},
         {"airscan:e0:HP Color LaserJet MFP M277dw"}},
        {"the network name holds the model: same address, one device",
         {{"airscan:w0:korvi loopback", "WSD", "korvi loopback", "ip=127.0.0.1"},
          {"airscan:e1:Korvi Loopback eSCL", "eSCL", "Korvi Loopback eSCL", "ip=127.0.0.1"}},
         {"airscan:e1:Korvi Loopback eSCL"}},
        {"a UUID in both names decides, whatever the model says",
         {{"acme:net:6f1c2a9e-0b4d-4e8a-9c3f-1a2b3c4d5e6f", "Acme", "Office 9", "scanner"},
          {"acmeold:6F1C2A9E-0B4D-4E8A-9C3F-1A2B3C4D5E6F", "Acme", "Office 9 (old driver)", "scanner"}},
         {"acme:net:6f1c2a9e-0b4d-4e8a-9c3f-1a2b3c4d5e6f"}},
        {"different UUIDs stay apart, even at one address",
         {{"acme:uuid=11111111-2222-3333-4444-555555555555@10.0.0.9", "Acme", "Office 9", "scanner"},
          {"acme:uuid=11111111-2222-3333-4444-666666666666@10.0.0.9", "Acme", "Office 9", "scanner"}},
         {"acme:uuid=11111111-2222-3333-4444-555555555555@10.0.0.9",
          "acme:uuid=11111111-2222-3333-4444-666666666666@10.0.0.9"}},
        {"two identical models at two addresses stay two",
         {{"airscan:e0:Acme Office 9", "eSCL", "Acme Office 9", "ip=10.0.0.7"},
          {"escl:http://10.0.0.8:80", "ESCL", "Acme Office 9", "flatbed or ADF scanner"}},
         {"airscan:e0:Acme Office 9", "escl:http://10.0.0.8:80"}},
        {"one address serving two scanners (a scan server) keeps both",
         {{"escl:http://10.0.0.2:8090", "Epson", "Perfection V39", "flatbed scanner"},
          {"airscan:e0:Canon LiDE 400", "eSCL", "Canon LiDE 400", "ip=10.0.0.2"}},
         {"escl:http://10.0.0.2:8090", "airscan:e0:Canon LiDE 400"}},
        {"two of one model behind a scan server, through one backend, stay two",
         {{"airscan:e0:Canon LiDE 400", "eSCL", "Canon LiDE 400", "ip=10.0.0.2"},
          {"airscan:e1:Canon LiDE 400 (2)", "eSCL", "Canon LiDE 400 (2)", "ip=10.0.0.2"}},
         {"airscan:e0:Canon LiDE 400", "airscan:e1:Canon LiDE 400 (2)"}},
        {"one device named twice in one backend's configuration, told by address, make and model",
         {{"airscan:e0:Korvi Loopback eSCL", "eSCL", "Korvi Loopback eSCL", "ip=127.0.0.1"},
          {"airscan:e1:korvi-loopback escl", "eSCL", "korvi-loopback escl", "ip=127.0.0.1"}},
         {"airscan:e0:Korvi Loopback eSCL"}},
        {"the maker's backend over USB, the driverless one on the network: same make and model",
         {{"airscan:e1:MF-440", "eSCL", "CANON MF440 Series", "ip=10.0.0.5"},
          {"pixma:04A9_ABC123", "Canon", "MF440 series", "multi-function peripheral"}},
         {"pixma:04A9_ABC123"}},
        {"different models stay apart",
         {{"airscan:e1:A", "Acme", "One", "ip scanner"}, {"acme:usb:1", "Acme", "Two", "flatbed scanner"}},
         {"acme:usb:1", "airscan:e1:A"}},
        {"two records of one route without addresses stay two",
         {{"airscan:e0:Office", "eSCL", "Acme Office 9", ""}, {"airscan:e1:Hall", "eSCL", "Acme Office 9", ""}},
         {"airscan:e0:Office", "airscan:e1:Hall"}},
        {"a device shared by saned is never a twin",
         {{"airscan:e1:A", "eSCL", "Acme One", "ip=127.0.0.1"},
          {"net:127.0.0.1:airscan:e1:A", "eSCL", "Acme One", "ip=127.0.0.1"}},
         {"airscan:e1:A", "net:127.0.0.1:airscan:e1:A"}},
        {"nothing to compare: kept",
         {{"airscan:e1:A", "", "", "ip scanner"}, {"acme:usb:1", "", "", "flatbed scanner"}},
         {"acme:usb:1", "airscan:e1:A"}},
    };
    for (const auto& [what, found, expected] : cases)
        EXPECT_EQ(shownNames(found), expected) << what;
}

TEST(DeviceCatalog, TheDeviceInUseStaysTheRowOfItsScanner)
{
    // The person opened the WSD route before the eSCL one was found: a
    // search that finds both keeps theirs, so the row does not change.
    const DeviceList found{
        {"airscan:e1:Office", "eSCL", "Acme Office 9", "ip=10.0.0.7"},
        {"airscan:w0:Office", "WSD", "Acme Office 9", "ip=10.0.0.7"},
        {"test:0", "Noname", "frontend-tester", "virtual device"},
    };
    EXPECT_EQ(shownNames(found, "airscan:w0:Office"), (std::vector<std::string>{"test:0", "airscan:w0:Office"}));
    EXPECT_EQ(shownNames(found, "test:0"), (std::vector<std::string>{"test:0", "airscan:e1:Office"}));
}

TEST(DeviceTwins, AddressesAndUuidsAsEachBackendWritesThem)
{
    const std::vector<std::tuple<ScannerDevice, DeviceRoute, std::string, std::string>> cases{
        {{"airscan:e0:Office", "eSCL", "Office", "ip=10.0.0.7"}, DeviceRoute::DriverlessEscl, "10.0.0.7", ""},
        {{"airscan:w3:Office", "WSD", "Office", "ip=FE80::1%eth0"}, DeviceRoute::DriverlessWsd, "fe80::1", ""},
        {{"airscan:e0:Office", "eSCL", "Office", "eSCL network scanner"}, DeviceRoute::DriverlessEscl, "", ""},
        {{"escl:https://[fe80::2%25wlan0]:443", "ESCL", "X", ""}, DeviceRoute::SaneEscl, "fe80::2", ""},
        {{"escl:unix:/run/proxy.sock:http://Printer.local:80", "ESCL", "X", ""}, DeviceRoute::SaneEscl,
         "printer.local", ""},
        {{"hpaio:/net/officejet_pro_8730?ip=192.168.1.4&queue=false", "HP", "OfficeJet", ""}, DeviceRoute::Vendor,
         "192.168.1.4", ""},
        {{"epsonds:net:192.168.1.30", "Epson", "ET-4850", ""}, DeviceRoute::Vendor, "192.168.1.30", ""},
        {{"epson2:libusb:001:004", "Epson", "GT-S50", ""}, DeviceRoute::Vendor, "", ""},
        {{"acme:net:6F1C2A9E-0B4D-4E8A-9C3F-1A2B3C4D5E6F", "Acme", "X", ""}, DeviceRoute::Vendor, "",
         "6f1c2a9e-0b4d-4e8a-9c3f-1a2b3c4d5e6f"},
        {{"acme:6F1C2A9E-0B4D-4E8A-9C3F-1A2B3C4D5E6F0", "Acme", "X", ""}, DeviceRoute::Vendor, "", ""},
        {{"net:10.0.0.2:epsonds:net:192.168.1.30", "Epson", "ET-4850", ""}, DeviceRoute::Shared, "", ""},
        {{"acme:999.1.1.1", "Acme", "X", ""}, DeviceRoute::Vendor, "", ""},
        {{"acme:10.0.0.5.7", "Acme", "X", ""}, DeviceRoute::Vendor, "", ""},
        {{"acme:fw1.2.3.4:10.0.0.5", "Acme", "X", ""}, DeviceRoute::Vendor, "10.0.0.5", ""},
    };
    for (const auto& [device, route, address, uuid] : cases) {
        EXPECT_EQ(routeOf(device), route) << device.name;
        EXPECT_EQ(networkAddressOf(device), address) << device.name;
        EXPECT_EQ(uuidOf(device), uuid) << device.name;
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
