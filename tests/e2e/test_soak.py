"""The soak's short form: a few dozen scans in one window (see
soak_day.py), of every format, both modes, feeder batches and cancels. A scan that ends in neither its pages nor an alert fails
the suite, with the program's stacks."""

import unittest

import soak_day
import waits_and_exits
from folder_checks import entries


def tearDownModule():
    waits_and_exits.end_suite()


class ShortDayTest(soak_day.DayCase):
    SCANS = 36

    def test_every_scan_ends(self):
        p, scanner = self.start_day()
        # The injected faults are the long form's (bench/soak.py); each has its own tests.
        result = soak_day.drive(self, p, scanner, self.SCANS, waits_and_exits.scan_timeout(), with_faults=False)
        self.assertGreaterEqual(result["scans"], self.SCANS)
        self.assertEqual(len(entries(self.out)), result["scans"])
        self.assertTrue(all(result["files"].values()), f"a format was never saved: {result['files']}")


if __name__ == "__main__":
    unittest.main()
