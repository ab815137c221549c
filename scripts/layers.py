#!/usr/bin/env python3
"""The folders' layers: print them with the include graph, check that no
library file includes from a folder above its own, or check that no folder's
objects call into a folder above at link time (an include can be avoided
with a declaration; a call cannot).

The layers are declared once, in waypost/CMakeLists.txt (WAYPOST_LAYERS,
lowest first; folders in one quoted entry share a layer and may include each
other). Tests (*_test.cc) and test helpers (any testing/ folder) may include
from any library folder and are not checked.

  scripts/layers.py show            # the folder tree and the include graph
  scripts/layers.py check           # exit 1, naming each upward include
  scripts/layers.py check --root DIR --cmake FILE   (used by the self-test)
  scripts/layers.py links --objects FOLDER=a.o,b.o ... (the layer_link_check_test;
                                    CMake passes each library's objects)
"""
import argparse
import collections
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:waypost|tools)/[^"]+)"', re.M)
SOURCE_SUFFIXES = ('.h', '.cc', '.c')


def read_layers(cmake_file):
    text = open(cmake_file, encoding='utf-8').read()
    match = re.search(r'set\(WAYPOST_LAYERS((?:\s+"[^"]*")+)\s*\)', text)
    if not match:
        sys.exit(f'{cmake_file}: no set(WAYPOST_LAYERS ...)')
    layers = {}
    for level, entry in enumerate(re.findall(r'"([^"]*)"', match.group(1))):
        for folder in entry.split():
            layers[folder] = level
    return layers


def folder_of(path):
    """The layer folder of a path relative to the root: waypost/<x>/... -> x,
    tools/... -> tools; None for files outside the layers."""
    parts = path.split('/')
    if parts[0] == 'tools':
        return 'tools'
    if parts[0] == 'waypost' and len(parts) > 2:
        return parts[1]
    return None


def is_test(path):
    return path.endswith('_test.cc') or '/testing/' in path or '/testdata/' in path


def library_files(root):
    for top in ('waypost', 'tools'):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def includes(root, path):
    text = open(os.path.join(root, path), encoding='utf-8', errors='replace').read()
    for target in INCLUDE.findall(text):
        folder = folder_of(target)
        if folder is not None:
            yield target, folder


def check(root, layers):
    problems = []
    for path in library_files(root):
        if is_test(path):
            continue
        own = folder_of(path)
        if own is None:
            continue
        if own not in layers:
            problems.append(f'{path}: folder "{own}" has no layer in WAYPOST_LAYERS')
            continue
        for target, folder in includes(root, path):
            if folder not in layers:
                problems.append(f'{path}: includes "{target}" from folder "{folder}", which has no layer')
            elif layers[folder] > layers[own]:
                problems.append(f'{path}: includes "{target}": {folder} is above {own}')
    return problems


def defined_and_undefined(path):
    """The strong symbols an object file defines and those it needs."""
    out = subprocess.run(['nm', '-C', path], capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        match = re.match(r'^\s*(?:[0-9a-fA-F]+)?\s+([A-Za-z])\s+(.*)$', line)
        if not match:
            continue
        kind, name = match.groups()
        if kind == 'U':
            undefined.add(name)
        elif kind in 'TDBR':
            # Weak definitions (inline functions, templates, vtables) are
            # everyone's copy, never a call across folders.
            defined.add(name)
    return defined, undefined


def links(objects, layers):
    """objects: (folder, [object files]). An undefined symbol of one folder's
    objects that only a folder of a higher layer defines is an upward call."""
    where = {}
    needs = []
    problems = []
    for folder, files in objects:
        if folder not in layers:
            problems.append(f'objects of folder "{folder}", which has no layer in WAYPOST_LAYERS')
            continue
        for path in files:
            defined, undefined = defined_and_undefined(path)
            for name in defined:
                where.setdefault(name, set()).add(folder)
            needs.append((folder, path, undefined))
    for folder, path, undefined in needs:
        for name in sorted(undefined):
            owners = where.get(name)
            if not owners or any(layers[o] <= layers[folder] for o in owners):
                continue
            above = ' '.join(sorted(owners))
            problems.append(f'{os.path.basename(path)} ({folder}): calls {name}, defined in {above}, '
                            f'which is above {folder}')
    return problems


def show(root, layers):
    by_level = collections.defaultdict(list)
    for folder, level in layers.items():
        by_level[level].append(folder)
    print('Layers (lowest first; a folder includes from its own layer and below):')
    for level in sorted(by_level):
        print(f'  {level}: {" ".join(sorted(by_level[level]))}')
    print('\nFolders:')
    for top in ('waypost', 'tools'):
        for entry in sorted(os.listdir(os.path.join(root, top))):
            full = os.path.join(root, top, entry)
            if os.path.isdir(full):
                files = [f for f in sorted(os.listdir(full)) if f.endswith(SOURCE_SUFFIXES)]
                print(f'  {top}/{entry}/  ({len(files)} source files)')
    edges = collections.Counter()
    for path in library_files(root):
        if is_test(path):
            continue
        own = folder_of(path)
        for _, folder in includes(root, path):
            if own is not None and folder != own:
                edges[(own, folder)] += 1
    print('\nInclude graph of library files (folder -> folder it includes, number of includes):')
    for own in sorted({o for o, _ in edges}, key=lambda f: (layers.get(f, 99), f)):
        targets = sorted(((f, n) for (o, f), n in edges.items() if o == own), key=lambda t: (layers.get(t[0], 99), t[0]))
        print(f'  {own} -> ' + ', '.join(f'{f} ({n})' for f, n in targets))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('command', choices=('show', 'check', 'links'))
    parser.add_argument('--root', default=os.path.dirname(here))
    parser.add_argument('--cmake', default=None, help='the file that sets WAYPOST_LAYERS')
    parser.add_argument('--objects', action='append', default=[], metavar='FOLDER=A.o,B.o',
                        help='a folder and its library objects (links)')
    args = parser.parse_args()
    layers = read_layers(args.cmake or os.path.join(args.root, 'waypost', 'CMakeLists.txt'))
    if args.command == 'show':
        show(args.root, layers)
        return 0
    if args.command == 'links':
        objects = []
        for entry in args.objects:
            folder, _, files = entry.partition('=')
            objects.append((folder, [f for f in files.split(',') if f]))
        problems = links(objects, layers)
        for problem in problems:
            print(problem)
        if problems:
            print(f'{len(problems)} call(s) against the layers')
            return 1
        print(f'layers hold at link time ({sum(len(f) for _, f in objects)} objects)')
        return 0
    problems = check(args.root, layers)
    for problem in problems:
        print(problem)
    if problems:
        print(f'{len(problems)} include(s) against the layers')
        return 1
    print('layers hold')
    return 0


if __name__ == '__main__':
    sys.exit(main())
