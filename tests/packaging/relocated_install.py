#!/usr/bin/python3
"""Installs a build with its prefix given only at install time (`cmake --install --prefix`),
into a temporary folder, starts the installed program under German and checks over AT-SPI
that its buttons speak German: the translations are found beside the installed program, not
at the prefix the build was configured with.

usage: relocated_install.py CMAKE BUILD_DIR PROGRAM_NAME E2E_DIR  (under with-display.sh --dbus)"""
import os
import subprocess
import sys
import tempfile

cmake, build_dir, program_name, e2e_dir = sys.argv[1:5]
sys.path.insert(0, e2e_dir)
import pyatspi  # noqa: E402
from quenbrell_e2e import descendants, wait_for  # noqa: E402

WANT = {"Ordner öffnen", "Neue Namen anwenden"}


def main():
    with tempfile.TemporaryDirectory(prefix="quenbrell-relocated-") as prefix:
        run = subprocess.run([cmake, "--install", build_dir, "--prefix", prefix],
                             capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit("cmake --install failed:\n" + run.stdout + run.stderr)
        program = os.path.join(prefix, "bin", program_name)
        env = dict(os.environ, LC_ALL="C.UTF-8", LANGUAGE="de", LANG="C.UTF-8")
        proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.STDOUT)
        try:
            def buttons():
                if proc.poll() is not None:
                    sys.exit("the installed program ended at start with %s" % proc.returncode)
                desktop = pyatspi.Registry.getDesktop(0)
                for i in range(desktop.childCount):
                    app = desktop.getChildAtIndex(i)
                    if app is not None and app.get_process_id() == proc.pid:
                        names = {b.name for b in descendants(app, "push button")}
                        return names if WANT <= names or "Open Folder" in names else None
                return None
            names = wait_for("the installed program's buttons", buttons)
            missing = WANT - names
            if missing:
                sys.exit("the installed program shows %s, not the German %s"
                         % (sorted(names), sorted(missing)))
            print("the program installed at %s speaks German: %s" % (prefix, sorted(WANT)))
        finally:
            proc.kill()
            proc.wait()


main()
