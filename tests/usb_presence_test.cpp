// What an empty scanner list is explained by, read from a made tree of sysfs
// and device nodes in a temporary folder, as the kernel lays them out.
#include "scan/AbsenceHint.h"
#include "scan/DeviceCatalog.h"
#include "scan/UsbPresence.h"

#include <gtest/gtest.h>

#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct MadeDevice {
    std::string sysName;  // "1-2"
    std::string vendor, product, manufacturer, productName;
    std::vector<std::string> interfaceClasses;
    int bus = 1, number = 2;
    fs::perms node = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                     fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
};

class MadeTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvi-usb-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // An ordinary user must be able to read the tree, as sysfs is readable.
        fs::permissions(root, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
        sources = PresenceSources{"/sys/bus/usb/devices", "/dev/bus/usb", "/lib/udev/hwdb.d/20-sane.hwdb",
                                  {"/usr/lib/sane"}}
                      .under(root);
        fs::create_directories(sources.usbDevices);
        fs::create_directories(sources.backendDirs.front());
        fs::create_directories(sources.saneUsbIds.parent_path());
        write(sources.saneUsbIds, "# Fujitsu fi-7160\nusb:v04C5p132E*\n libsane_matched=yes\n\nusb:vZZZZp0001*\n");
    }
    void TearDown() override { fs::remove_all(root); }

    static void write(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    void plug(const MadeDevice& device)
    {
        const fs::path dir = sources.usbDevices / device.sysName;
        write(dir / "idVendor", device.vendor + "\n");
        write(dir / "idProduct", device.product + "\n");
        write(dir / "busnum", std::to_string(device.bus) + "\n");
        write(dir / "devnum", std::to_string(device.number) + "\n");
        if (!device.manufacturer.empty())
            write(dir / "manufacturer", device.manufacturer + "\n");
        if (!device.productName.empty())
            write(dir / "product", device.productName + "\n");
        for (std::size_t i = 0; i < device.interfaceClasses.size(); ++i)
            write(sources.usbDevices / (device.sysName + ":1." + std::to_string(i)) / "bInterfaceClass",
                  device.interfaceClasses[i] + "\n");
        char node[16];
        std::snprintf(node, sizeof node, "%03d/%03d", device.bus, device.number);
        write(sources.deviceNodes / node, "");
        fs::permissions(sources.deviceNodes / node, device.node);
    }

    // As a user outside every group: root opens any node, so the check runs
    // in a child that has given root up.
    std::vector<UsbScanner> foundByOrdinaryUser()
    {
        if (::geteuid() != 0)
            return findUsbScanners(sources);
        int pipe[2];
        EXPECT_EQ(::pipe(pipe), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
                ::setuid(nobody->pw_uid) != 0)
                ::_exit(3);
            LocalPresence presence{findUsbScanners(sources), true};
            const std::string lines = encodePresenceLines(presence);
            ::_exit(::write(pipe[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size()) ? 0 : 4);
        }
        ::close(pipe[1]);
        std::string lines;
        char buffer[4096];
        for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            lines.append(buffer, static_cast<std::size_t>(got));
        ::close(pipe[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child as nobody";
        return decodePresenceLines(lines).usb;
    }

    fs::path root;
    PresenceSources sources;
};

const fs::perms noAccess = fs::perms::none;

}

TEST_F(MadeTree, OnlyWhatLooksLikeAScannerCountsWithWhatBlocksIt)
{
    plug({"usb1", "1d6b", "0002", "Linux Foundation", "xHCI Host Controller", {"09"}, 1, 1});
    plug({"1-1", "04b8", "0142", "EPSON", "EPSON ET-2810 Series", {"07", "ff"}, 1, 5});
    plug({"1-2", "04f9", "0340", "Brother", "<b>DCP-L2530DW</b>", {"07", "ff"}, 1, 6, noAccess});
    plug({"1-3", "04c5", "132e", "", "", {"ff"}, 1, 7});  // in SANE's list, no strings of its own
    plug({"1-4", "0781", "5567", "SanDisk", "Cruzer Blade", {"08"}, 1, 8});  // a USB stick
    plug({"1-5", "04a9", "3218", "Canon Inc.", "Canon Digital Camera", {"06"}, 1, 9});  // a camera
    plug({"1-6", "03f0", "2b17", "HP", "LaserJet 1020", {"07"}, 1, 10});  // a printer without a scanner
    plug({"1-7", "04b8", "0999", "EPSON", "Phone-like", {"06"}, 1, 11});  // still image alone is not taken
    plug({"1-8.1", "03f0", "5817", "HP", "HP OfficeJet 3830", {"ff", "07", "ff"}, 2, 3});  // behind a hub
    write(sources.backendDirs.front() / "libsane-hpaio.so.1", "");

    const std::vector<UsbScanner> found = foundByOrdinaryUser();
    const std::vector<UsbScanner> expected{
        {"04b8", "0142", "EPSON", "EPSON ET-2810 Series", true, false, false},
        {"04f9", "0340", "Brother", "<b>DCP-L2530DW</b>", false, false, false},
        {"04c5", "132e", "", "", true, true, false},
        {"03f0", "5817", "HP", "HP OfficeJet 3830", true, false, true},
    };
    EXPECT_EQ(found, expected);
}

TEST_F(MadeTree, TheDriverlessBackendIsInstalledWhenItsLibraryIsWhereSaneLooks)
{
    EXPECT_FALSE(findLocalPresence(sources).driverlessBackend);
    write(sources.backendDirs.front() / "libsane-airscan.so.1", "");
    EXPECT_TRUE(findLocalPresence(sources).driverlessBackend);
    // A tree with nothing plugged in and no SANE list at all: nothing found, nothing fails.
    fs::remove_all(sources.usbDevices);
    fs::remove(sources.saneUsbIds);
    EXPECT_TRUE(findUsbScanners(sources).empty());
}

TEST(AbsenceHint, TheFirstCausePeopleMeetIsTheOneShown)
{
    const UsbScanner epson{"04b8", "0142", "EPSON", "ET-2810", true, false, false};
    const UsbScanner epsonDriven{"04b8", "0142", "EPSON", "ET-2810", true, false, true};
    const UsbScanner epsonInSane{"04b8", "0130", "EPSON", "Perfection", true, true, false};
    const UsbScanner brother{"04f9", "0340", "Brother", "DCP", true, false, false};
    const UsbScanner hp{"03f0", "5817", "HP", "OfficeJet", true, false, false};
    const UsbScanner lockedFujitsu{"04c5", "132e", "", "", false, true, false};
    using Cause = AbsenceCause;
    const std::vector<std::tuple<std::string, LocalPresence, Cause, std::string, DriverSource>> cases{
        {"nothing plugged in, airscan there", {{}, true}, Cause::Unknown, "", {}},
        {"nothing plugged in, airscan missing", {{}, false}, Cause::NoDriverlessBackend, "", {}},
        {"a driver missing comes before airscan", {{epson}, false}, Cause::UsbDriverMissing, "0142",
         DriverSource::EpsonScan2},
        {"permission comes before a driver", {{brother, lockedFujitsu}, true}, Cause::UsbPermission, "132e", {}},
        {"the maker's driver is installed", {{epsonDriven}, true}, Cause::Unknown, "", {}},
        {"SANE drives that model itself", {{epsonInSane}, true}, Cause::Unknown, "", {}},
        {"Brother", {{brother}, true}, Cause::UsbDriverMissing, "0340", DriverSource::BrotherBrscan},
        {"HP", {{hp}, true}, Cause::UsbDriverMissing, "5817", DriverSource::HplipPackage},
    };
    for (const auto& [what, presence, cause, product, driver] : cases) {
        const AbsenceHint hint = absenceHint(presence);
        EXPECT_EQ(hint.cause, cause) << what;
        EXPECT_EQ(hint.device.productId, product) << what;
        if (cause == Cause::UsbDriverMissing) {
            EXPECT_EQ(hint.driver, driver) << what;
        }
    }
}

TEST(AbsenceHint, DevicesAreNamedAsTheyNameThemselves)
{
    EXPECT_EQ(usbDeviceTitle({"04b8", "0142", "EPSON", "EPSON ET-2810 Series"}), "EPSON ET-2810 Series");
    EXPECT_EQ(usbDeviceTitle({"04f9", "0340", " Brother ", "DCP-L2530DW "}), "Brother DCP-L2530DW");
    EXPECT_EQ(usbDeviceTitle({"04f9", "0340", "Brother", ""}), "Brother");
    EXPECT_EQ(usbDeviceTitle({"04c5", "132e", "", ""}), "");
}

TEST(PresenceLines, CarryAnyStringAndLeaveDefaultsWhenAbsent)
{
    const LocalPresence presence{
        {{"04b8", "0142", "tab\there", "line\nbreak \\ <i>x</i>", false, true, false},
         {"04f9", "0340", "", "", true, false, true}},
        false};
    const std::string lines = encodePresenceLines(presence);
    EXPECT_EQ(decodePresenceLines(lines), presence);
    EXPECT_TRUE(decodeDeviceLines(lines).empty());
    // Device lines are not presence lines, and presence lines are not devices.
    EXPECT_EQ(decodePresenceLines("test:0\tNoname\tfrontend-tester\tvirtual device\n"), LocalPresence{});
    EXPECT_EQ(decodePresenceLines("#usb\t04b8\t0142\n#driverless\t0"), LocalPresence{});  // foreign, cut off
}
