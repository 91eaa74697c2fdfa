#!/usr/bin/env python3
"""Runs benchmarks so that each figure says how it was taken.

A shared virtual machine loses CPU to its host in bursts (steal time, the
eighth field of /proc/stat's cpu line) and to the other processes on it. For
each run this reads /proc/stat before and after, and the run's own CPU time
(its rusage, which holds the processes it started and waited for, Xvfb
among them): the steal share is the steal over all the CPU time of the
interval, the others' share what the machine spent busy beyond the run's own
CPU, over the same. A run above either threshold is tried again, up to
--tries times, and the cleanest try is kept, marked clean or not.

    run_clean.py suite --bench BIN --out SUITE.json [--filter REGEX] -- [BENCH ARGS]
        Each benchmark of the Google Benchmark binary BIN in a process of its
        own; the JSON of the kept tries merged, every entry with its
        steal_percent, others_percent, clean and tries.
    run_clean.py once --out FILE [--cwd DIR] [--log FILE] -- COMMAND [ARGS]
        COMMAND's standard output, a JSON object, written to FILE with a
        "machine" member holding the same four; its standard error to --log.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

# Shares of the interval's CPU time (all cores), in per cent.
STEAL_LIMIT = 2.0
OTHERS_LIMIT = 5.0
TRIES = 3

# /proc/stat's cpu line: user nice system idle iowait irq softirq steal (guest
# time is counted in user already).
USER, NICE, SYSTEM, IDLE, IOWAIT, IRQ, SOFTIRQ, STEAL = range(8)


def parse_cpu_line(stat_text):
    """The eight first counters of the all-CPU line of /proc/stat, in ticks."""
    for line in stat_text.splitlines():
        fields = line.split()
        if fields and fields[0] == "cpu":
            values = [int(v) for v in fields[1:9]]
            return values + [0] * (8 - len(values))
    raise ValueError("no cpu line in /proc/stat")


def read_cpu():
    with open("/proc/stat") as f:
        return parse_cpu_line(f.read())


def shares(before, after, own_seconds, ticks_per_second):
    """Steal and the others' CPU, in per cent of the interval's CPU time."""
    delta = [b - a for a, b in zip(before, after)]
    total = sum(delta)
    if total <= 0:
        return {"steal_percent": 0.0, "others_percent": 0.0}
    busy = sum(delta[i] for i in (USER, NICE, SYSTEM, IRQ, SOFTIRQ))
    others = max(0.0, busy - own_seconds * ticks_per_second)
    return {"steal_percent": 100.0 * delta[STEAL] / total, "others_percent": 100.0 * others / total}


def is_clean(measure, steal_limit=STEAL_LIMIT, others_limit=OTHERS_LIMIT):
    return measure["steal_percent"] <= steal_limit and measure["others_percent"] <= others_limit


def cleanest(tries):
    """The try to keep: a clean one if any, else the least disturbed."""
    return min(tries, key=lambda t: (not is_clean(t), t["steal_percent"] + t["others_percent"]))


def unclean_note(measure):
    """What a row shows instead of its figure."""
    parts = []
    if measure["steal_percent"] > STEAL_LIMIT:
        parts.append("steal %.0f %%" % measure["steal_percent"])
    if measure["others_percent"] > OTHERS_LIMIT:
        parts.append("others %.0f %%" % measure["others_percent"])
    return "not clean: " + ", ".join(parts)


def annotate(entries, measure, tries):
    """Marks the JSON entries of one run with how it was taken."""
    for entry in entries:
        entry["steal_percent"] = round(measure["steal_percent"], 2)
        entry["others_percent"] = round(measure["others_percent"], 2)
        entry["clean"] = is_clean(measure)
        entry["tries"] = tries
        if not entry["clean"]:
            entry["note"] = unclean_note(measure)
    return entries


def measured_run(command, **popen):
    """Runs COMMAND to its end; its exit status and the machine's shares."""
    ticks = os.sysconf("SC_CLK_TCK")
    before = read_cpu()
    child = subprocess.Popen(command, **popen)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    after = read_cpu()
    measure = shares(before, after, usage.ru_utime + usage.ru_stime, ticks)
    return child.returncode, measure


