#!/usr/bin/env python3
"""Turns the benchmark suite's JSON (medians of repeated runs) into the
performance table: every stage of a monitor pass beside its anchor.

    report.py SUITE.json PEAK.json [PEAK.json ...] > table.md

Where the suite comes from bench/run_clean.py, each row shows the steal and
the other processes' share of the machine while it was measured, and a
figure measured through more of either than run_clean.py allows is shown as
"not clean" instead, and left out of every ratio and goal.
"""
import json
import statistics
import sys


class Fig:
    """A median in ms (or a counter), NaN when missing or not clean, with the
    notes of the unclean figures it was made from."""

    def __init__(self, value, notes=(), steal=None, others=None):
        self.value = float("nan") if notes else value
        self.notes = tuple(notes)
        self.steal = steal
        self.others = others

    def __add__(self, other):
        other = other if isinstance(other, Fig) else Fig(other)
        return Fig(self.value + other.value, self.notes + other.notes)

    __radd__ = __add__

    def __truediv__(self, other):
        other = other if isinstance(other, Fig) else Fig(other)
        if self.notes or other.notes or other.value == 0:
            return float("nan")
        return self.value / other.value

    def note(self):
        return self.notes[0] if self.notes else ""


def fastest(a, b):
    """The lower of two figures; not clean if either is."""
    if a.notes or b.notes:
        return Fig(float("nan"), a.notes + b.notes)
    return Fig(min(a.value, b.value))


def note_of(entry):
    if entry.get("clean", True):
        return ()
    return (entry.get("note") or "not clean",)


def medians(path):
    with open(path) as f:
        data = json.load(f)
    result = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name", "median") != "median" or b.get("error_occurred"):
            continue
        name = b["run_name"]
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        entry = {"ms": b["real_time"] * scale}
        for key, value in b.items():
            if key in ("allocs", "allocs_in_classify", "cpu_ms", "cpu_percent", "page_faults") or key.endswith("_MiB"):
                entry[key] = value
            if key in ("steal_percent", "others_percent", "clean", "note"):
                entry[key] = value
        result.setdefault(name, entry)
    return result


