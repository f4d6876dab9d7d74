#!/usr/bin/env python3
"""Fails when a file under src/ outside the window's renderer calls SDL's renderer.

Usage: check_renderer_calls.py SOURCE_ROOT

Everything that draws goes through the renderer interface of src/host/render,
whose SDL2 renderer alone calls SDL's renderer and texture functions.
"""

import os
import re
import sys

from source_scan import report, scan

CALL = re.compile(r'\bSDL_(?:Render\w*|CreateRenderer|CreateSoftwareRenderer|CreateWindowAndRenderer|'
                  r'DestroyRenderer|GetRender\w*|SetRender\w*|CreateTexture\w*|DestroyTexture|'
                  r'UpdateTexture|UpdateYUVTexture|UpdateNVTexture|LockTexture\w*|UnlockTexture|'
                  r'SetTexture\w*|GetTexture\w*|QueryTexture|GL_BindTexture|GL_UnbindTexture)\s*\(')
RENDERER_MODULE = os.path.join('src', 'host', 'render')
SUFFIXES = ('.cpp', '.cc', '.c', '.h', '.hpp', '.inc')


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    return report(scan(argv[1], CALL, SUFFIXES, RENDERER_MODULE,
                       lambda match: f'calls {match.group(0)[:-1]}'
                                     '; draw through the renderer interface (src/host/render)'))


if __name__ == '__main__':
    sys.exit(main(sys.argv))
