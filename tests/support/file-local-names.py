#!/usr/bin/env python3
"""The test files of one test program are compiled in batches (a unity build): a helper
function that two of them define under one name, with different parameters, becomes one
overload set, and a call in one file can silently take the other file's helper. Lists every
function name that more than one file of a program defines at file level; exit status 1 if any.

    file-local-names.py <tests folder>
"""
import collections
import pathlib
import re
import sys

# A definition or declaration at file level starts in column 0 (the code style indents class
# members and function bodies); keywords, macros (upper case) and control lines are not names.
NAME = re.compile(r'^(?!(?:namespace|using|typedef|struct|class|enum|union|template|static_assert|'
                  r'return|extern)\b)[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]([a-z_]\w*)\s*\(')


RAW = re.compile(r'R"([^(\s]*)\(.*?\)\1"', re.S)


def names(path):
    found = set()
    # Raw strings hold other languages' text (C, JavaScript) and no names of the file.
    text = RAW.sub('""', path.read_text(encoding='utf-8', errors='replace'))
    for line in text.splitlines():
        m = NAME.match(line)
        if m and '=' not in line.split('(')[0]:
            found.add(m.group(1))
    return found


def main():
    root = pathlib.Path(sys.argv[1])
    programs = collections.defaultdict(list)
    for f in sorted(root.glob('*/*.cpp')) + sorted(root.glob('*/*/*.cpp')):
        if f.parent.name == 'sim':   # the simulators are a library, each file compiled alone
            continue
        programs[f.parent].append(f)
    clashes = 0
    for folder, files in sorted(programs.items()):
        where = collections.defaultdict(list)
        for f in files:
            for n in names(f):
                where[n].append(f.name)
        for n, fs in sorted(where.items()):
            if len(fs) > 1:
                clashes += 1
                print(f'{folder.relative_to(root)}: {n} is defined in {", ".join(fs)}')
    if clashes:
        print(f'{clashes} names are defined in more than one file of a test program; '
              'give each file its own (or share one in a header)')
    return 1 if clashes else 0


if __name__ == '__main__':
    sys.exit(main())
