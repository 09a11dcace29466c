#!/usr/bin/python3
"""Real drags onto a running Quenbrell, under Xvfb with the accessibility bus.

usage: drop_e2e.py QUENBRELL_BINARY   (run through tests/with-display.sh --dbus)

A drag source of the test's own (drag_source.py) is placed beside the Quenbrell window;
xdotool presses the mouse on the source, moves it in small steps onto Quenbrell and lets
go, so the toolkits on both sides speak the real XDND protocol. The program's state is
read through AT-SPI: the number of items in the icon view and whether the stop/reload
button is sensitive. The drop highlight is read from the screen: the pixels along the item
area's left and top edges, while a drag is over the window and after it has left or dropped,
against the same pixels before the drag. Every wait polls with a deadline.
"""
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402
import pyatspi  # noqa: E402
from Xlib import X, display, protocol  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "drag_source.py")
PYTHON = "/usr/bin/python3"
DEADLINE = 30.0
MAIN_AT = (0, 0)  # Quenbrell's window, 1280 by 850
SOURCE_AT = (1320, 100)  # the source's window, 200 by 200
DROP_POINT = (640, 500)  # inside the icon view of Quenbrell
AWAY_POINT = (1450, 800)  # bare screen, beside both windows

SORT_ENTRIES = ["Name (Natural)", "Oldest First", "Newest First", "Manual (Drag & Drop)"]

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def wait_for(predicate, what, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while True:
        try:
            value = predicate()
        except Exception:  # a widget not yet exported, a bus not yet up
            value = None
        if value:
            return value
        if time.monotonic() > end:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(0.05)


def write_image(path, kind, seed):
    pixbuf = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 40 + seed, 30 + seed)
    pixbuf.fill((0x204060FF + seed * 0x10203000) & 0xFFFFFFFF)
    pixbuf.savev(path, kind, [], [])


def file_uri(path):
    return "file://" + urllib.parse.quote(path)


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True,
                          text=True).stdout


def window_named(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def place(window, at):
    xdotool("windowmove", window, *at)

    def placed():
        geometry = xdotool("getwindowgeometry", window)
        return ("Position: %d,%d " % at) in geometry

    wait_for(placed, "window %s at %s" % (window, at))


class Source:
    """One drag source process offering a fixed payload."""

    def __init__(self, kind, payload):
        self.proc = subprocess.Popen([PYTHON, SOURCE, str(SOURCE_AT[0]), str(SOURCE_AT[1]), kind,
                                      *payload], stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.expect("ready")
        self.window = wait_for(lambda: window_named("Drop test source"), "source window")
        place(self.window, SOURCE_AT)

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.strip())

    def expect(self, prefix, nudge=None):
        """Waits for the source's next line that starts with prefix, calling nudge meanwhile."""
        end = time.monotonic() + DEADLINE
        heard = []
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=0.05)
            except queue.Empty:
                if nudge:
                    nudge()
                continue
            if line.startswith(prefix):
                return line
            heard.append(line)
        raise TimeoutError("source did not say %r (it said %r)" % (prefix, heard))

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=DEADLINE)


def capture(x, y, width, height):
    """The RGB values of the screen's pixels in the rectangle, row by row."""
    disp = display.Display()
    try:
        image = disp.screen().root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
    finally:
        disp.close()
    data = image.data  # 32 bits a pixel at depth 24: blue, green, red, unused
    return [(data[i + 2], data[i + 1], data[i]) for i in range(0, len(data), 4)]


