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

from source_scan import report, scan

READ = re.compile(r'\b(?:secure_getenv|getenv|_wgetenv)\s*\(')
SWITCH_MODULE = os.path.join('src', 'base', 'switches')
SUFFIXES = ('.cpp', '.cc', '.c', '.h', '.hpp', '.inc', '.S')


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    return report(scan(argv[1], READ, SUFFIXES, SWITCH_MODULE,
                       lambda match: 'reads the environment; '
                                     'add the switch to src/base/switches and take it from the record'))


if __name__ == '__main__':
    sys.exit(main(sys.argv))
