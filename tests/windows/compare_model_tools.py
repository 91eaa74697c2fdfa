#!/usr/bin/env python3
"""The model tools of both platforms on each other's recordings.

usage: compare_model_tools.py LINUX_TOOL WINE WINDOWS_TOOL MODEL FOLDER

FOLDER holds linux/ and windows/, each as that platform's boss-sequence test
of the model tools keeps it: session/ (the recording), classify/r.json and
replay/ (the tools' answers on their own platform). Each session is
classified and replayed by the other platform's tools (the Windows one under
WINE), with the same MODEL; every answer must be the native one: the same
class, score and probability for each picture, and the same deliveries, each
of the same bytes. Prints what differs and exits 1, or prints one line.
"""
import json
import math
import os
import subprocess
import sys


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def basename(path):
    return path.replace("\\", "/").rsplit("/", 1)[-1]


def run(command, env=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=300)
    if result.returncode != 0:
        sys.exit("compare_model_tools: %s failed (%d): %s%s" %
                 (" ".join(command), result.returncode, result.stdout, result.stderr))


def pictures(report):
    with open(report) as f:
        return {basename(p["path"]): p for p in json.load(f)["pictures"]}


def compare_classify(native, other, problems, what):
    mine, theirs = pictures(native), pictures(other)
    if sorted(mine) != sorted(theirs):
        problems.append("%s: the pictures differ: %s against %s" % (what, sorted(mine), sorted(theirs)))
        return
    for name in sorted(mine):
        a, b = mine[name], theirs[name]
        if a["classId"] != b["classId"]:
            problems.append("%s: %s is class %s natively, %s on the other platform" %
                            (what, name, a["classId"], b["classId"]))
        for key in ("score", "probability"):
            if not math.isclose(a[key], b[key], rel_tol=1e-5, abs_tol=1e-6):
                problems.append("%s: %s has %s %r natively, %r on the other platform" %
                                (what, name, key, a[key], b[key]))


def compare_replay(native, other, problems, what):
    with open(os.path.join(native, "index.json")) as f:
        mine = json.load(f)
    with open(os.path.join(other, "index.json")) as f:
        theirs = json.load(f)
    if mine != theirs:
        problems.append("%s: the deliveries differ:\n  %s\n  %s" % (what, mine, theirs))
        return
    if not any(item["kind"] == "forward" for item in mine):
        problems.append("%s: no boss sequence was delivered" % what)
    for item in mine:
        with open(os.path.join(native, item["file"]), "rb") as f:
            a = f.read()
        with open(os.path.join(other, item["file"]), "rb") as f:
            b = f.read()
        if a != b:
            problems.append("%s: %s differs" % (what, item["file"]))


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__.strip().splitlines()[2])
    linux_tool, wine, windows_tool, model, folder = sys.argv[1:]
    problems = []
    for native, tool in (("linux", "windows"), ("windows", "linux")):
        base = os.path.join(folder, native)
        session = os.path.join(base, "session")
        report = os.path.join(base, "cross-classify.json")
        replay = os.path.join(base, "cross-replay")
        if tool == "windows":
            prefix = [wine, windows_tool]
            paths = windows_path
        else:
            prefix = [linux_tool]
            paths = os.path.abspath
        run(prefix + ["classify", "--model", paths(model), "--json", paths(report), paths(session)])
        run(prefix + ["replay", "--model", paths(model), "--frames", paths(session),
                      "--forward", "3", "--backward", "2", "--out", paths(replay)])
        what = "a %s recording on %s" % (native, tool)
        compare_classify(os.path.join(base, "classify", "r.json"), report, problems, what)
        compare_replay(os.path.join(base, "replay"), replay, problems, what)
    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print("compare_model_tools: each platform's recording classified and replayed alike on both")


if __name__ == "__main__":
    main()
