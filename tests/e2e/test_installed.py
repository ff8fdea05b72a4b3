"""The program as a system installs it: `cmake --install` into a fresh
prefix, run with the build tree out of sight, and the Debian package that
cpack makes."""

import os
import shlex
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness
from harness import pyatspi
from test_window_scan import ScanWindowTest


def tearDownModule():
    harness.stop_session()


def build_dir():
    path = os.environ.get("KORVI_BUILD_DIR")
    if not path:
        raise unittest.SkipTest("KORVI_BUILD_DIR is not set (ctest sets it to the build tree)")
    return Path(path)


class InstalledProgramTest(ScanWindowTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.prefix = Path(tempfile.mkdtemp(prefix="korvi-installed-"))
        subprocess.run(["cmake", "--install", str(build_dir()), "--prefix", str(cls.prefix)], check=True,
                       capture_output=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)
        super().tearDownClass()

    def open(self, folder=None, caption=None, under_parent=False):
        # An empty file system over the build tree: whatever the installed
        # program still wanted from there is gone, as on another machine.
        program = self.prefix / "bin" / "korvi-scan"
        script = f"mount -t tmpfs none {shlex.quote(str(build_dir()))} && exec \"$@\""
        args = ["-m", "--propagation", "private", "--", "/bin/sh", "-c", script, "sh", str(program),
                str(folder or self.out), "Scan documents", caption or self.caption]
        p = self.start(args, env=self.env, executable=shutil.which("unshare"), argv0="unshare")
        self.wid = p.window()
        return p

    def test_installed_files_sit_where_a_system_keeps_them(self):
        self.assertTrue(os.access(self.prefix / "bin" / "korvi-scan", os.X_OK))
        self.assertTrue(os.access(self.prefix / "libexec" / "korvi-scan" / "korvi-scan-probe", os.X_OK))
        self.assertTrue(os.access(self.prefix / "libexec" / "korvi-scan" / "korvi-scan-ocr", os.X_OK))
        self.assertTrue(os.access(self.prefix / "libexec" / "korvi-scan" / "korvi-scan-layers", os.X_OK))

    def test_man_finds_and_reads_the_manual_page(self):
        env = dict(os.environ, MANPATH=str(self.prefix / "share" / "man"), MANWIDTH="80", LC_ALL="C.UTF-8")
        where = subprocess.run(["man", "-w", "korvi-scan"], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(where.stdout.strip(), str(self.prefix / "share" / "man" / "man1" / "korvi-scan.1.gz"))
        page = subprocess.run(["man", "--warnings", "korvi-scan"], env=env, capture_output=True, text=True,
                              timeout=60)
        self.assertEqual((page.returncode, page.stderr), (0, ""))
        for heading in ("SYNOPSIS", "EXIT STATUS", "ENVIRONMENT", "FILES"):
            self.assertRegex(page.stdout, rf"(?m)^{heading}$")
        self.assertIn("usage: korvi-scan <output folder> <window title> <insert button label>", page.stdout)

    def test_lists_scans_and_reports_without_the_build_tree(self):
        p = self.open()
        _, items = self.scanner_list(p)
        self.assertEqual(set(items), set(self.devices.values()))
        scan = self.select_scanner(p, "test:0")
        self.scan(p, scan, 1)
        self.session.key(self.wid, "Return")
        self.assertExit(p, 0, b"scan.png\n")
        self.assertEqual([f.name for f in self.out.iterdir()], ["scan.png"])


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="korvi-deb-"))
        subprocess.run(["cpack", "-G", "DEB", "-B", str(cls.work), "--config",
                        str(build_dir() / "CPackConfig.cmake")], check=True, capture_output=True, timeout=300)
        debs = list(cls.work.glob("*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"cpack made {debs}")
        cls.deb = debs[0]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def dpkg_deb(self, *args):
        return subprocess.run(["dpkg-deb", *args, str(self.deb)], check=True, capture_output=True,
                              text=True, timeout=60).stdout

    def test_depends_on_the_libraries_it_links(self):
        info = self.dpkg_deb("--info")
        depends = next(line for line in info.splitlines() if line.strip().startswith("Depends:"))
        for library in ("libsane1", "libqt6widgets6", "libqt6gui6", "libqt6core6", "libpng16-16", "libtiff6",
                        "libjpeg62-turbo", "libc6", "libtesseract5"):
            self.assertIn(library, depends)
        recommends = next(line for line in info.splitlines() if line.strip().startswith("Recommends:"))
        self.assertIn("tesseract-ocr-eng", recommends)
        self.assertIn("Package: korvi-scan", info)
        self.assertRegex(info, r"Architecture: \S+")

    def test_holds_the_program_and_its_probe_under_usr(self):
        contents = self.dpkg_deb("--contents")
        paths = {line.split()[-1] for line in contents.splitlines()}
        self.assertIn("./usr/bin/korvi-scan", paths)
        self.assertIn("./usr/libexec/korvi-scan/korvi-scan-probe", paths)
        self.assertIn("./usr/libexec/korvi-scan/korvi-scan-ocr", paths)
        self.assertIn("./usr/libexec/korvi-scan/korvi-scan-layers", paths)
        for document in ("man/man1/korvi-scan.1.gz", "doc/korvi-scan/copyright", "doc/korvi-scan/changelog.Debian.gz"):
            self.assertIn("./usr/share/" + document, paths)
        self.assertFalse([p for p in paths if "/tests/" in p or "bench" in p], paths)

    def test_unpacked_anywhere_it_finds_its_probe(self):
        root = self.work / "root"
        subprocess.run(["dpkg-deb", "-x", str(self.deb), str(root)], check=True, timeout=60)
        env = {"PATH": "/usr/bin:/bin", "SANE_CONFIG_DIR": str(Path(os.environ["KORVI_TEST_DATA"]) / "sane-test")}
        probe = root / "usr" / "libexec" / "korvi-scan" / "korvi-scan-probe"
        listing = subprocess.run([str(probe), "local"], env=env, capture_output=True, timeout=60)
        self.assertEqual(listing.returncode, 0)
        self.assertIn(b"test:0", listing.stdout)
        # The recognition helper, asked for its languages (see RecognitionProtocol.h).
        ocr = root / "usr" / "libexec" / "korvi-scan" / "korvi-scan-ocr"
        answer = subprocess.run([str(ocr)], input=b"KRQ1\x01\x00\x00\x00", env=env, capture_output=True, timeout=60)
        self.assertEqual(answer.returncode, 0)
        self.assertEqual(answer.stdout[:4], b"KRA1")
        self.assertIn(b"\x03\x00\x00\x00eng", answer.stdout)
        # The layering helper, on a page of 16 × 16 white pixels (see LayeringProtocol.h).
        rows = self.work / "white-rows"
        rows.write_bytes(b"\xff" * 256)
        layers = root / "usr" / "libexec" / "korvi-scan" / "korvi-scan-layers"
        with rows.open("rb") as page:
            drawn = subprocess.run([str(layers), "16", "16", "1", "16", "300", "75"], stdin=page, env=env,
                                   capture_output=True, timeout=60)
        self.assertEqual(drawn.returncode, 0, drawn.stderr)
        self.assertEqual(drawn.stdout[:4], b"KLA1")
        self.assertEqual(drawn.stdout[8:12], b"\x00\x00\x00\x00")


if __name__ == "__main__":
    unittest.main()
