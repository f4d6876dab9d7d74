#!/usr/bin/env python3
"""Fails when a file under src/ outside the window's renderer calls SDL's renderer.

Usage: check_renderer_calls.py SOURCE_ROOT

Everything that draws goes through the renderer interface of src/host/render,
whose SDL2 renderer alone calls SDL's renderer and texture functions.
"""

import os
import re
import sys

CALL = re.compile(r'\bSDL_(?:Render\w*|CreateRenderer|CreateSoftwareRenderer|CreateWindowAndRenderer|'
                  r'DestroyRenderer|GetRender\w*|SetRender\w*|CreateTexture\w*|DestroyTexture|'
                  r'UpdateTexture|UpdateYUVTexture|UpdateNVTexture|LockTexture\w*|UnlockTexture|'
                  r'SetTexture\w*|GetTexture\w*|QueryTexture|GL_BindTexture|GL_UnbindTexture)\s*\(')
RENDERER_MODULE = os.path.join('src', 'host', 'render')
SUFFIXES = ('.cpp', '.cc', '.c', '.h', '.hpp', '.inc')


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.DOTALL)
    return re.sub(r'//[^\n]*', '', text)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    root = argv[1]
    found = []
    for folder, _, files in os.walk(os.path.join(root, 'src')):
        relative = os.path.relpath(folder, root)
        if relative == RENDERER_MODULE or relative.startswith(RENDERER_MODULE + os.sep):
            continue
        for name in sorted(files):
            if not name.endswith(SUFFIXES):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding='utf-8', errors='replace') as source:
                text = strip_comments(source.read())
            for number, line in enumerate(text.splitlines(), 1):
                match = CALL.search(line)
                if match:
                    found.append(f'{os.path.relpath(path, root)}:{number}: calls {match.group(0)[:-1]}'
                                 '; draw through the renderer interface (src/host/render)')
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
