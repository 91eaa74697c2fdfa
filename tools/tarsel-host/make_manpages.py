#!/usr/bin/python3
"""Writes the manual pages of tarsel-host from its own --help texts, so that
the pages say what the program says: tarsel-host(1) with the command list,
and tarsel-host-COMMAND(1) for each command it lists.

usage: make_manpages.py TARSEL_HOST CHANGELOG OUTDIR
The version and the date come from the first entry of the Debian changelog,
so that the same sources always give the same pages."""
import gzip
import re
import subprocess
import sys
from datetime import datetime
from email.utils import parsedate_to_datetime
from pathlib import Path

SUMMARY = "a command-line host for the tarsel scene-monitoring library"


def escape(text):
    text = text.replace("\\", "\\e")
    # A minus that starts an option or stands alone, not a hyphen in a word.
    text = re.sub(r"(?<![\w-])-|(?<=-)-", r"\\-", text)
    return text


def line(text):
    text = escape(text)
    return "\\&" + text if text.startswith((".", "'")) else text


def help_text(program, *args):
    done = subprocess.run([program, *args, "--help"], capture_output=True, text=True, check=True)
    return done.stdout


def paragraphs(lines):
    block = []
    for text in lines:
        if text.strip():
            block.append(text)
        elif block:
            yield block
            block = []
    if block:
        yield block


def split_usage(text):
    """The usage lines (without "usage: ") and the lines after them."""
    lines = text.rstrip("\n").split("\n")
    if not lines or not lines[0].startswith("usage: "):
        raise SystemExit(f"make_manpages: no usage line in: {text!r}")
    usage = [lines[0][len("usage: "):]]
    rest = lines[1:]
    while rest and re.match(r"^ {5,}\S", rest[0]):
        usage.append(rest.pop(0).strip())
    return usage, rest


def header(name, version, date):
    return [
        f'.TH {escape(name.upper())} 1 "{date}" "tarsel {version}" "User Commands"',
        ".SH NAME",
    ]


def command_list(rest):
    """The command sections of the main --help: [(title, [(name, summary)])]."""
    sections = []
    for block in paragraphs(rest):
        if not block[0].endswith(":") or block[0].startswith(" "):
            continue
        entries = []
        for text in block[1:]:
            match = re.match(r"^  (\S+)\s+(.*)$", text)
            if match:
                entries.append([match.group(1), match.group(2).strip()])
            elif entries:
                entries[-1][1] += " " + text.strip()
        sections.append((block[0][:-1], entries))
    return sections


def main_page(program, version, date):
    usage, rest = split_usage(help_text(program))
    sections = command_list(rest)
    out = header("tarsel-host", version, date)
    out.append(f"tarsel-host \\- {SUMMARY}")
    out += [".SH SYNOPSIS", ".nf"] + [line(u) for u in usage] + [".fi"]
    out += [
        ".SH DESCRIPTION",
        "tarsel\\-host loads the tarsel library and drives it as a host program "
        "would: it plays a demonstration, monitors or captures a window, and "
        "gives the people who make the scene model their tools.",
        "Each command has a page of its own.",
    ]
    for number, (title, entries) in enumerate(sections):
        out.append(".SH COMMANDS" if number == 0 else f'.SS "{escape(title[0].upper() + title[1:])}"')
        for name, summary in entries:
            out += [".TP", f".B {escape(name)}", line(summary[0].upper() + summary[1:] + ".")]
    commands = [name for _, entries in sections for name, _ in entries]
    out += [".SH SEE ALSO", ",\n".join(f".BR tarsel\\-host\\-{escape(c)} (1)" for c in commands)]
    return out, {name: summary for _, entries in sections for name, summary in entries}


def command_page(program, command, summary, version, date):
    usage, rest = split_usage(help_text(program, command))
    name = f"tarsel-host-{command}"
    out = header(name, version, date)
    out.append(f"{escape(name)} \\- {line(summary)}")
    out += [".SH SYNOPSIS", ".nf"] + [line(u) for u in usage] + [".fi", ".SH DESCRIPTION"]
    for block in paragraphs(rest):
        first = block[0].strip()
        if first.endswith(":") and not block[0].startswith(" ") and len(block) > 1:
            # "example:" and the command lines under it, as typed.
            out += [f".SH {escape(first[:-1].upper())}", ".nf"]
            out += [line(text.strip()) for text in block[1:]] + [".fi"]
            continue
        out += [".PP", line(" ".join(text.strip() for text in block))]
    out += [".SH SEE ALSO", ".BR tarsel\\-host (1)"]
    return out


def changelog_entry(path):
    text = Path(path).read_text()
    version = re.match(r"^\S+ \(([^)]+)\)", text).group(1)
    trailer = re.search(r"^ -- .*>  (.+)$", text, re.M).group(1)
    date = parsedate_to_datetime(trailer)
    return version.split("-")[0], datetime.strftime(date, "%Y-%m-%d")


def write(outdir, name, lines):
    data = ("\n".join(lines) + "\n").encode()
    # mtime 0: the same page gives the same bytes on every build.
    with open(outdir / f"{name}.1.gz", "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as page:
            page.write(data)


def main():
    if len(sys.argv) != 4:
        raise SystemExit("usage: make_manpages.py TARSEL_HOST CHANGELOG OUTDIR")
    program, changelog, outdir = sys.argv[1], sys.argv[2], Path(sys.argv[3])
    version, date = changelog_entry(changelog)
    outdir.mkdir(parents=True, exist_ok=True)
    for old in outdir.glob("*.1.gz"):
        old.unlink()
    page, commands = main_page(program, version, date)
    write(outdir, "tarsel-host", page)
    for command, summary in commands.items():
        write(outdir, f"tarsel-host-{command}",
              command_page(program, command, summary, version, date))


if __name__ == "__main__":
    main()
