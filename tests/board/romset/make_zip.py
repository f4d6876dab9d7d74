#!/usr/bin/env python3
"""Makes zip archives for the ROM-set tests with Python's own zipfile.

usage: make_zip.py
It makes one archive per request read from its standard input, so that a test
program starts Python once. A request is these arguments, one to a line, ended
by an empty line:
    OUT [--comment N] [METHOD:ARCNAME=FILE ...]
METHOD is "stored" or "deflated"; ARCNAME may contain folders. --comment adds
an archive comment of N bytes. Each request is answered by "ok", or by
"error: " and the reason, on one line.
"""
import sys
import zipfile


def make(args):
    out = args[0]
    comment = 0
    members = []
    args = args[1:]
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


def serve():
    request = []
    for line in sys.stdin:
        line = line.rstrip("\n")
        if line:
            request.append(line)
            continue
        try:
            make(request)
            answer = "ok"
        except Exception as error:  # the test reports it; the helper keeps serving
            answer = "error: " + str(error).replace("\n", " ")
        request = []
        sys.stdout.write(answer + "\n")
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(serve())
