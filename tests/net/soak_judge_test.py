#!/usr/bin/env python3
"""The soak's judging of snapshot gaps: what a gap is excused by the programs' waits for a
processor ("stall START END WAIT" lines), and which gap is the worst."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak  # noqa: E402


class Excused(unittest.TestCase):
    def test_table(self):
        cases = [
            # (gap, stalls, excused, what)
            ((0, 2041), [], 0, "a blocked loop waited on no run queue"),
            ((0, 2041), [(5, 2005, 1)], 1, "a sleep only excuses the wait after it"),
            ((0, 1000), [(100, 300, 50)], 50, "at most the wait"),
            ((0, 1000), [(-500, 100, 300)], 100, "at most the part inside the gap"),
            ((0, 1000), [(900, 1500, 300)], 100, "at most the part inside the gap, at its end"),
            ((0, 1000), [(1000, 1200, 100), (-100, 0, 100)], 0, "stalls outside the gap"),
            ((0, 1000), [(0, 200, 200), (100, 300, 200)], 300, "both programs waiting counts once"),
            ((0, 1000), [(100, 300, 200), (0, 200, 200)], 300, "in any order"),
            ((0, 1000), [(0, 400, 100), (100, 200, 100)], 100, "a pass within one counted adds nothing"),
            ((0, 3000), [(0, 3000, 3000)], soak.MAX_EXCUSED_MS, "never more than the cap"),
            ((0, 3000), [(i * 10, i * 10 + 10, 5) for i in range(300)], soak.MAX_EXCUSED_MS,
             "many short waits, never more than the cap"),
            ((0, 1000), [(i * 10, i * 10 + 10, 3) for i in range(100)], 300, "many short waits add up"),
        ]
        for gap, stalls, expected, what in cases:
            with self.subTest(what):
                self.assertEqual(soak.excused(gap[0], gap[1], stalls), expected)


class WorstGap(unittest.TestCase):
    def test_table(self):
        busy = [(i * 10, i * 10 + 10, 4) for i in range(100)]  # 400 ms of waits in [0, 1000]
        cases = [
            # (gaps, stalls, worst (judged, start, end, excused), passes, what)
            ([], [], (0, 0, 0, 0), True, "no gap"),
            ([(0, 2041)], [(5, 2005, 1)], (2040, 0, 2041, 1), False, "a loop blocked 2 s"),
            ([(0, 2050)], [(i * 20, i * 20 + 20, 7) for i in range(100)], (1650, 0, 2050, 400), False,
             "a loop blocked 2 s while the other program waited 700 ms"),
            ([(0, 1800)], busy, (1400, 0, 1800, 400), True, "a loaded machine"),
            ([(0, 1950)], busy + [(1000, 1950, 900)], (1550, 0, 1950, 400), False, "loaded past the cap"),
            ([(0, 1600), (2000, 3450)], busy, (1450, 2000, 3450, 0), True, "the worst after the excuse"),
            ([(0, 1600), (2000, 3500)], busy, (1500, 2000, 3500, 0), False, "the bound itself fails"),
        ]
        for gaps, stalls, expected, passes, what in cases:
            with self.subTest(what):
                worst = soak.worst_gap(gaps, stalls)
                self.assertEqual(worst, expected)
                self.assertEqual(worst[0] < soak.MAX_GAP_MS, passes)


if __name__ == "__main__":
    unittest.main()