def retried(run, tries, label):
    """Calls run() (returning a result and its measure) until clean or out of tries."""
    results = []
    for attempt in range(1, tries + 1):
        result, measure = run()
        measure = dict(measure, attempt=attempt)
        results.append((result, measure))
        state = "clean" if is_clean(measure) else unclean_note(measure)
        print("  %s: steal %.1f %%, others %.1f %% (%s)" % (label, measure["steal_percent"],
                                                          measure["others_percent"], state),
              file=sys.stderr, flush=True)
        if is_clean(measure):
            break
    kept = cleanest([m for _, m in results])
    return next(r for r, m in results if m is kept), kept, len(results)


def list_benchmarks(bench, pattern):
    args = [bench, "--benchmark_list_tests"]
    if pattern:
        args.append("--benchmark_filter=" + pattern)
    out = subprocess.run(args, check=True, stdout=subprocess.PIPE, text=True).stdout
    # The library may log to stdout; benchmark names start with BM_.
    return [line.strip() for line in out.splitlines() if line.startswith("BM_")]


def run_suite(args):
    names = list_benchmarks(args.bench, args.filter)
    merged = None
    with tempfile.TemporaryDirectory() as scratch:
        log = open(args.log, "w") if args.log else subprocess.DEVNULL
        for name in names:
            out = os.path.join(scratch, "one.json")

            def run():
                if os.path.exists(out):
                    os.remove(out)
                code, measure = measured_run(
                    [args.bench, "--benchmark_filter=^%s$" % re.escape(name),
                     "--benchmark_out=" + out, "--benchmark_out_format=json"] + args.rest,
                    stdout=log, stderr=log)
                data = None
                if code == 0 and os.path.exists(out):
                    with open(out) as f:
                        data = json.load(f)
                return data, measure

            data, measure, tries = retried(run, args.tries, name)
            if data is None:
                print("  %s: failed" % name, file=sys.stderr)
                continue
            if merged is None:
                merged = {"context": data["context"], "benchmarks": []}
            merged["benchmarks"] += annotate(data["benchmarks"], measure, tries)
    if merged is None:
        sys.exit("run_clean: no benchmark ran")
    with open(args.out, "w") as f:
        json.dump(merged, f, indent=1)


def run_once(args):
    def run():
        with tempfile.TemporaryFile("w+") as captured:
            log = open(args.log, "a") if args.log else None
            try:
                code, measure = measured_run(args.rest, stdout=captured, stderr=log, cwd=args.cwd)
            finally:
                if log:
                    log.close()
            captured.seek(0)
            text = captured.read()
        return (text if code == 0 else None), measure

    text, measure, tries = retried(run, args.tries, " ".join(os.path.basename(a) for a in args.rest[:2]))
    if text is None:
        sys.exit("run_clean: %s failed" % args.rest[0])
    data = json.loads(text)
    data["machine"] = annotate([{}], measure, tries)[0]
    with open(args.out, "w") as f:
        json.dump(data, f, indent=1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("mode", choices=("suite", "once"))
    parser.add_argument("--bench")
    parser.add_argument("--filter", default="")
    parser.add_argument("--out", required=True)
    parser.add_argument("--log")
    parser.add_argument("--cwd")
    parser.add_argument("--tries", type=int, default=TRIES)
    argv = sys.argv[1:]
    rest = []
    if "--" in argv:
        at = argv.index("--")
        argv, rest = argv[:at], argv[at + 1:]
    args = parser.parse_args(argv)
    args.rest = rest
    if args.mode == "suite":
        if not args.bench:
            parser.error("suite needs --bench")
        run_suite(args)
    else:
        if not args.rest:
            parser.error("once needs a command after --")
        run_once(args)


if __name__ == "__main__":
    main()
