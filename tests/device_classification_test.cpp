/*
 * Checks, mostly through tables of devices and expected answers, how a device described by four
 * strings (name, vendor, model, type) is kept or dropped, told local or networked, and worded for
 * a list. No hardware is needed. The wording builds up: a title from vendor and model, a label
 * that adds the device name, and a set of labels that adds it just where titles clash.
 */
#include "scan/DeviceClassification.h"

#include <gtest/gtest.h>

TEST(DeviceClassification, ScannersAreKeptCamerasAndVideoAreNot)
{
    // The start of the name can rule a device out whatever its type says: GPHOTO2:usb is dropped
    // although its type reads scanner. The type can rule it out too, and letter case does not
    // matter. A device that says nothing about itself is kept.
    const std::vector<std::pair<ScannerDevice, bool>> cases{
        {{"test:0", "Noname", "frontend-tester", "virtual device"}, true},
        {{"net:127.0.0.1:test:0", "Noname", "frontend-tester", "virtual device"}, true},
        {{"genesys:libusb:001:004", "Canoscan", "LiDE", "flatbed scanner"}, true},
        {{"fujitsu:fi-7160:1", "FUJITSU", "fi-7160", "sheetfed scanner"}, true},
        {{"airscan:e0:Office", "eSCL", "Office", "ip=127.0.0.1"}, true},
        {{"airscan:w0:Office", "WSD", "Office", "ip=::1"}, true},
        {{"hpaio:/usb/x", "Hewlett-Packard", "multi", "all-in-one"}, true},
        {{"v4l:/dev/video0", "Noname", "Webcam", "virtual device"}, false},
        {{"gphoto2:usb:", "Canon", "EOS", "still camera"}, false},
        {{"pixma:04A9", "Canon", "Something", "Video Camera"}, false},
        {{"x:1", "A", "B", "WEBCAM"}, false},
        {{"GPHOTO2:usb", "A", "B", "scanner"}, false},
        {{"", "", "", ""}, true},
    };
    for (const auto& [device, scanner] : cases)
        EXPECT_EQ(isScannerDevice(device), scanner) << device.name << " / " << device.type;
}

TEST(DeviceClassification, NetworkBackendsAreTellFromLocalOnes)
{
    // The name network-look-alike:0 begins with net as well, so the backend has to match up to its
    // colon; a bare prefix test would call it a network device.
    const std::vector<std::pair<std::string, bool>> cases{
        {"net:127.0.0.1:test:0", true},
        {"airscan:e0:Office", true},
        {"escl:https://127.0.0.1:443", true},
        {"test:0", false},
        {"network-look-alike:0", false},
        {"genesys:libusb:001:004", false},
    };
    for (const auto& [name, network] : cases)
        EXPECT_EQ(isNetworkDevice({name, "", "", ""}), network) << name;
}

TEST(DeviceLabel, ShowsVendorAndModelWithTheNameToTellTwinsApart)
{
    EXPECT_EQ(deviceLabel({"test:0", "Noname", "frontend-tester", "virtual device"}),
              "Noname frontend-tester (test:0)");
    EXPECT_NE(deviceLabel({"test:0", "Noname", "frontend-tester", ""}),
              deviceLabel({"test:1", "Noname", "frontend-tester", ""}));
    // With a blank vendor and no model there is no title, so the name stands alone instead of in
    // brackets after nothing.
    EXPECT_EQ(deviceLabel({"x:1", "  ", "", ""}), "x:1");
    EXPECT_EQ(deviceTitle({"x:1", " Acme ", " Model 2 ", ""}), "Acme Model 2");
    EXPECT_EQ(deviceLabel({"x:1", "", "<b>x</b>", ""}), "<b>x</b> (x:1)");
}

TEST(DeviceLabel, ADriverlessDeviceIsNamedByItsModelNotByItsProtocol)
{
    // The vendor field of a driverless device names the protocol; its
    // model field carries the make and model (or the name given to it).
    const std::vector<std::pair<ScannerDevice, std::string>> cases{
        {{"airscan:e0:Korvi Loopback eSCL", "eSCL", "Korvi Loopback eSCL", "ip=127.0.0.1"},
         "Korvi Loopback eSCL"},
        {{"airscan:w1:Office", "WSD", "Acme Office 9", "ip=10.0.0.7"}, "Acme Office 9"},
        {{"escl:http://10.0.0.7:80", "ESCL", "Acme Office 9", "flatbed scanner"}, "Acme Office 9"},
        {{"airscan:e2:x", "Acme", "Office 9", "ip=10.0.0.7"}, "Acme Office 9"},
        // Only driverless backends are read that way.
        {{"acme:usb:1", "eSCL", "Office 9", "flatbed scanner"}, "eSCL Office 9"},
        {{"airscan:e3:nameless", "eSCL", "", "ip=10.0.0.7"}, "airscan:e3:nameless"},
    };
    for (const auto& [device, title] : cases)
        EXPECT_EQ(deviceTitle(device), title) << device.name;
}

TEST(DeviceLabel, TheNameIsAddedOnlyWhereTwoRowsWouldReadTheSame)
{
    // The first and third titles differ just in letter case and a trailing blank and still count
    // as the same, so both get their name, each in its own spelling. The fourth has nothing but
    // its name, which is not repeated.
    const std::vector<ScannerDevice> devices{
        {"test:0", "Noname", "frontend-tester", "virtual device"},
        {"airscan:e0:Office MFP", "eSCL", "Office MFP", "eSCL network scanner"},
        {"net:127.0.0.1:test:0", "noname", "Frontend-Tester ", "virtual device"},
        {"x:1", "", "", ""},
    };
    EXPECT_EQ(distinctLabels(devices),
              (std::vector<std::string>{"Noname frontend-tester (test:0)", "Office MFP",
                                        "noname Frontend-Tester (net:127.0.0.1:test:0)", "x:1"}));
    EXPECT_TRUE(distinctLabels({}).empty());
}
