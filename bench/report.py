#!/usr/bin/env python3
"""Turns the benchmark suite's JSON (medians of repeated runs) into the
performance table: every stage of a monitor pass beside its anchor.

    report.py SUITE.json PEAK.json [PEAK.json ...] > table.md
"""
import json
import statistics
import sys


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

    def ms(name):
        entry = suite.get(name)
        if entry is None:
            missing.append(name)
            return float("nan")
        return entry["ms"]

    def counter(name, key):
        return suite.get(name, {}).get(key, float("nan"))

    def f(value):
        return "—" if value != value else (f"{value:.2f} ms" if value < 100 else f"{value:.0f} ms")

    rows = []

    def row(stage, ours, anchors, ratio_to=None):
        text = "; ".join(f"{label} {f(value)}" for label, value in anchors) or "—"
        ratio = "—" if ratio_to is None or ratio_to != ratio_to or ratio_to == 0 else f"{ours / ratio_to:.2f}×"
        rows.append(f"| {stage} | {f(ours)} | {text} | {ratio} |")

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
            return 0.0
        return min(ms(f"BM_LibyuvScaleAlone/{w}/{h}/3"), ms(f"BM_LibyuvScaleAlone/{w}/{h}/2"))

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
        rows.append(f"| process CPU per pass, {w}×{h} | {f(passes[(w, h)][3])} | — | — |")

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
    rows.append(f"| stop latency at interval 5 | {f(ms('BM_StopLatency/iterations:4/manual_time'))} | — | — |")
    shares = {}
    for w, h in ((1920, 1080), (3840, 2160)):
        shares[w] = counter(f"BM_CpuShareInterval5/{w}/{h}/iterations:1/repeats:3", "cpu_percent")
        rows.append(f"| CPU share, {w}×{h} window, interval 5, 60 s | {shares[w]:.2f} % of one core | — | — |")
    peak = {}
    for w, h in ((1920, 1080), (3840, 2160)):
        values = [p.get(f"{w}/{h}", {}).get("peak_MiB") for p in peaks]
        values = [v for v in values if v is not None]
        peak[w] = statistics.median(values) if values else float("nan")
        rows.append(f"| peak resident memory, {w}×{h}, history 15, speech buffer full | {peak[w]:.1f} MiB | — | — |")

    print("| stage | ours | anchor measured in the same run | ours / anchor |")
    print("|---|---|---|---|")
    print("\n".join(rows))
    print()
    allocs = counter("BM_PassStages/iterations:20", "allocs")
    in_run = counter("BM_PassStages/iterations:20", "allocs_in_classify")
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
    goals = []
    for w, h in sizes:
        whole, _, anchors, _ = passes[(w, h)]
        goals.append(f"whole pass / anchors at {w}×{h} = {whole / anchors:.2f} (goal ≤ 1.25)")
    for w, h in sizes[1:]:
        size = f"{w}/{h}"
        goals.append(f"bound + encode / libjpeg-turbo at {w}×{h} = "
                     f"{ms(f'BM_BoundEncodeBase64/{size}/1920') / ms(f'BM_LibjpegTurboAlone/{size}/1920'):.2f} (goal ≤ 1.3)")
    shot0 = ms("BM_Screenshot/3840/2160/0")
    floor0 = ms("BM_CaptureWindowHeld/3840/2160") + ms("BM_LibjpegTurboAlone/3840/2160/0")
    goals.append(f"4K screenshot with maxSize 1920 = {f(ms('BM_Screenshot/3840/2160/1920'))} (goal ≤ 25 ms)")
    goals.append(f"4K screenshot with maxSize 0 / (capture + libjpeg-turbo) = {shot0 / floor0:.2f} (goal ≤ 1.1)")
    goals.append(f"CPU share at 4K = {shares[3840]:.2f} % (goal < 1 %)")
    goals.append(f"peak resident memory at 1080p = {peak[1920]:.1f} MiB (goal ≤ 80 MiB), at 4K {peak[3840]:.1f} MiB")
    print("Goals: " + "; ".join(goals) + ".")
    if missing:
        print(f"\nMissing from this run: {', '.join(sorted(set(missing)))}", file=sys.stderr)


if __name__ == "__main__":
    main()
