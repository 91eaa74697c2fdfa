"""python -m tarsel screenshot --window ID -o shot.jpg: one screenshot of a window."""
import argparse
import sys

from . import Service, TarselError, library_path


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python -m tarsel", description=__doc__)
    commands = parser.add_subparsers(dest="command", required=True)
    shot = commands.add_parser("screenshot", help="write one screenshot of a window as a JPEG")
    shot.add_argument("--window", required=True, type=lambda text: int(text, 0),
                      help="the window: an X window id or an HWND (decimal or 0x...)")
    shot.add_argument("-o", "--output", required=True, help="the JPEG file to write")
    shot.add_argument("--max-size", type=int, default=0,
                      help="bound on the longer side in pixels (0: full size)")
    args = parser.parse_args(argv)
    try:
        with Service(args.window) as service:
            jpeg = service.screenshot(args.max_size)
    except TarselError as error:
        print("tarsel: %s" % error, file=sys.stderr)
        return 1
    with open(args.output, "wb") as out:
        out.write(jpeg)
    print("%s: %d bytes (library %s)" % (args.output, len(jpeg), library_path()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
