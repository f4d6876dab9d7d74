"""Scans the sources under src/ for a pattern, line by line, comments left out.

Shared by the checks that keep a kind of call inside one module.
"""

import os
import re


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.DOTALL)
    return re.sub(r'//[^\n]*', '', text)


def scan(root, pattern, suffixes, exempt_module, describe):
    """Lines "path:line: ..." for each match outside `exempt_module` (a path
    under the root); `describe` turns a match into the text after the line."""
    found = []
    for folder, _, files in os.walk(os.path.join(root, 'src')):
        relative = os.path.relpath(folder, root)
        if relative == exempt_module or relative.startswith(exempt_module + os.sep):
            continue
        for name in sorted(files):
            if not name.endswith(suffixes):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding='utf-8', errors='replace') as source:
                text = strip_comments(source.read())
            for number, line in enumerate(text.splitlines(), 1):
                match = pattern.search(line)
                if match:
                    found.append(f'{os.path.relpath(path, root)}:{number}: {describe(match)}')
    return found


def report(found):
    for line in found:
        print(line)
    return 1 if found else 0
