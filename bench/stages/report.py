#!/usr/bin/env python3
"""The Windows table: each stage of the DLL under Wine beside the same stage
of the Linux library, from two runs of tarsel_stage_bench in one session.

usage: report.py --linux LINUX.json... --windows WINDOWS.json...

Each figure is the lowest of the runs' medians: the run least disturbed by
the rest of the machine. Where a run says how it was taken (the "machine"
member bench/run_clean.py adds), only the clean runs count; a row with no
clean run shows "not clean" and the steal of its least disturbed run, and
is left out of the goal.
"""
import json
import sys

GOAL = 1.1


def note(machine):
    if machine.get("note"):
        return machine["note"]
    return "not clean: steal %.0f %%" % machine.get("steal_percent", 0.0)


def lowest(paths):
    """Each row's lowest median over the clean runs (None and a note where
    there was none), and how each run was taken."""
    runs = []
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        runs.append((data["stages"], data.get("machine", {"clean": True})))
    figures, notes, order = {}, {}, []
    for stages, machine in runs:
        for row in stages:
            key = (row["stage"], row["size"])
            if key not in notes:
                order.append(key)
                notes[key] = None
            if machine.get("clean", True):
                figures[key] = min(figures.get(key, row["ms"]), row["ms"])
            elif notes[key] is None:
                notes[key] = note(machine)
    rows = [{"stage": k[0], "size": k[1], "ms": figures.get(k), "note": notes[k]} for k in order]
    return rows, [m for _, m in runs]


def taken(machines):
    return ", ".join("%.1f %% / %.1f %%%s" % (m["steal_percent"], m["others_percent"],
                                             "" if m.get("clean", True) else " (not clean)")
                     for m in machines if "steal_percent" in m)


def main():
    args = sys.argv[1:]
    if "--linux" not in args or "--windows" not in args:
        sys.exit(__doc__.strip().splitlines()[3])
    at = args.index("--windows")
    linux_rows, linux_runs = lowest(args[args.index("--linux") + 1:at])
    windows_rows, windows_runs = lowest(args[at + 1:])
    linux = {(r["stage"], r["size"]): r for r in linux_rows}
    print("| Stage | Size | Linux library (ms) | tarsel.dll under Wine (ms) | DLL / Linux |")
    print("|---|---|---:|---:|---:|")
    worst = 0.0
    unclean = 0
    for row in windows_rows:
        key = (row["stage"], row["size"])
        if key not in linux:
            continue
        ours, theirs = linux[key]["ms"], row["ms"]
        if ours is None or theirs is None:
            unclean += 1
            print("| %s | %s | %s | %s | — |" % (row["stage"], row["size"],
                                                 "%.2f" % ours if ours is not None else linux[key]["note"],
                                                 "%.2f" % theirs if theirs is not None else row["note"]))
            continue
        ratio = theirs / ours if ours > 0 else float("inf")
        before = "stb_image_write" in row["stage"]
        if not before:
            worst = max(worst, ratio)
        print("| %s | %s | %.2f | %.2f | %.2f× |" % (row["stage"], row["size"], ours, theirs, ratio))
    print()
    if taken(linux_runs + windows_runs):
        print("Steal / other processes' CPU, in per cent of the machine's, during each run: Linux %s; "
              "DLL %s." % (taken(linux_runs), taken(windows_runs)))
        print()
    verdict = "met" if worst <= GOAL else "not met"
    if unclean:
        verdict += "; %d row%s not measured cleanly" % (unclean, "" if unclean == 1 else "s")
    largest = "the largest ratio here is %.2f× (%s)" % (worst, verdict) if worst > 0 else \
        "no row measured cleanly"
    print("Goal: every stage of the DLL within %.1f× the Linux library's; %s. Rows with "
          "stb_image_write are the DLL's encoder before libjpeg-turbo, for the "
          "before-and-after." % (GOAL, largest))


if __name__ == "__main__":
    main()