def slide(start, end, steps=40):
    """Moves the pointer from start to end in small steps with short pauses, so every window
    on the way sees it move."""
    for i in range(1, steps + 1):
        xdotool("mousemove", start[0] + (end[0] - start[0]) * i // steps,
                start[1] + (end[1] - start[1]) * i // steps)
        time.sleep(0.01)


def drag(source, target_window, accept, while_over=None, leave=False):
    """Presses on the source, moves onto Quenbrell in steps, releases.

    Each stage waits for the source to see it: the drag has begun, the pointer is over
    Quenbrell's window, and (when accept) that window has agreed to the action, so a busy
    machine cannot make the release come too early or elsewhere. while_over, if given, runs
    with the pointer still over Quenbrell; with leave the pointer then moves off Quenbrell
    onto bare screen and, once while_over's return value (called again) says so, is released
    there.
    """
    sx, sy = SOURCE_AT[0] + 100, SOURCE_AT[1] + 100
    tx, ty = DROP_POINT
    xdotool("mousemove", sx, sy)
    xdotool("mousedown", "1")
    wiggle = [0]

    def nudge_at(x, y):
        def nudge():
            wiggle[0] ^= 1
            xdotool("mousemove", x + 2 * wiggle[0], y)
        return nudge

    # GTK starts a drag only after motion beyond its threshold.
    for i in range(1, 6):
        xdotool("mousemove", sx - 4 * i, sy)
    source.expect("begin", nudge_at(sx - 20, sy))
    slide((sx, sy), (tx, ty))
    source.expect("over %s" % target_window, nudge_at(tx, ty))
    if accept:
        source.expect("accepted", nudge_at(tx, ty))
    after_leave = while_over() if while_over else None
    if leave:
        slide((tx, ty), AWAY_POINT, steps=20)
        if after_leave:
            after_leave()
        xdotool("mouseup", "1")
        return
    xdotool("mousemove", tx, ty)
    xdotool("mouseup", "1")


class Quenbrell:
    """The program under test, seen through the accessibility tree."""

    def __init__(self, binary):
        self.proc = subprocess.Popen([binary])
        self.window = wait_for(lambda: window_named("Quenbrell 0.2"), "Quenbrell's window")
        place(self.window, MAIN_AT)
        self.frame = wait_for(self._frame, "Quenbrell in the accessibility tree")
        self.icons = wait_for(
            lambda: pyatspi.findDescendant(self.frame,
                                           lambda a: a.getRole() == pyatspi.ROLE_LAYERED_PANE),
            "the icon view")
        self.button = wait_for(
            lambda: pyatspi.findDescendant(
                self.frame, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name in
                ("Reload Folder", "Stop Loading")), "the stop/reload button")

    def _frame(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None:
                continue
            for child in app:
                if child is not None and child.name == "Quenbrell 0.2":
                    return child
        return None

    def edges(self):
        """The pixels of the item area's left column and top row on screen."""
        self.icons.clear_cache()
        x, y, width, height = self.icons.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return capture(x, y, 1, height) + capture(x, y, width, 1)

    def choose_sort(self, entry):
        """Picks entry in the "Sort By" combo box through its accessible selection."""
        combo = wait_for(
            lambda: pyatspi.findDescendant(
                self.frame, lambda a: a.getRole() == pyatspi.ROLE_COMBO_BOX and a.name in
                SORT_ENTRIES), "the sort combo box")
        combo.querySelection().selectChild(SORT_ENTRIES.index(entry))

        def shown():
            combo.clear_cache()
            return combo.name == entry

        wait_for(shown, "the sort combo box showing %r" % entry)

    def items(self):
        self.icons.clear_cache()
        return self.icons.childCount

    def reload_sensitive(self):
        self.button.clear_cache()
        return self.button.getState().contains(pyatspi.STATE_SENSITIVE)

    def alive(self):
        return self.proc.poll() is None

    def close(self):
        """Closes the window as a window manager would; the process must then end cleanly."""
        if not self.alive():
            return
        x = display.Display()
        window = x.create_resource_object("window", int(self.window))
        protocols = x.intern_atom("WM_PROTOCOLS")
        delete = x.intern_atom("WM_DELETE_WINDOW")
        window.send_event(protocol.event.ClientMessage(window=window, client_type=protocols,
                                                       data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        # A round trip before the connection goes, so the server has carried out the request
        # (closed straight after a flush, the connection sometimes lost it on a busy machine).
        x.sync()
        x.close()
        try:
            status = self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            fail("Quenbrell did not end within 60 s after its window was closed")
            return
        if status != 0:
            fail("Quenbrell ended with status %d after its window was closed" % status)

def highlighted(edges, before):
    """Whether the item area's edges are drawn in one colour that none of them had before:
    the theme's drop highlight along the whole edge."""
    return len(set(edges)) == 1 and all(now != then for now, then in zip(edges, before))


def steady_edges(app):
    """The item area's edges once they are drawn and stay as they are: rows of a load just
    taken in may still be laid out and drawn after the list shows their count."""
    def steady():
        first = app.edges()
        time.sleep(0.3)
        return first if first and app.edges() == first else None
    return wait_for(steady, "the item area's edges, drawn and at rest")


def drop(app, kind, payload, want, leave=False):
    """Drags the payload onto Quenbrell (and, with leave, off it again before the release);
    returns what the source reported.

    A drag Quenbrell takes must highlight the item area while it is over the window, and the
    highlight must go when the drag leaves or drops; a refused drag highlights nothing.
    """
    what = "%s %s%s" % (kind, payload, " dragged away" if leave else "")
    before = steady_edges(app)
    accepted = kind == "uris"

    def while_over():
        if accepted:
            try:
                wait_for(lambda: highlighted(app.edges(), before), "the drop highlight")
            except TimeoutError:
                fail("%s: no drop highlight on the item area while over the window" % what)
        else:
            time.sleep(0.5)  # room for a highlight to show, if one were wrongly put up
            if app.edges() != before:
                fail("%s: the item area's edges changed during a refused drag" % what)
        return unlit

    def unlit():
        try:
            wait_for(lambda: app.edges() == before, "the item area's edges as before the drag")
        except TimeoutError:
            fail("%s: the drop highlight stayed after the drag %s" %
                 (what, "left the window" if leave else "ended"))

    source = Source(kind, payload)
    try:
        drag(source, app.window, accept=accepted, while_over=while_over, leave=leave)
        got = source.expect("end")
    finally:
        source.close()
    if not leave:
        unlit()
    if got != "end " + want:
        fail("dropping %s: source reported %r, wanted 'end %s'" % (what, got, want))
    return got


def expect_items(app, count, what):
    try:
        wait_for(lambda: app.items() == count, "%d items" % count)
    except TimeoutError:
        fail("%s: %d items shown, wanted %d" % (what, app.items(), count))


def main():
    binary = sys.argv[1]
    root = tempfile.mkdtemp(prefix="quenbrell-drop-")
    app = None
    try:
        trip = os.path.join(root, "Trip")
        photos = os.path.join(root, "My Photos \u00c9t\u00e9")
        os.mkdir(trip)
        os.mkdir(photos)
        write_image(os.path.join(trip, "a.png"), "png", 1)
        write_image(os.path.join(trip, "b.jpg"), "jpeg", 2)
        with open(os.path.join(trip, "notes.txt"), "w") as notes:
            notes.write("not an image\n")
        for i, name in enumerate(["caf\u00e9 1.jpg", "caf\u00e9 2.jpg", "scan.png"]):
            write_image(os.path.join(photos, name), "png" if name.endswith("png") else "jpeg", 3 + i)

        app = Quenbrell(binary)
        if app.items() != 0 or app.reload_sensitive():
            fail("fresh window: %d items, reload sensitive %s" % (app.items(), app.reload_sensitive()))

        # Refused before anything is loaded: nothing may start a load.
        drop(app, "text", [file_uri(trip)], "failed")
        drop(app, "uris", ["http://example.org/Trip/"], "failed")
        if app.items() != 0 or app.reload_sensitive():
            fail("after refused drops: %d items, reload sensitive %s (wanted 0, False)"
                 % (app.items(), app.reload_sensitive()))

        # A folder loads itself.
        drop(app, "uris", [file_uri(trip)], "succeeded")
        expect_items(app, 2, "folder dropped")
        if not app.reload_sensitive():
            fail("folder dropped: reload button insensitive")

        # A file (blanks and non-ASCII, percent-escaped) loads its folder; the first decides.
        drop(app, "uris", [file_uri(os.path.join(photos, "caf\u00e9 1.jpg")),
                      file_uri(os.path.join(trip, "a.png"))], "succeeded")
        expect_items(app, 3, "file dropped")

        # A drag that comes over the window and leaves it again drops nothing.
        drop(app, "uris", [file_uri(trip)], "failed", leave=True)
        if app.items() != 3:
            fail("drag taken away: %d items, wanted the 3 of before" % app.items())

        # Plain text naming the other folder is refused and changes nothing.
        drop(app, "text", [file_uri(trip)], "failed")
        if app.items() != 3:
            fail("plain text dropped: %d items, wanted the 3 of before" % app.items())

        # The window is still usable afterwards.
        drop(app, "uris", [file_uri(trip) + "/"], "succeeded")
        expect_items(app, 2, "folder dropped after a refusal")

        # In the manual order the icon view takes drags of its own items; a folder dragged
        # over it still goes to the window, highlighted as before.
        app.choose_sort("Manual (Drag & Drop)")
        drop(app, "uris", [file_uri(photos)], "succeeded")
        expect_items(app, 3, "folder dropped in the manual order")
        if not app.alive():
            fail("Quenbrell exited")
    except Exception as error:  # a timeout or a broken step ends the run
        fail("%s: %s" % (type(error).__name__, error))
    finally:
        if app is not None:
            app.close()
        shutil.rmtree(root, ignore_errors=True)
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("all drops behaved")
    return 0


if __name__ == "__main__":
    sys.exit(main())