def main():
    suite = medians(sys.argv[1])
    # Each peak file is one process of its own, for one size.
    peaks = []
    for path in sys.argv[2:]:
        for name, entry in medians(path).items():
            if name.startswith("BM_PeakResident/"):
                peaks.append({"/".join(name.split("/")[1:3]): entry})
    missing = []

    def fig(name, value):
        entry = suite.get(name)
        if entry is None:
            return Fig(float("nan"))
        return Fig(value, note_of(entry), entry.get("steal_percent"), entry.get("others_percent"))

    def ms(name):
        if name not in suite:
            missing.append(name)
        return fig(name, suite.get(name, {}).get("ms", float("nan")))

    def counter(name, key):
        return fig(name, suite.get(name, {}).get(key, float("nan")))

    def f(value, unit=" ms"):
        if value.notes:
            return value.note()
        v = value.value
        return "—" if v != v else (f"{v:.2f}{unit}" if v < 100 else f"{v:.0f}{unit}")

    def taken(value):
        if value.steal is None:
            return "—"
        return f"{value.steal:.1f} % / {value.others:.1f} %"

    rows = []

    def line(stage, value, unit=" ms"):
        rows.append(f"| {stage} | {f(value, unit)} | {taken(value)} | — | — |")

    def row(stage, ours, anchors, ratio_to=None):
        text = "; ".join(f"{label} {f(value)}" for label, value in anchors) or "—"
        r = float("nan") if ratio_to is None else ours / ratio_to
        ratio = "—" if r != r else f"{r:.2f}×"
        rows.append(f"| {stage} | {f(ours)} | {taken(ours)} | {text} | {ratio} |")

    sizes = ((1920, 1080), (2560, 1440), (3840, 2160))
    for w, h in sizes:
        size = f"{w}/{h}"
        raw = ms(f"BM_RawShmGrab/{size}")
        row(f"capture held where the server wrote it, {w}×{h} (the pass's, `CaptureWindowHeld`)",
            ms(f"BM_CaptureWindowHeld/{size}"), [("raw MIT-SHM grab", raw)], raw)
    for w, h in sizes:
        size = f"{w}/{h}"
        raw, copy = ms(f"BM_RawShmGrab/{size}"), ms(f"BM_MemcpyBgrx/{size}")
        row(f"capture into a frame, {w}×{h} (`CaptureWindowInto`)", ms(f"BM_CaptureWindow/{size}"),
            [("raw MIT-SHM grab", raw), ("memcpy of the BGRX bytes", copy)], raw + copy)
    for w, h in sizes:
        size = f"{w}/{h}"
        raw = ms(f"BM_RawShmGrab/{size}")
        row(f"window pixmap copy of the client area (composited display), {w}×{h}",
            ms(f"BM_CaptureWindowPixmap/{size}"),
            [("the root copy above", ms(f"BM_CaptureWindow/{size}")), ("raw MIT-SHM grab", raw)], raw)
    for w, h in sizes:
        size = f"{w}/{h}"
        bare = ms(f"BM_ResizeCentreSquare/{size}")
        row(f"preprocess {w}×{h}", ms(f"BM_Preprocess/{size}"), [("bare 256×256 resize of the crop", bare)], bare)
    run = ms("BM_OrtRunAlone")
    row("classify, reference-cost model", ms("BM_ClassifyReferenceModel"), [("bare ONNX Runtime Run", run)], run)

    def fastest_resize(w, h):
        if w <= 1920:
            return Fig(0.0)
        return fastest(ms(f"BM_LibyuvScaleAlone/{w}/{h}/3"), ms(f"BM_LibyuvScaleAlone/{w}/{h}/2"))

    for w, h in sizes[1:]:
        size = f"{w}/{h}"
        row(f"bound to 1920 (`ResizeToFit`), {w}×{h}", ms(f"BM_ResizeToFit/{size}"),
            [("libyuv alone, box", ms(f"BM_LibyuvScaleAlone/{size}/3")),
             ("libyuv alone, bilinear", ms(f"BM_LibyuvScaleAlone/{size}/2")),
             ("stb_image_resize2 alone (the filter before)", ms(f"BM_StbResizeAlone/{size}"))],
            fastest_resize(w, h))
    for w, h in sizes:
        size = f"{w}/{h}"
        turbo = ms(f"BM_LibjpegTurboAlone/{size}/1920")
        row(f"bound 1920 + JPEG + base64, {w}×{h}", ms(f"BM_BoundEncodeBase64/{size}/1920"),
            [("libjpeg-turbo alone (bounded frame)", turbo), ("the fastest resize", fastest_resize(w, h)),
             ("stb_image_write", ms(f"BM_StbWriteAlone/{size}/1920"))],
            turbo)

    passes = {}
    for w, h in sizes:
        size = f"{w}/{h}"
        stages = (ms(f"BM_CaptureWindowHeld/{size}") + ms(f"BM_Preprocess/{size}") + ms("BM_ClassifyReferenceModel")
                  + ms(f"BM_BoundEncodeBase64/{size}/1920"))
        anchors = (ms(f"BM_RawShmGrab/{size}") + ms(f"BM_ResizeCentreSquare/{size}") + run
                   + fastest_resize(w, h) + ms(f"BM_LibjpegTurboAlone/{size}/1920"))
        name = f"BM_MonitorPass/{size}/iterations:60/manual_time"
        passes[(w, h)] = (ms(name), stages, anchors, counter(name, "cpu_ms"))
        extra = [("the same stages in a row on one thread", ms("BM_PassStages/iterations:20"))] if w == 1920 else []
        row(f"one whole pass, {w}×{h}, interval 0", ms(name),
            [("sum of our stages", stages)] + extra + [("sum of the anchors", anchors)], anchors)
    for w, h in sizes:
        line(f"process CPU per pass, {w}×{h}", passes[(w, h)][3])

    for w, h, bound in ((1920, 1080, 0), (1920, 1080, 1920), (3840, 2160, 0), (3840, 2160, 1920)):
        size = f"{w}/{h}"
        cap = ms(f"BM_CaptureWindowHeld/{size}")
        if bound:
            enc = ms(f"BM_BoundEncodeBase64/{size}/1920")
            row(f"screenshot on the host thread, {w}×{h}, maxSize {bound}", ms(f"BM_Screenshot/{size}/{bound}"),
                [("the pass's capture + bound + encode", cap + enc)], cap + enc)
        else:
            turbo = ms(f"BM_LibjpegTurboAlone/{size}/{1920 if w == 1920 else 0}")
            row(f"screenshot on the host thread, {w}×{h}, maxSize 0", ms(f"BM_Screenshot/{size}/0"),
                [("the capture + libjpeg-turbo alone on the whole frame", cap + turbo)], cap + turbo)

    copy = ms("BM_PendingFramesCopyOfTheText")
    row("`GetPendingFrames`, full speech buffer (47 × 1.3 MB)", ms("BM_PendingFramesFullBuffer"),
        [("one copy of the text", copy), ("JsonCpp's writer", ms("BM_PendingFramesJsonCpp"))], copy)
    line("stop latency at interval 5", ms("BM_StopLatency/iterations:4/manual_time"))
    shares = {}
    for w, h in ((1920, 1080), (3840, 2160)):
        shares[w] = counter(f"BM_CpuShareInterval5/{w}/{h}/iterations:1/repeats:3", "cpu_percent")
        line(f"CPU share, {w}×{h} window, interval 5, 60 s", shares[w], " % of one core")
    peak = {}
    for w, h in ((1920, 1080), (3840, 2160)):
        values = [p.get(f"{w}/{h}", {}).get("peak_MiB") for p in peaks]
        values = [v for v in values if v is not None]
        peak[w] = statistics.median(values) if values else float("nan")
        rows.append(f"| peak resident memory, {w}×{h}, history 15, speech buffer full | {peak[w]:.1f} MiB | — | — | — |")

    print("| stage | ours | steal / others' load | anchor | ours / anchor |")
    print("|---|---|---|---|---|")
    print("\n".join(rows))
    print()
    # Counts, which steal does not change.
    allocs = suite.get("BM_PassStages/iterations:20", {}).get("allocs", float("nan"))
    in_run = suite.get("BM_PassStages/iterations:20", {}).get("allocs_in_classify", float("nan"))
    print(f"Per 1080p pass: {allocs:.0f} heap allocations, {in_run:.0f} of them inside `Classify` "
          f"(ONNX Runtime's Run).")
    print()
    print("Where the resident memory goes (MiB added by each step, median of the processes):")
    print()
    steps = (("process", "the bench process, its libraries and the X connection"),
             ("model", "`StartSceneMonitor`: ONNX Runtime and the model's session"),
             ("first", "the first pass: the grab, the worker's frame and buffers, `Run`'s memory"),
             ("frames", "30 more passes: the ring and the speech buffer filled"),
             ("shot", "a screenshot on the host thread"))
    print("| step | " + " | ".join(f"{w}×{h} anon / files / shm" for w, h in ((1920, 1080), (3840, 2160))) + " |")
    print("|---|---|---|")
    for key, label in steps:
        cells = []
        for w, h in ((1920, 1080), (3840, 2160)):
            entries = [p[f"{w}/{h}"] for p in peaks if f"{w}/{h}" in p]

            def mib(kind):
                values = [e.get(f"{key}_{kind}_MiB") for e in entries]
                values = [v for v in values if v is not None]
                return statistics.median(values) if values else float("nan")

            cells.append(f"{mib('anon'):.1f} / {mib('file'):.1f} / {mib('shm'):.1f}")
        print(f"| {label} | " + " | ".join(cells) + " |")
    print()
    def ratio_goal(label, ours, anchor, goal):
        r = ours / anchor
        if r == r:
            return f"{label} = {r:.2f} ({goal})"
        notes = ours.notes + (anchor.notes if isinstance(anchor, Fig) else ())
        return f"{label}: {notes[0] if notes else 'not measured'} ({goal})"

    def figure_goal(label, value, text, goal):
        if value.notes:
            return f"{label}: {value.note()} ({goal})"
        return f"{label} = {text} ({goal})"

    goals = []
    for w, h in sizes:
        whole, _, anchors, _ = passes[(w, h)]
        goals.append(ratio_goal(f"whole pass / anchors at {w}×{h}", whole, anchors, "goal ≤ 1.25"))
    for w, h in sizes[1:]:
        size = f"{w}/{h}"
        goals.append(ratio_goal(f"bound + encode / libjpeg-turbo at {w}×{h}", ms(f"BM_BoundEncodeBase64/{size}/1920"),
                                ms(f"BM_LibjpegTurboAlone/{size}/1920"), "goal ≤ 1.3"))
    shot0 = ms("BM_Screenshot/3840/2160/0")
    floor0 = ms("BM_CaptureWindowHeld/3840/2160") + ms("BM_LibjpegTurboAlone/3840/2160/0")
    shot = ms("BM_Screenshot/3840/2160/1920")
    goals.append(figure_goal("4K screenshot with maxSize 1920", shot, f(shot), "goal ≤ 25 ms"))
    goals.append(ratio_goal("4K screenshot with maxSize 0 / (capture + libjpeg-turbo)", shot0, floor0, "goal ≤ 1.1"))
    goals.append(figure_goal("CPU share at 4K", shares[3840], f"{shares[3840].value:.2f} %", "goal < 1 %"))
    goals.append(f"peak resident memory at 1080p = {peak[1920]:.1f} MiB (goal ≤ 80 MiB), at 4K {peak[3840]:.1f} MiB")
    print("Goals: " + "; ".join(goals) + ".")
    if missing:
        print(f"\nMissing from this run: {', '.join(sorted(set(missing)))}", file=sys.stderr)


if __name__ == "__main__":
    main()
