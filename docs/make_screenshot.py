#!/usr/bin/python3
"""Takes a picture of the program's main window as it first appears.

usage (from the source folder, after a build):
  tests/with-display.sh dbus-run-session -- /usr/bin/python3 docs/make_screenshot.py \\
      build/src/quenbrell docs/screenshot-empty.png

Starts the program on the current X display, waits until its window is shown and its
picture has stopped changing, captures exactly that window with ImageMagick's import,
then closes the window as a window manager would."""
import subprocess
import sys
import time

from Xlib import X, display, protocol

TITLE = "Quenbrell 0.2"


def find_window(d, pid):
    for win in d.screen().root.query_tree().children:
        try:
            prop = win.get_full_property(d.intern_atom("_NET_WM_PID"), X.AnyPropertyType)
            if (prop is not None and prop.value[0] == pid and
                    win.get_attributes().map_state == X.IsViewable and win.get_wm_name() == TITLE):
                return win
        except Exception:
            continue
    return None


def capture(win):
    return subprocess.run(["import", "-window", "0x%x" % win.id, "png:-"],
                          capture_output=True, check=True).stdout


def main():
    program, out_path = sys.argv[1:3]
    d = display.Display()
    proc = subprocess.Popen([program])
    try:
        deadline = time.monotonic() + 30
        win = None
        while win is None and time.monotonic() < deadline:
            win = find_window(d, proc.pid)
            time.sleep(0.1)
        if win is None:
            sys.exit("no window titled %r" % TITLE)
        # Drawing is done when two captures a moment apart are the same.
        previous = capture(win)
        while time.monotonic() < deadline:
            time.sleep(0.3)
            current = capture(win)
            if current == previous:
                break
            previous = current
        with open(out_path, "wb") as out:
            out.write(current)
        win.send_event(protocol.event.ClientMessage(
            window=win, client_type=d.intern_atom("WM_PROTOCOLS"),
            data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0])),
            event_mask=X.NoEventMask)
        d.flush()
        proc.wait(timeout=10)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    main()
