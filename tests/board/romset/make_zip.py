#!/usr/bin/env python3
"""Makes a zip archive for the ROM-set tests with Python's own zipfile.

usage: make_zip.py OUT [--comment N] [METHOD:ARCNAME=FILE ...]
METHOD is "stored" or "deflated"; ARCNAME may contain folders. --comment adds
an archive comment of N bytes.
"""
import sys
import zipfile


def main(argv):
    out = argv[1]
    comment = 0
    members = []
    args = argv[2:]
    while args:
        arg = args.pop(0)
        if arg == "--comment":
            comment = int(args.pop(0))
            continue
        method, rest = arg.split(":", 1)
        arcname, path = rest.split("=", 1)
        members.append((method, arcname, path))
    with zipfile.ZipFile(out, "w") as archive:
        for method, arcname, path in members:
            compress = zipfile.ZIP_STORED if method == "stored" else zipfile.ZIP_DEFLATED
            archive.write(path, arcname, compress_type=compress)
        if comment:
            archive.comment = b"c" * comment
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
