"""Checks a wheel of the tarsel package as a package index or pip reads it:
its name's tags against its WHEEL file, every file against its RECORD line
(the SHA-256 and the size), nothing in the zip left out of the RECORD, the
package's modules with the platform's native files beside them in the
package folder, and the version of its METADATA. Run by scripts/check-release.

usage: check_wheel.py WHEEL_FILE"""
import base64
import hashlib
import re
import sys
import zipfile
from pathlib import Path

NATIVE = {
    # ONNX Runtime where the library's run path, $ORIGIN/tarsel, finds it.
    "linux_x86_64": ["tarsel/libtarsel.so.1", "tarsel/tarsel/libonnxruntime.so.1"],
    "win_amd64": ["tarsel/tarsel.dll", "tarsel/onnxruntime.dll"],
}
MODULES = ["tarsel/__init__.py", "tarsel/__main__.py", "tarsel/_library.py", "tarsel/py.typed"]
# The first bytes of each platform's native files: ELF or PE.
MAGIC = {"linux_x86_64": b"\x7fELF", "win_amd64": b"MZ"}


def fail(message):
    raise SystemExit("check_wheel: %s: %s" % (Path(sys.argv[1]).name, message))


def main():
    path = Path(sys.argv[1])
    match = re.fullmatch(r"tarsel-([0-9][^-]*)-py3-none-([a-z0-9_]+)\.whl", path.name)
    if not match:
        fail("not a tarsel-VERSION-py3-none-PLATFORM.whl")
    version, platform = match.groups()
    if platform not in NATIVE:
        fail("no platform of ours: %s" % platform)
    info = "tarsel-%s.dist-info" % version
    with zipfile.ZipFile(path) as wheel:
        names = wheel.namelist()
        wanted = MODULES + NATIVE[platform] + [info + "/" + n for n in
                                               ["METADATA", "WHEEL", "RECORD", "top_level.txt"]]
        missing = [name for name in wanted if name not in names]
        if missing:
            fail("has no %s" % ", ".join(missing))
        stray = [n for n in names if not n.startswith(("tarsel/", info + "/"))]
        if stray:
            fail("has files outside the package and its .dist-info: %s" % stray)
        meta = wheel.read(info + "/WHEEL").decode()
        if re.findall(r"^Tag: (.*)$", meta, re.M) != ["py3-none-" + platform]:
            fail("its WHEEL file's tags are not py3-none-%s:\n%s" % (platform, meta))
        if "\nRoot-Is-Purelib: false\n" not in "\n" + meta:
            fail("its WHEEL file installs native files as pure Python:\n" + meta)
        metadata = wheel.read(info + "/METADATA").decode()
        if "\nVersion: %s\n" % version not in metadata:
            fail("its METADATA is not of version %s" % version)
        recorded = {}
        for line in wheel.read(info + "/RECORD").decode().splitlines():
            name, digest, size = line.rsplit(",", 2)
            recorded[name] = (digest, size)
        if set(recorded) != set(names):
            fail("its RECORD and its files differ: %s"
                 % sorted(set(recorded).symmetric_difference(names)))
        for name in names:
            digest, size = recorded[name]
            if name == info + "/RECORD":
                if digest or size:
                    fail("its RECORD gives itself a hash")
                continue
            data = wheel.read(name)
            actual = "sha256=" + base64.urlsafe_b64encode(
                hashlib.sha256(data).digest()).rstrip(b"=").decode()
            if digest != actual or size != str(len(data)):
                fail("%s does not match its RECORD line" % name)
        for name in NATIVE[platform]:
            if not wheel.read(name).startswith(MAGIC[platform]):
                fail("%s is not a native file of %s" % (name, platform))
    print("check_wheel: %s: %d files, each as its RECORD says, with %s"
          % (path.name, len(names), " and ".join(NATIVE[platform])))


if __name__ == "__main__":
    main()
