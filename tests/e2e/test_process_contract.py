"""The program's process-level interface as its parent application sees it:
argument count, exit statuses, the standard streams, the watch on the parent,
and the window that a right start shows."""

import json
import signal
import subprocess
import sys
import time
import uuid

import harness
from harness import E2ETestCase, EXIT_TIMEOUT, SCREEN, USAGE, program_path


def tearDownModule():
    harness.stop_session()


def unique_title(prefix="korvi"):
    return f"{prefix} {uuid.uuid4().hex[:8]}"


class ArgumentCountTest(E2ETestCase):
    WRONG_COUNTS = [
        ("none", []),
        ("one empty", [""]),
        ("one folder", ["/tmp"]),
        ("two blank", [" ", "   "]),
        ("four non-ASCII", ["/tmp/Überweisungen", "Scannen — 扫描", "Einfügen", "ß"]),
        ("four empty", ["", "", "", ""]),
        ("five with line breaks", ["a\nb", "c", "d", "e", "usage"]),
    ]

    def test_wrong_count_writes_usage_and_exits_2(self):
        link = self.tmp / "scan-helper"
        link.symlink_to(program_path())
        ways = [
            ("by its own path", {}),
            ("through a symlink of another name", {"executable": str(link), "argv0": str(link)}),
            ("with an unrelated argv[0]", {"argv0": "x"}),
        ]
        for way, kw in ways:
            for label, args in self.WRONG_COUNTS:
                with self.subTest(started=way, arguments=label):
                    r = self.start(args, **kw).wait()
                    self.assertEqual((r.status, r.out, r.err), (2, b"", USAGE))

    def test_three_empty_arguments_open_the_window(self):
        p = self.start(["", "", ""])
        wid = p.window()
        p.find("Scanners")
        self.session.close_window(wid)
        r = p.wait()
        self.assertEqual((r.status, r.out, r.err), (1, b"", b""))


