#!/usr/bin/env python3
"""Fails when an include or a link points up the floors, or when a file
includes a header of a library its target does not link.

Usage: check_includes.py MANIFEST SOURCE_ROOT

The program stands on floors, each folder under src/ one floor, from the
bottom: base, chips, board, video, machine, games, host. A file may include
headers of its own floor and the floors below it, and a library may link
libraries of its own floor and below; nothing under src/ lies outside a floor.

MANIFEST is the file CMake writes with kx_write_include_manifest: one line per
target with its name, folder, sources and direct links. A header under src/
belongs to the library that lists it among its sources (a header-only
library claims nothing else), else to the library that builds the source of
the same name beside it;
otherwise to the library of its folder; when a folder holds several, to the
one whose sources include it, or else to the one all the others link. A file
may include headers of its own target and of every target in its target's
link closure.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = ('.cpp', '.cc', '.c', '.S')
HEADER_SUFFIXES = ('.h', '.hpp', '.inc')
FLOORS = ('base', 'chips', 'board', 'video', 'machine', 'games', 'host')


def floor_of(path, src_root):
    """The floor index of a path under src/, None outside src/, -1 off every floor."""
    if not path.startswith(src_root + os.sep):
        return None
    top = os.path.relpath(path, src_root).split(os.sep)[0]
    return FLOORS.index(top) if top in FLOORS else -1


def read_manifest(path, root):
    targets = {}
    with open(path, encoding='utf-8') as manifest:
        for line in manifest:
            line = line.rstrip('\n')
            if not line:
                continue
            name, folder, sources, links = (line.split('\t') + ['', '', ''])[:4]
            folder = os.path.join(root, folder)
            files = []
            for source in filter(None, sources.split(';')):
                if not os.path.isabs(source):
                    source = os.path.join(folder, source)
                files.append(os.path.normpath(source))
            targets[name] = {
                'folder': os.path.normpath(folder),
                'sources': files,
                'links': [link for link in links.split(';') if link],
            }
    return targets


def closures(targets):
    result = {}

    def visit(name, seen):
        for link in targets[name]['links']:
            if link in targets and link not in seen:
                seen.add(link)
                visit(link, seen)
        return seen

    for name in targets:
        result[name] = visit(name, set())
    return result


def header_owners(targets, closure, src_root):
    source_owner = {}
    folder_targets = {}
    for name, target in targets.items():
        # A header-only library claims the headers it lists and no folder.
        claims_folder = not target['sources'] or not all(
            source.endswith(HEADER_SUFFIXES) for source in target['sources'])
        for source in target['sources']:
            if source.startswith(src_root + os.sep):
                source_owner[source] = name
                if claims_folder:
                    folder_targets.setdefault(os.path.dirname(source), set()).add(name)
        if claims_folder and target['folder'].startswith(src_root + os.sep):
            folder_targets.setdefault(target['folder'], set()).add(name)

    def owner_of(header):
        if header in source_owner:
            return source_owner[header]
        stem = os.path.splitext(header)[0]
        for suffix in SOURCE_SUFFIXES:
            if stem + suffix in source_owner:
                return source_owner[stem + suffix]
        candidates = folder_targets.get(os.path.dirname(header), set())
        if len(candidates) == 1:
            return next(iter(candidates))
        include = os.path.relpath(header, src_root)
        users = [c for c in candidates
                 if any(include in includes_of(source) for source in targets[c]['sources'])]
        if len(users) == 1:
            return users[0]
        base = [c for c in candidates if all(c == o or c in closure[o] for o in candidates)]
        return base[0] if len(base) == 1 else None

    owners = {}
    for folder, _, files in os.walk(src_root):
        for file in files:
            if file.endswith(HEADER_SUFFIXES):
                path = os.path.join(folder, file)
                owners[path] = owner_of(path)
    return owners, source_owner


def includes_of(path):
    try:
        with open(path, encoding='utf-8', errors='replace') as text:
            return INCLUDE.findall(text.read())
    except OSError:
        return []


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.abspath(sys.argv[2])
    targets = read_manifest(sys.argv[1], root)
    src_root = os.path.join(root, 'src')
    closure = closures(targets)
    owners, source_owner = header_owners(targets, closure, src_root)

    # Every target's sources, and every header with the library it belongs to.
    checks = [(source, name) for name, target in targets.items() for source in target['sources']]
    checks += [(header, owner) for header, owner in owners.items() if owner]

    faults = []
    for name, target in sorted(targets.items()):
        floor = floor_of(target['folder'], src_root)
        if floor is None:
            continue
        relative = os.path.relpath(target['folder'], root)
        if floor < 0:
            faults.append(f'{relative}: {name} lies on no floor ({", ".join(FLOORS)})')
            continue
        for link in target['links']:
            if link not in targets:
                continue
            link_floor = floor_of(targets[link]['folder'], src_root)
            if link_floor is not None and link_floor > floor:
                faults.append(f'{relative}: {name} links {link}, on the {FLOORS[link_floor]} '
                              f'floor above its own {FLOORS[floor]} floor')

    for path, target in sorted(set(checks)):
        relative = os.path.relpath(path, root)
        floor = floor_of(path, src_root)
        for include in includes_of(path):
            header = os.path.normpath(os.path.join(src_root, include))
            include_floor = floor_of(header, src_root) if os.path.exists(header) else None
            if floor is not None and floor >= 0 and include_floor is not None \
                    and include_floor > floor:
                faults.append(f'{relative}: includes "{include}" of the {FLOORS[include_floor]} '
                              f'floor, above its own {FLOORS[floor]} floor')
                continue
            owner = owners.get(header)
            if owner is None or owner == target or owner in closure[target]:
                continue
            faults.append(f'{relative}: includes "{include}" of {owner}, '
                          f'which its target {target} does not link')

    for fault in faults:
        print(f'include check: {fault}', file=sys.stderr)
    if faults:
        return 1
    print(f'include check: {len(checks)} files, every include linked and every include and link points down')
    return 0


if __name__ == '__main__':
    sys.exit(main())
