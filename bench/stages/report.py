#!/usr/bin/env python3
"""The Windows table: each stage of the DLL under Wine beside the same stage
of the Linux library, from two runs of tarsel_stage_bench in one session.

usage: report.py --linux LINUX.json... --windows WINDOWS.json...

Each figure is the lowest of the runs' medians: the run least disturbed by
the rest of the machine.
"""
import json
import sys

GOAL = 1.1


def lowest(paths):
    figures, order = {}, []
    for path in paths:
        with open(path) as f:
            for row in json.load(f)["stages"]:
                key = (row["stage"], row["size"])
                if key not in figures:
                    order.append(key)
                    figures[key] = row["ms"]
                figures[key] = min(figures[key], row["ms"])
    return [{"stage": k[0], "size": k[1], "ms": figures[k]} for k in order]


def main():
    args = sys.argv[1:]
    if "--linux" not in args or "--windows" not in args:
        sys.exit(__doc__.strip().splitlines()[3])
    at = args.index("--windows")
    linux_rows = lowest(args[args.index("--linux") + 1:at])
    windows_rows = lowest(args[at + 1:])
    linux = {(r["stage"], r["size"]): r["ms"] for r in linux_rows}
    print("| Stage | Size | Linux library (ms) | tarsel.dll under Wine (ms) | DLL / Linux |")
    print("|---|---|---:|---:|---:|")
    worst = 0.0
    for row in windows_rows:
        key = (row["stage"], row["size"])
        if key not in linux:
            continue
        ratio = row["ms"] / linux[key] if linux[key] > 0 else float("inf")
        before = "stb_image_write" in row["stage"]
        if not before:
            worst = max(worst, ratio)
        print("| %s | %s | %.2f | %.2f | %.2f× |" % (row["stage"], row["size"], linux[key], row["ms"], ratio))
    print()
    print("Goal: every stage of the DLL within %.1f× the Linux library's; the largest ratio "
          "here is %.2f× (%s). Rows with stb_image_write are the DLL's encoder before "
          "libjpeg-turbo, for the before-and-after." % (GOAL, worst, "met" if worst <= GOAL else "not met"))


if __name__ == "__main__":
    main()