class ParentGoneAtStartTest(E2ETestCase):
    """The parent has exited before the program looks: orphans are adopted by
    process 1, which the program must recognise at once, before any window.

    Only a PID namespace makes that deterministic. An orphan adopted by a
    living subreaper before it even started has a live parent and nothing that
    tells it otherwise, so the subreaper cases (ParentExitTest) let the parent
    die once the program has begun to watch it."""

    CASES = [
        ("three arguments, parent exited before exec", "orphan", 3, (1, b"", b"")),
        ("three arguments, started by process 1 itself", "direct", 3, (1, b"", b"")),
        ("wrong count, parent exited before exec", "orphan", 2, (2, b"", USAGE)),
    ]

    def setUp(self):
        super().setUp()
        probe = subprocess.run(["unshare", "-pf", "--mount-proc", "true"], capture_output=True, timeout=10)
        if probe.returncode != 0:
            self.skipTest("cannot make a PID namespace here (unshare -pf --mount-proc: "
                          f"{probe.stderr.decode(errors='replace').strip()})")

    def run_as_orphan_of_pid_1(self, how, args):
        launch = {"program": program_path(), "args": args, "how": how, "cwd": str(self.tmp),
                "stdout": str(self.tmp / "stdout"), "stderr": str(self.tmp / "stderr"), "timeout": 5}
        init = subprocess.Popen(["unshare", "-pf", "--mount-proc", sys.executable,
                                 str(harness.HERE / "ns_init.py"), json.dumps(launch)],
                                env=self.session.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # A program that misses the orphan test shows its window meanwhile.
        seen = []
        while init.poll() is None:
            if len(args) == 3:
                seen += self.session.windows(title=args[1])
            time.sleep(0.05)
        out, err = init.communicate(timeout=EXIT_TIMEOUT)
        self.assertEqual(init.returncode, 0, f"namespace init failed: {err.decode(errors='replace')}")
        report = json.loads(out)
        return report, (self.tmp / "stdout").read_bytes(), (self.tmp / "stderr").read_bytes(), seen

    def test_adopted_by_process_1(self):
        for label, how, count, expected in self.CASES:
            with self.subTest(label):
                args = [str(self.tmp), unique_title(), "Insert"][:count]
                report, out, err, windows = self.run_as_orphan_of_pid_1(how, args)
                self.assertIsNotNone(report["status"], "still running 5 s after start: the orphan test missed")
                self.assertEqual((report["status"], out, err), expected)
                self.assertEqual(windows, [], "a window appeared")
                self.assertLess(report["elapsed"], 3.0 * harness.TIME_SCALE)

    def test_wrong_count_after_parent_exited_under_a_subreaper(self):
        # The count test comes first, whoever the parent is by then.
        p = self.start_under_parent([str(self.tmp), "title"], "exit-before-exec")
        self.assertEqual(p.parent_status(), 0)
        r = p.wait()
        self.assertEqual((r.status, r.out, r.err), (2, b"", USAGE))


class ParentExitTest(E2ETestCase):
    """The parent dies while the program runs; the program follows within a
    second, whatever it was doing and however the parent went."""

    def test_parent_dies_while_window_is_open(self):
        endings = [
            ("SIGKILL", lambda p: p.kill_parent(signal.SIGKILL)),
            ("SIGTERM", lambda p: p.kill_parent(signal.SIGTERM)),
            ("normal exit", lambda p: p.kill_parent(signal.SIGUSR1)),
        ]
        for label, end_parent in endings:
            with self.subTest(parent=label):
                p = self.start_under_parent([str(self.tmp), unique_title(), "Insert"], "stay")
                p.window()
                p.find("Scanners")  # the window is built and its event loop runs
                started = time.monotonic()
                end_parent(p)
                r = p.wait()
                elapsed = time.monotonic() - started
                self.assertEqual((r.status, r.out, r.err), (1, b"", b""))
                self.assertLess(elapsed, 1.0 * harness.TIME_SCALE, "seconds from the parent's end to the program's")
                p.parent_status()

    def test_parent_exits_during_start_up(self):
        # The parent exits right after the program has started to watch it, or
        # a little later while the program is still building its window: both
        # the orphan test and the watch must be in place by then.
        for after_armed in (0.0, 0.05, 0.3):
            with self.subTest(parent_exits_after_armed=after_armed):
                p = self.start_under_parent([str(self.tmp), unique_title(), "Insert"], "exit-when-armed",
                                            extra={"after_armed": after_armed})
                self.assertEqual(p.parent_status(), 0)
                r = p.wait()
                self.assertEqual((r.status, r.out, r.err), (1, b"", b""))


class WindowTest(E2ETestCase):
    def test_title_and_insert_caption_come_from_the_arguments(self):
        cases = [
            ("Scan", "Insert"),
            ("Scannen — Übersicht 扫描", "Einfügen"),
            ("  spaced  title ", "Scan & Insert"),
        ]
        import pyatspi
        for title, caption in cases:
            with self.subTest(title=title, caption=caption):
                p = self.start([str(self.tmp), title, caption])
                wid = p.window()
                self.assertEqual(self.session.window_name(wid), title)
                button = p.find(caption, pyatspi.ROLE_PUSH_BUTTON)
                self.assertFalse(harness.is_enabled(button), "the insert button is enabled before any scan")
                self.session.close_window(wid)
                r = p.wait()
                self.assertEqual((r.status, r.out, r.err), (1, b"", b""))

    def test_closing_the_window_exits_1(self):
        ways = [
            ("window manager close request", lambda s, wid: s.close_window(wid)),
            ("Alt+F4", lambda s, wid: (s.activate(wid), s.key(wid, "alt+F4"))),
        ]
        for label, close in ways:
            with self.subTest(close=label):
                p = self.start([str(self.tmp), unique_title(), "Insert"])
                wid = p.window()
                p.find("Scanners")
                close(self.session, wid)
                r = p.wait()
                self.assertEqual((r.status, r.out, r.err), (1, b"", b""))

    def test_window_size_position_and_buttons(self):
        p = self.start([str(self.tmp), unique_title(), "Insert"])
        wid = p.window()
        p.find("Scanners")
        x, y, w, h = self.session.geometry(wid)
        self.assertEqual((w, h), (960, 620))

        # Centred: the content or the frame around it; either way the gap to
        # the screen's centre is at most what the frame adds on that side.
        left, right, top, bottom = self.session.frame_extents(wid)
        cx, cy = x + w / 2, y + h / 2
        self.assertLessEqual(abs(cx - SCREEN[0] / 2), max(left, right) + 1, (x, y, w, h))
        self.assertLessEqual(abs(cy - SCREEN[1] / 2), top + bottom + 1, (x, y, w, h))

        self.assertFalse(offers_minimise(self.session, wid), "the window offers a minimise button")
        self.session.close_window(wid)
        self.assertEqual(p.wait().status, 1)


MWM_HINTS_FUNCTIONS, MWM_HINTS_DECORATIONS = 1, 2
MWM_FUNC_ALL, MWM_FUNC_MINIMIZE = 1, 8
MWM_DECOR_ALL, MWM_DECOR_MINIMIZE = 1, 0x20


def offers_minimise(session, wid):
    """Whether the window asks for a minimise button. Openbox draws its own
    buttons and ignores the Motif function hints, so the window manager's
    allowed actions alone cannot tell; the hints the program sets can."""
    allowed = session.xprop(wid, "_NET_WM_ALLOWED_ACTIONS")
    if "_NET_WM_ALLOWED_ACTIONS" in allowed and "_NET_WM_ACTION_MINIMIZE" not in allowed:
        return False
    out = session.xprop(wid, "_MOTIF_WM_HINTS")
    if "=" not in out:
        return True  # no hints: every window manager offers minimise
    flags, functions, decorations = (int(v, 0) for v in out.split("=", 1)[1].split(",")[:3])

    def has(field_flag, value, all_bit, bit):
        if not flags & field_flag:
            return True
        # With the ALL bit set the other bits name what is taken away.
        return not value & bit if value & all_bit else bool(value & bit)
    return has(MWM_HINTS_FUNCTIONS, functions, MWM_FUNC_ALL, MWM_FUNC_MINIMIZE) and \
        has(MWM_HINTS_DECORATIONS, decorations, MWM_DECOR_ALL, MWM_DECOR_MINIMIZE)


if __name__ == "__main__":
    import unittest
    unittest.main()
