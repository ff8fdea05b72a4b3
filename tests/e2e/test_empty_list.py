"""An empty scanner list says why it is empty: no backend finds anything, on
a computer whose USB devices are a made tree that a library preloaded into
the program (usb_tree.cpp) shows it and its device search."""

import os
import shutil

import harness
from harness import WINDOW_TIMEOUT, poll, press, pyatspi
from test_device_list import DeviceListTest


def tearDownModule():
    harness.stop_session()


def plug_usb(root, sys_name, vendor, product, manufacturer, name, classes, bus, number, mode):
    """A USB device as the kernel describes it in sysfs, with its device node."""
    device = root / "sys/bus/usb/devices" / sys_name
    device.mkdir(parents=True)
    for key, value in (("idVendor", vendor), ("idProduct", product), ("manufacturer", manufacturer),
                       ("product", name), ("busnum", str(bus)), ("devnum", str(number))):
        (device / key).write_text(value + "\n")
    for i, cls in enumerate(classes):
        interface = root / "sys/bus/usb/devices" / f"{sys_name}:1.{i}"
        interface.mkdir()
        (interface / "bInterfaceClass").write_text(cls + "\n")
    node = root / "dev/bus/usb" / f"{bus:03d}" / f"{number:03d}"
    node.parent.mkdir(parents=True, exist_ok=True)
    node.touch()
    node.chmod(mode)
    return node


class EmptyListTest(DeviceListTest):
    """No backend finds anything, on a computer whose USB devices are a made
    tree, preloaded into the program: the list's status says why, and
    follows the computer when it changes."""

    BROTHER = "Brother <b>DCP-L2530DW</b>"  # markup in a device string stays text
    PERMISSION = (f"No scanners found: \u201c{BROTHER}\u201d is plugged in, but you may not open it; add your "
                  "user to the scanner group, or check the device's permissions.")
    EPSON_DRIVER = ("No scanners found: \u201cEPSON ET-2810 Series\u201d needs its maker's driver; install Epson "
                    "Scan 2 from Epson's website, then press Refresh.")
    NO_AIRSCAN = ("No scanners found: network scanners without a driver of their own need the sane-airscan "
                  "package; install it, then press Refresh.")

    def setUp(self):
        super().setUp()
        self.config = self.session.copy_sane_config("sane-test")
        (self.config / "dll.conf").write_text("")
        self.machine = self.tmp / "machine"
        (self.machine / "sys/bus/usb/devices").mkdir(parents=True)
        self.env = {
            "SANE_CONFIG_DIR": str(self.config),
            "LD_PRELOAD": os.environ["KORVI_USB_TREE_LIBRARY"],
            "KORVI_USB_TREE": str(self.machine),
            "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"])),
        }

    def open_empty(self):
        p = self.start([str(self.out), "Scan documents", "Insert"], env=self.env)
        self.wid = p.window()
        return p

    def wait_status(self, p, text):
        try:
            poll(lambda: self.status(p) == text, WINDOW_TIMEOUT, "the empty list's hint")
        except harness.HarnessError:
            self.assertEqual(self.status(p), text)

    def test_the_hint_names_the_cause_and_follows_the_computer(self):
        brother = plug_usb(self.machine, "1-2", "04f9", "0340", "Brother", "<b>DCP-L2530DW</b>", ["07", "ff"],
                           1, 6, 0o660)
        plug_usb(self.machine, "1-3", "04b8", "0142", "EPSON", "EPSON ET-2810 Series", ["07", "ff"], 1, 7, 0o666)
        plug_usb(self.machine, "1-4", "0781", "5567", "SanDisk", "Cruzer Blade", ["08"], 1, 8, 0o660)
        p = self.open_empty()
        # (what changes on the computer, what the list then says)
        steps = [
            (None, self.PERMISSION),
            (lambda: brother.chmod(0o666), (
                "No scanners found: \u201cBrother <b>DCP-L2530DW</b>\u201d needs its maker's driver; install "
                "Brother's scanner driver (brscan) from Brother's website, then press Refresh.")),
            (lambda: self.backend("brother4"), self.EPSON_DRIVER),
            (lambda: [self.backend("epsonscan2"), self.unplug_all()], self.NO_AIRSCAN),
            (lambda: self.backend("airscan"),
             "No scanners found. Check that the scanner is switched on and connected to this computer or the "
             "network, then press Refresh."),
        ]
        for change, text in steps:
            with self.subTest(text):
                if change:
                    change()
                    press(p.find("Refresh", pyatspi.ROLE_PUSH_BUTTON))
                self.wait_status(p, text)
                self.assertEqual(self.entries(p), [])
        self.assertClosesPromptly(p)

    def backend(self, name):
        """A backend's library where SANE's dll looks for it."""
        folder = self.machine / os.environ["KORVI_SANE_BACKEND_DIR"].lstrip("/")
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"libsane-{name}.so.1").touch()

    def unplug_all(self):
        shutil.rmtree(self.machine / "sys/bus/usb/devices")
        (self.machine / "sys/bus/usb/devices").mkdir()



if __name__ == "__main__":
    import unittest
    unittest.main()
