#!/usr/bin/python3
"""Starts the built program on the X display of the environment, waits for its main window,
checks the window's title, class and size, then closes it the way a window manager's close
button does (a WM_DELETE_WINDOW client message) and expects a clean exit with status 0."""
import os
import subprocess
import sys
import time

from Xlib import X, display, protocol

TITLE = "Quenbrell 0.2"
SIZE = (1280, 850)
DEADLINE_S = 30


def fail(message, proc=None):
    if proc is not None and proc.poll() is None:
        proc.kill()
        proc.wait()
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def window_title(d, win):
    net_name = win.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
    if net_name is not None:
        value = net_name.value
        return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
    name = win.get_wm_name()
    return name.decode("latin-1") if isinstance(name, bytes) else name


def window_pid(d, win):
    prop = win.get_full_property(d.intern_atom("_NET_WM_PID"), X.AnyPropertyType)
    return prop.value[0] if prop is not None and len(prop.value) else None


def find_main_window(d, pid):
    """The viewable top-level window of process pid titled TITLE, or None."""
    for win in d.screen().root.query_tree().children:
        try:
            if win.get_attributes().map_state != X.IsViewable:
                continue
            if window_pid(d, win) == pid and window_title(d, win) == TITLE:
                return win
        except Exception:  # a window that went away while we looked
            continue
    return None


def main():
    program = sys.argv[1]
    d = display.Display()
    env = dict(os.environ)
    # A sanitizer build reports its leak suppressions on stderr; that is not the program speaking.
    if "LSAN_OPTIONS" in env:
        env["LSAN_OPTIONS"] += ":print_suppressions=0"
    proc = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    deadline = time.monotonic() + DEADLINE_S
    win = None
    while win is None:
        if proc.poll() is not None:
            out, err = proc.communicate()
            fail("program ended with status %d before showing its window: %s" % (proc.returncode, err.decode(errors="replace")))
        if time.monotonic() > deadline:
            fail("no viewable window titled %r within %d s" % (TITLE, DEADLINE_S), proc)
        win = find_main_window(d, proc.pid)
        if win is None:
            time.sleep(0.05)

    wm_class = win.get_wm_class()
    if wm_class != ("quenbrell", "quenbrell"):
        fail("WM_CLASS is %r, want ('quenbrell', 'quenbrell')" % (wm_class,), proc)
    # Without a window manager the first map keeps the default size; allow it to settle.
    while True:
        geometry = win.get_geometry()
        if (geometry.width, geometry.height) == SIZE:
            break
        if time.monotonic() > deadline:
            fail("window is %dx%d, want %dx%d" % (geometry.width, geometry.height, *SIZE), proc)
        time.sleep(0.05)

    protocols = win.get_wm_protocols()
    delete_atom = d.intern_atom("WM_DELETE_WINDOW")
    if delete_atom not in protocols:
        fail("window does not take part in WM_DELETE_WINDOW", proc)
    event = protocol.event.ClientMessage(
        window=win, client_type=d.intern_atom("WM_PROTOCOLS"),
        data=(32, [delete_atom, X.CurrentTime, 0, 0, 0]))
    win.send_event(event, event_mask=X.NoEventMask)
    d.sync()  # the server has carried the request out

    try:
        out, err = proc.communicate(timeout=max(1.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        fail("program still running %d s after the close request" % DEADLINE_S, proc)
    if proc.returncode != 0:
        fail("program ended with status %d: %s" % (proc.returncode, err.decode(errors="replace")))
    if out:
        fail("program wrote to its standard output: %r" % out)
    if find_main_window(d, proc.pid) is not None:
        fail("window still shown after the process ended")
    if err:
        # The program keeps quiet; anything here is a toolkit warning or critical worth a look.
        fail("program wrote to its standard error: %s" % err.decode(errors="replace"))
    print("window %r (%s) %dx%d closed, exit status 0" % (TITLE, wm_class[1], *SIZE))


if __name__ == "__main__":
    main()
