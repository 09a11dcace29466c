#!/usr/bin/python3
"""Builds the Debian package of a build with CPack into a temporary folder, checks that it holds
the files a desktop and Debian look for, and runs lintian over it: any error or warning fails
(lintian's output is printed in full either way).

usage: check_package.py CPACK BUILD_DIR APP_ID LINGUAS_FILE"""
import glob
import os
import subprocess
import sys
import tempfile


def main():
    cpack, build_dir, app_id, linguas_file = sys.argv[1:5]
    with open(linguas_file, encoding="utf-8") as f:
        languages = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    problems = []
    with tempfile.TemporaryDirectory(prefix="quenbrell-deb-") as out:
        run = subprocess.run([cpack, "-G", "DEB", "--config",
                              os.path.join(build_dir, "CPackConfig.cmake"), "-B", out],
                             capture_output=True, text=True)
        debs = glob.glob(os.path.join(out, "*.deb"))
        if run.returncode != 0 or len(debs) != 1:
            print(run.stdout + run.stderr, file=sys.stderr)
            sys.exit("cpack failed (status %d, packages %s)" % (run.returncode, debs))
        deb = debs[0]

        listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True)
        names = subprocess.run(["tar", "-t"], input=listing.stdout, capture_output=True,
                               check=True).stdout.decode().split()
        files = {n[2:] if n.startswith("./") else n for n in names if not n.endswith("/")}
        for want in ["usr/bin/quenbrell",
                     "usr/share/applications/%s.desktop" % app_id,
                     "usr/share/metainfo/%s.metainfo.xml" % app_id,
                     "usr/share/icons/hicolor/scalable/apps/%s.svg" % app_id,
                     "usr/share/icons/hicolor/symbolic/apps/%s-symbolic.svg" % app_id,
                     "usr/share/man/man1/quenbrell.1.gz",
                     "usr/share/doc/quenbrell/copyright",
                     "usr/share/doc/quenbrell/changelog.gz"] + [
                         "usr/share/locale/%s/LC_MESSAGES/quenbrell.mo" % lang for lang in languages]:
            if want not in files:
                problems.append("package lacks %s" % want)

        lint = subprocess.run(["lintian", "--fail-on", "error,warning", "--pedantic", "--display-info", deb],
                              capture_output=True, text=True)
        print("lintian %s:" % os.path.basename(deb))
        print(lint.stdout + lint.stderr, end="")
        if lint.returncode != 0:
            problems.append("lintian reports errors or warnings (status %d)" % lint.returncode)
    if problems:
        sys.exit("package check failed:\n  " + "\n  ".join(problems))
    print("package holds every expected file; lintian reports no error and no warning")


if __name__ == "__main__":
    main()
