#!/usr/bin/env python3
"""The arithmetic of bench/run_clean.py and how bench/report.py shows a figure
that was not measured cleanly."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_clean  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def stat(user, nice, system, idle, iowait, irq, softirq, steal, guest=0):
    return ("cpu  %d %d %d %d %d %d %d %d %d 0\n"
            "cpu0 1 2 3 4 5 6 7 8 0 0\nintr 123\n" % (user, nice, system, idle, iowait, irq, softirq, steal, guest))


class Shares(unittest.TestCase):
    BEFORE = (1000, 100, 500, 8000, 50, 0, 20, 30)

    def test_table(self):
        # (what each counter grew by, in ticks of 1/100 s, summing to 1000;
        #  the run's own CPU in seconds) -> steal %, others %, clean
        cases = [
            # Quiet: 500 ticks busy, all of them the run's.
            ((400, 0, 100, 500, 0, 0, 0, 0), 5.0, 0.0, 0.0, True),
            # 140 ticks of steal.
            ((400, 0, 100, 360, 0, 0, 0, 140), 5.0, 14.0, 0.0, False),
            # Steal at the limit is clean, just above it is not.
            ((400, 0, 100, 480, 0, 0, 0, 20), 5.0, 2.0, 0.0, True),
            ((400, 0, 100, 479, 0, 0, 0, 21), 5.0, 2.1, 0.0, False),
            # Another process took 300 ticks; iowait counts as idle.
            ((700, 0, 100, 100, 100, 0, 0, 0), 5.0, 0.0, 30.0, False),
            # nice, irq and softirq time are someone's CPU too.
            ((400, 40, 100, 450, 0, 5, 5, 0), 5.0, 0.0, 5.0, True),
            ((400, 41, 100, 449, 0, 5, 5, 0), 5.0, 0.0, 5.1, False),
            # Own CPU read a little above the machine's busy time: no negative load.
            ((400, 0, 100, 500, 0, 0, 0, 0), 5.3, 0.0, 0.0, True),
        ]
        for delta, own, steal, others, clean in cases:
            after = [b + d for b, d in zip(self.BEFORE, delta)]
            with self.subTest(delta=delta, own=own):
                m = run_clean.shares(run_clean.parse_cpu_line(stat(*self.BEFORE)),
                                     run_clean.parse_cpu_line(stat(*after)), own, 100)
                self.assertAlmostEqual(m["steal_percent"], steal, places=6)
                self.assertAlmostEqual(m["others_percent"], others, places=6)
                self.assertEqual(run_clean.is_clean(m), clean)

    def test_guest_time_is_not_counted_twice(self):
        # Guest time is inside user time already; the line's ninth field.
        before = run_clean.parse_cpu_line(stat(*self.BEFORE))
        after = run_clean.parse_cpu_line(stat(1400, 100, 600, 8500, 50, 0, 20, 30, guest=900))
        self.assertEqual(run_clean.shares(before, after, 5.0, 100), {"steal_percent": 0.0, "others_percent": 0.0})

    def test_no_time_passed(self):
        same = run_clean.parse_cpu_line(stat(*self.BEFORE))
        self.assertEqual(run_clean.shares(same, same, 0.0, 100), {"steal_percent": 0.0, "others_percent": 0.0})

    def test_cleanest_try(self):
        noisy = {"steal_percent": 20.0, "others_percent": 0.0}
        less = {"steal_percent": 4.0, "others_percent": 3.0}
        clean = {"steal_percent": 1.5, "others_percent": 4.0}
        self.assertIs(run_clean.cleanest([noisy, less]), less)
        # A clean try wins over one of less disturbance in all that is not.
        self.assertIs(run_clean.cleanest([noisy, clean, {"steal_percent": 0.0, "others_percent": 5.5}]), clean)
        self.assertEqual(run_clean.unclean_note(noisy), "not clean: steal 20 %")
        self.assertEqual(run_clean.unclean_note({"steal_percent": 3.0, "others_percent": 40.0}),
                         "not clean: steal 3 %, others 40 %")


class Report(unittest.TestCase):
    """report.py on a suite in which one benchmark was taken through a burst."""

    def bench(self, name, ms, measure=None, **counters):
        entry = {"run_name": name, "aggregate_name": "median", "time_unit": "ms", "real_time": ms}
        entry.update(counters)
        measure = measure or {"steal_percent": 0.5, "others_percent": 1.0}
        return run_clean.annotate([entry], measure, 1)[0]

    def report(self, dirty):
        names = {"BM_OrtRunAlone": 4.0, "BM_ClassifyReferenceModel": 4.0}
        for w, h in ((1920, 1080), (2560, 1440), (3840, 2160)):
            s = f"{w}/{h}"
            for n in ("RawShmGrab", "CaptureWindowHeld", "CaptureWindow", "MemcpyBgrx", "CaptureWindowPixmap",
                      "ResizeCentreSquare", "Preprocess", "ResizeToFit", "StbResizeAlone"):
                names[f"BM_{n}/{s}"] = 2.0
            for n in ("BoundEncodeBase64", "LibjpegTurboAlone", "StbWriteAlone"):
                names[f"BM_{n}/{s}/1920"] = 5.0
            names[f"BM_LibyuvScaleAlone/{s}/3"] = names[f"BM_LibyuvScaleAlone/{s}/2"] = 2.0
            names[f"BM_MonitorPass/{s}/iterations:60/manual_time"] = 20.0
        benchmarks = [self.bench(n, v, {"steal_percent": 14.0, "others_percent": 1.0} if n == dirty else None)
                      for n, v in names.items()]
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "suite.json")
            with open(path, "w") as f:
                json.dump({"benchmarks": benchmarks}, f)
            return subprocess.run([sys.executable, os.path.join(HERE, "report.py"), path], check=True,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout

    def test_unclean_row_and_goal(self):
        clean = self.report(dirty=None)
        self.assertIn("| one whole pass, 1920×1080, interval 0 | 20.00 ms | 0.5 % / 1.0 % |", clean)
        self.assertNotIn("not clean", clean)
        self.assertRegex(clean, r"whole pass / anchors at 1920×1080 = \d\.\d\d")
        self.assertIn("bound + encode / libjpeg-turbo at 3840×2160 = 1.00", clean)

        text = self.report(dirty="BM_LibjpegTurboAlone/3840/2160/1920")
        # The anchor's figure gives way to the note, and the ratios it is in are not given.
        self.assertIn("libjpeg-turbo alone (bounded frame) not clean: steal 14 %", text)
        self.assertIn("whole pass / anchors at 3840×2160: not clean: steal 14 % (goal ≤ 1.25)", text)
        self.assertIn("bound + encode / libjpeg-turbo at 3840×2160: not clean: steal 14 % (goal ≤ 1.3)", text)
        self.assertIn("bound + encode / libjpeg-turbo at 2560×1440 = 1.00", text)
        row = next(line for line in text.splitlines() if line.startswith("| bound 1920 + JPEG + base64, 3840×2160"))
        self.assertTrue(row.endswith("| — |"), row)

        text = self.report(dirty="BM_MonitorPass/2560/1440/iterations:60/manual_time")
        self.assertIn("| one whole pass, 2560×1440, interval 0 | not clean: steal 14 % | 14.0 % / 1.0 % |", text)
        self.assertIn("whole pass / anchors at 2560×1440: not clean: steal 14 %", text)


class StagesReport(unittest.TestCase):
    """bench/stages/report.py: a run taken through a burst counts for nothing."""

    def table(self, runs):
        with tempfile.TemporaryDirectory() as d:
            paths = {"linux": [], "windows": []}
            for n, (build, jpeg, measure) in enumerate(runs):
                path = os.path.join(d, f"{build}-{n}.json")
                data = {"stages": [{"stage": "JPEG", "size": "1920x1080", "ms": jpeg},
                                   {"stage": "classify", "size": "any", "ms": 4.0}]}
                data["machine"] = run_clean.annotate([{}], measure, 1)[0]
                with open(path, "w") as f:
                    json.dump(data, f)
                paths[build].append(path)
            return subprocess.run([sys.executable, os.path.join(HERE, "stages", "report.py"), "--linux"]
                                  + paths["linux"] + ["--windows"] + paths["windows"], check=True,
                                  stdout=subprocess.PIPE, text=True).stdout

    def test_unclean_runs(self):
        quiet = {"steal_percent": 0.2, "others_percent": 1.0}
        burst = {"steal_percent": 30.0, "others_percent": 1.0}
        # The burst's run is the lowest and still not taken.
        text = self.table([("linux", 5.0, quiet), ("linux", 3.0, burst), ("windows", 5.5, quiet)])
        self.assertIn("| JPEG | 1920x1080 | 5.00 | 5.50 | 1.10× |", text)
        self.assertIn("Linux 0.2 % / 1.0 %, 30.0 % / 1.0 % (not clean); DLL 0.2 % / 1.0 %", text)
        self.assertIn("largest ratio here is 1.10× (met)", text)
        # No clean run of the DLL: the rows say so and the goal leaves them out.
        text = self.table([("linux", 5.0, quiet), ("windows", 9.0, burst)])
        self.assertIn("| JPEG | 1920x1080 | 5.00 | not clean: steal 30 % | — |", text)
        self.assertIn("no row measured cleanly", text)


if __name__ == "__main__":
    unittest.main()
