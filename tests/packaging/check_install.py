#!/usr/bin/python3
"""Installs a build into a fresh temporary prefix and checks what lands there: the program,
the desktop entry and the metainfo, valid, and naming one another consistently; the icons
where the desktop entry's Icon key finds them; the manual page where man finds it; every
language's catalogue where gettext finds it, and its texts in the desktop entry and metainfo.

usage: check_install.py CMAKE BUILD_DIR APP_ID PROGRAM_NAME LINGUAS_FILE"""
import configparser
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def main():
    cmake, build_dir, app_id, program, linguas_file = sys.argv[1:6]
    with open(linguas_file, encoding="utf-8") as f:
        languages = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    problems = []
    with tempfile.TemporaryDirectory(prefix="quenbrell-install-") as prefix:
        run = subprocess.run([cmake, "--install", build_dir, "--prefix", prefix],
                             capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stdout + run.stderr, file=sys.stderr)
            sys.exit("cmake --install failed with status %d" % run.returncode)

        installed = sorted(os.path.relpath(os.path.join(root, name), prefix)
                           for root, _, names in os.walk(prefix) for name in names)
        binary = os.path.join("bin", program)
        desktop = os.path.join("share", "applications", app_id + ".desktop")
        metainfo = os.path.join("share", "metainfo", app_id + ".metainfo.xml")
        icon = os.path.join("share", "icons", "hicolor", "scalable", "apps", app_id + ".svg")
        symbolic = os.path.join("share", "icons", "hicolor", "symbolic", "apps",
                                app_id + "-symbolic.svg")
        man_page = os.path.join("share", "man", "man1", program + ".1.gz")
        docs = [os.path.join("share", "doc", program, name) for name in ("changelog.gz", "copyright")]
        catalogues = [os.path.join("share", "locale", lang, "LC_MESSAGES", program + ".mo")
                      for lang in languages]
        want = sorted([binary, desktop, metainfo, icon, symbolic, man_page] + docs + catalogues)
        if installed != want:
            problems.append("installed files %s, want %s" % (installed, want))
        if not os.access(os.path.join(prefix, binary), os.X_OK):
            problems.append("%s is not executable" % binary)

        desktop_path = os.path.join(prefix, desktop)
        metainfo_path = os.path.join(prefix, metainfo)
        if os.path.exists(desktop_path):
            check = subprocess.run(["desktop-file-validate", desktop_path], capture_output=True, text=True)
            if check.returncode != 0 or "error:" in check.stdout or "warning:" in check.stdout:
                problems.append("desktop-file-validate: %s" % (check.stdout + check.stderr))
            entry = configparser.ConfigParser(interpolation=None)
            entry.optionxform = str
            entry.read(desktop_path, encoding="utf-8")
            section = entry["Desktop Entry"] if "Desktop Entry" in entry else {}
            exec_line = section.get("Exec", "").split()
            if not exec_line or exec_line[0] != program:
                problems.append("desktop entry runs %r, want %r" % (section.get("Exec"), program))
            # The window's class is set to the program's name; the entry must match it to group windows.
            if section.get("StartupWMClass") != "quenbrell":
                problems.append("StartupWMClass is %r" % section.get("StartupWMClass"))
            # Icon themes look the name up in share/icons/<theme>/<size>/apps/<name>.svg.
            if section.get("Icon") != app_id:
                problems.append("desktop entry's icon is %r, want %r" % (section.get("Icon"), app_id))
            for lang in languages:
                if not section.get("Comment[%s]" % lang):
                    problems.append("desktop entry has no Comment[%s]" % lang)
        if os.path.exists(metainfo_path):
            check = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo_path],
                                   capture_output=True, text=True)
            if check.returncode != 0:
                problems.append("appstreamcli validate: %s" % (check.stdout + check.stderr))
            root = ET.parse(metainfo_path).getroot()
            if root.findtext("id") != app_id:
                problems.append("metainfo id %r, want %r" % (root.findtext("id"), app_id))
            launchable = root.findtext("launchable[@type='desktop-id']")
            if launchable != app_id + ".desktop":
                problems.append("metainfo launchable %r, want %r" % (launchable, app_id + ".desktop"))
            lang_key = "{http://www.w3.org/XML/1998/namespace}lang"
            summaries = {e.get(lang_key) for e in root.findall("summary")}
            for lang in languages:
                if lang not in summaries:
                    problems.append("metainfo has no summary in %s" % lang)
            # Software centres count the translated share of the texts in this catalogue.
            domain = root.findtext("translation[@type='gettext']")
            if domain != program:
                problems.append("metainfo names the text domain %r, want %r" % (domain, program))
            icons = [i.text for i in root.findall("icon[@type='stock']")]
            if icons != [app_id]:
                problems.append("metainfo stock icons %r, want [%r]" % (icons, app_id))
            shots = root.findall("screenshots/screenshot")
            if not shots or any(not s.findtext("caption") or s.find("image") is None for s in shots):
                problems.append("metainfo needs screenshots, each with a caption and an image")
            binaries = [b.text for b in root.findall("provides/binary")]
            if binaries != [program]:
                problems.append("metainfo provides binaries %r, want [%r]" % (binaries, program))

        # gettext finds each catalogue under the prefix's locale folder and translates with it.
        for lang in languages:
            said = subprocess.run(["gettext", "--domain", program, "Open Folder"],
                                  capture_output=True, text=True,
                                  env=dict(os.environ, TEXTDOMAINDIR=os.path.join(prefix, "share",
                                                                                  "locale"),
                                           LANGUAGE=lang, LC_ALL="C.UTF-8"))
            if said.returncode != 0 or said.stdout in ("", "Open Folder"):
                problems.append("catalogue %s does not translate \"Open Folder\": %r %s"
                                % (lang, said.stdout, said.stderr))

        # man finds the page through the prefix's man folder and formats it without a warning.
        page = subprocess.run(["man", "--warnings", "-M", os.path.join(prefix, "share", "man"),
                               "1", program], capture_output=True, text=True,
                              env=dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat",
                                       LC_ALL="C.UTF-8"))
        if page.returncode != 0 or page.stderr.strip() or "NAME" not in page.stdout:
            problems.append("man %s: status %d, %s" % (program, page.returncode, page.stderr))
        whatis = subprocess.run(["lexgrog", os.path.join(prefix, man_page)], capture_output=True,
                                text=True)
        if whatis.returncode != 0 or ('"%s - ' % program) not in whatis.stdout:
            problems.append("lexgrog finds no NAME line: %s" % (whatis.stdout + whatis.stderr))
    if problems:
        sys.exit("install check failed:\n  " + "\n  ".join(problems))
    print("installed and consistent: %s" % ", ".join(want))


if __name__ == "__main__":
    main()
