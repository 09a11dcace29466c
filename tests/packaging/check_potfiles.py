#!/usr/bin/python3
"""Every source file that marks texts for translation (GLib's _(), N_(), C_(), NC_()) is listed in
po/POTFILES, and every file listed there exists, so the template and the test catalogue hold
every text the program shows.

usage: check_potfiles.py SOURCE_DIR"""
import os
import re
import sys

MARK = re.compile(r"(?<![A-Za-z0-9_])N?C?_\(")


def main():
    source_dir = sys.argv[1]
    with open(os.path.join(source_dir, "po", "POTFILES"), encoding="utf-8") as f:
        listed = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    marking = set()
    for root, _, names in os.walk(os.path.join(source_dir, "src")):
        for name in names:
            if name.endswith((".cpp", ".h")):
                path = os.path.join(root, name)
                with open(path, encoding="utf-8") as f:
                    if MARK.search(f.read()):
                        marking.add(os.path.relpath(path, source_dir))
    problems = ["%s marks texts but is not in po/POTFILES" % p for p in sorted(marking - listed)]
    problems += ["po/POTFILES lists %s, which does not exist" % p for p in sorted(listed)
                 if not os.path.isfile(os.path.join(source_dir, p))]
    if problems:
        sys.exit("\n".join(problems))
    print("po/POTFILES lists all %d files with texts" % len(listed))


if __name__ == "__main__":
    main()
