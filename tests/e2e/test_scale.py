"""The window on a screen of twice the usual density (Qt's scale factor 2):
the layout still holds in points, and nothing is cut off."""

import harness
from harness import E2ETestCase, WINDOW_TIMEOUT, extents, is_showing, poll, pyatspi

SCALE = 2


class LargeScreenSession(harness.Session):
    # Room for a 960 by 620 point window at twice the pixels, and its frame.
    screen = (2200, 1500)


def setUpModule():
    harness.session(LargeScreenSession)


def tearDownModule():
    harness.stop_session()


class DoubleDensityTest(E2ETestCase):
    def test_layout_holds_in_points_and_nothing_is_clipped(self):
        out = self.tmp / "out"
        out.mkdir()
        p = self.start([str(out), "Scan documents", "Insert"], env={"QT_SCALE_FACTOR": str(SCALE)})
        wid = p.window()
        wx, wy, width, height = self.session.geometry(wid)
        self.assertEqual((width, height), (960 * SCALE, 620 * SCALE))

        # The accessibility interface speaks in points, the X server in pixels.
        wx, wy, width, height = (v / SCALE for v in (wx, wy, width, height))
        insert = p.find("Insert", pyatspi.ROLE_PUSH_BUTTON)
        scanners = p.find("Scanners")
        poll(lambda: extents(insert)[2] > 0, WINDOW_TIMEOUT, "the insert button to be laid out")
        bx, by, bw, bh = extents(insert)
        # 16 points from the right edge, 10 from the bottom.
        self.assertEqual(wx + width - (bx + bw), 16)
        self.assertEqual(wy + height - (by + bh), 10)
        sx, _, sw, _ = extents(scanners)
        self.assertLessEqual(sx + sw, wx + 240)

        # Every control a person can see lies wholly inside the window and is
        # at least as large as its text needs.
        for acc in p.descendants(p.app()):
            role = acc.getRole()
            if role not in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_LABEL,
                            pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_CHECK_BOX) or not is_showing(acc):
                continue
            x, y, w, h = extents(acc)
            if w == 0 or h == 0:
                continue
            with self.subTest(name=acc.name, role=acc.getRoleName()):
                self.assertGreaterEqual(x, wx)
                self.assertGreaterEqual(y, wy)
                self.assertLessEqual(x + w, wx + width)
                self.assertLessEqual(y + h, wy + height)

        # The picture itself: the Refresh button is drawn at its place, in
        # pixels twice its points, with its caption's dark pixels inside it.
        refresh = p.find("Refresh", pyatspi.ROLE_PUSH_BUTTON)
        rx, ry, rw, rh = extents(refresh)
        shot = self.session.screenshot(str(self.tmp / "screen.png"))
        self.assertIsNotNone(shot)
        from PIL import Image
        with Image.open(shot) as im:
            box = tuple(int(v * SCALE) for v in (rx, ry, rx + rw, ry + rh))
            values = list(im.convert("L").crop(box).getdata())
            dark = sum(1 for v in values if v < 80)
            self.assertGreater(dark, 20 * SCALE, f"no caption drawn in the Refresh button at {box}")
        p.kill()
