#!/usr/bin/env python3
"""Fails when a file under src/ other than the switch module reads the environment.

Usage: check_environment_reads.py SOURCE_ROOT

The program's environment switches are read once, by src/base/switches, into
a record the start hands down; any other getenv (or secure_getenv) under
src/ is a switch the table does not list. Handing the environment on to a
child process is no read.
"""

import os
import re
import sys

READ = re.compile(r'\b(?:secure_getenv|getenv|_wgetenv)\s*\(')
SWITCH_MODULE = os.path.join('src', 'base', 'switches')
SUFFIXES = ('.cpp', '.cc', '.c', '.h', '.hpp', '.inc', '.S')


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
        if relative == SWITCH_MODULE or relative.startswith(SWITCH_MODULE + os.sep):
            continue
        for name in sorted(files):
            if not name.endswith(SUFFIXES):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding='utf-8', errors='replace') as source:
                text = strip_comments(source.read())
            for number, line in enumerate(text.splitlines(), 1):
                if READ.search(line):
                    found.append(f'{os.path.relpath(path, root)}:{number}: reads the environment; '
                                 'add the switch to src/base/switches and take it from the record')
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
