"""Drives the real Quenbrell program as a person would, for the end-to-end journeys.

The program runs under Xvfb with a private D-Bus session and the accessibility bus
(tests/with-display.sh --dbus). Its widgets are found and read through AT-SPI (pyatspi);
clicks and typing are real X input events sent with xdotool, so every signal handler runs
exactly as it does for a user. Every wait polls a state of the program or of the folder
against a deadline; nothing here sleeps for a fixed time to let the program catch up.
"""

import fcntl
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

import pyatspi  # noqa: E402

WINDOW_TITLE = "Quenbrell 0.2"
# The double-click time the program runs with (GTK's default, set in its settings.ini).
DOUBLE_CLICK_MS = 400
CHOOSER_TITLE = "Select Image Folder"
DEFAULT_TIMEOUT = 60.0


class JourneyFailure(AssertionError):
    """A step of a journey did not reach the state it expected."""


# ---------------------------------------------------------------------------------------------
# Waiting


def gone_or_not_yet(error):
    """Whether an error raised by a probe only says that what it read is not there, yet or any
    more, so that the probe is worth asking again.

    Accessibles come and go while widgets are built, rebuilt and taken down, and the bus may
    drop one between a read of its parent and a read of it: an AT-SPI call on an accessible
    that has gone fails (a D-Bus error, an interface it no longer reports, a child index past
    the end), and a child the bus has already dropped is handed out as None, so reading it
    fails on None. Any other error is a fault of the journey itself."""
    if isinstance(error, AttributeError):
        return error.obj is None and error.name is not None  # a read of a dropped child
    return isinstance(error, (GLib.Error, RuntimeError, LookupError))


def wait_for(what, probe, timeout=DEFAULT_TIMEOUT, interval=0.05):
    """Polls probe() until it returns a truthy value and returns that value.

    An accessible that vanishes under the probe counts as "not yet" (gone_or_not_yet); every
    wait of the journeys goes through here. On timeout the failure names what was awaited and
    the last thing probe saw (probe may return a falsy tuple (False, detail) to explain
    itself)."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            value = probe()
            if isinstance(value, tuple) and len(value) == 2 and value[0] is False:
                last = value[1]
            elif value:
                return value
            else:
                last = value
        except Exception as error:
            if not gone_or_not_yet(error):
                raise
            last = "%s: %s" % (type(error).__name__, error)
        if time.monotonic() > deadline:
            raise JourneyFailure("timed out after %.0f s waiting for %s; last seen: %s"
                                 % (timeout, what, last))
        time.sleep(interval)


# ---------------------------------------------------------------------------------------------
# Photos and folders


def write_photo(path, width, height, seed, fmt=None):
    """Writes a photo-like image (a smooth field of colours drawn from seed) as JPEG or PNG.

    Distinct seeds give distinct pictures; the format follows the extension unless given."""
    if fmt is None:
        fmt = "png" if path.lower().endswith(".png") else "jpeg"
    rng = random.Random(seed)
    cols, rows = 6, 4
    small = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(rng.randbytes(cols * rows * 3)),
                                            GdkPixbuf.Colorspace.RGB, False, 8, cols, rows,
                                            cols * 3)
    big = small.scale_simple(width, height, GdkPixbuf.InterpType.BILINEAR)
    if fmt == "png":
        big.savev(path, "png", [], [])
    else:
        big.savev(path, "jpeg", ["quality"], ["90"])


def _write_photo_job(job):
    write_photo(*job)


def write_photos(jobs):
    """Writes many photos in parallel: jobs are (path, width, height, seed) tuples."""
    if len(jobs) < 8:
        for job in jobs:
            write_photo(*job)
        return
    import multiprocessing
    with multiprocessing.Pool(min(8, os.cpu_count() or 1)) as pool:
        pool.map(_write_photo_job, jobs)


# Real photographs for the README's screenshots: the nature pictures of Debian's
# mate-backgrounds (GPL-2+, credited in the README), which `make screenshots` installs. The
# journeys' tests never need them: they run on generated photos.
WALLPAPERS = "/usr/share/backgrounds/mate/nature"
WALLPAPER_FILES = ("LadyBird.jpg", "GreenMeadow.jpg", "YellowFlower.jpg", "Dune.jpg",
                   "TwoWings.jpg", "RainDrops.jpg", "FreshFlower.jpg", "Aqua.jpg", "Storm.jpg",
                   "Garden.jpg", "Blinds.jpg", "Wood.jpg")


def write_camera_photo(path, source, width, height):
    """Writes the middle of the picture in source, cut to the shape of width x height and
    scaled to that size, as a JPEG of camera quality."""
    picture = GdkPixbuf.Pixbuf.new_from_file(source)
    scale = max(width / picture.get_width(), height / picture.get_height())
    cut_width = min(picture.get_width(), round(width / scale))
    cut_height = min(picture.get_height(), round(height / scale))
    middle = picture.new_subpixbuf((picture.get_width() - cut_width) // 2,
                                   (picture.get_height() - cut_height) // 2,
                                   cut_width, cut_height)
    middle.scale_simple(width, height, GdkPixbuf.InterpType.HYPER).savev(
        path, "jpeg", ["quality"], ["92"])


def camera_photo_sources(count):
    """The paths of count real photographs (WALLPAPERS), or a failure that says how to get
    them."""
    sources = [os.path.join(WALLPAPERS, name) for name in WALLPAPER_FILES[:count]]
    missing = [path for path in sources if not os.path.isfile(path)]
    if missing or count > len(WALLPAPER_FILES):
        raise JourneyFailure("the screenshots are made from the photographs of Debian's "
                             "mate-backgrounds, which are not installed (missing %s); "
                             "`make screenshots` installs them" % ", ".join(missing))
    return sources


def _write_camera_photo_job(job):
    write_camera_photo(*job)


def write_camera_photos(jobs):
    """Writes many camera photos in parallel: jobs are (path, source, width, height)."""
    import multiprocessing
    with multiprocessing.Pool(min(8, os.cpu_count() or 1)) as pool:
        pool.map(_write_camera_photo_job, jobs)


def write_bytes(path, data):
    with open(path, "wb") as out:
        out.write(data)


class HeldFiles:
    """Holds files back from any reader: opening a held file blocks until it is released.

    Each file gets a write lease (fcntl F_SETLEASE); the kernel then keeps another process's
    open() of it waiting until the lease is given up (or, at the latest, the system's
    lease-break time has passed, 45 s by default, counted from that open). So a load of the
    folder stops at the first held file, however fast the machine, and goes on file by file as
    they are released. Only plain regular files with no other open descriptor can be held."""

    F_SETLEASE = getattr(fcntl, "F_SETLEASE", 1024)

    def __init__(self, paths):
        # The holder is told of every blocked open by a signal; the default action would end it.
        signal.signal(signal.SIGIO, signal.SIG_IGN)
        self.fds = {}
        try:
            for path in paths:
                fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
                self.fds[path] = fd
                fcntl.fcntl(fd, self.F_SETLEASE, fcntl.F_WRLCK)
        except OSError as error:
            self.release_all()
            raise JourneyFailure("cannot hold %s back (a write lease): %s" % (path, error))

    def release(self, path):
        fd = self.fds.pop(path, None)
        if fd is not None:
            os.close(fd)  # closing the descriptor gives the lease up

    def release_all(self):
        for path in list(self.fds):
            self.release(path)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.release_all()


def folder_state(folder):
    """Maps every entry name of folder (one level) to a hash of its content."""
    state = {}
    for name in os.listdir(folder):
        full = os.path.join(folder, name)
        if os.path.isfile(full):
            with open(full, "rb") as f:
                state[name] = hashlib.sha256(f.read()).hexdigest()[:16]
        else:
            state[name] = "<dir>"
    return state


def moving_folder_state(folder):
    """folder_state of a folder whose files a batch may be moving: None when a file went
    between the listing and its reading."""
    try:
        return folder_state(folder)
    except FileNotFoundError:
        return None


def describe_difference(expected, actual):
    """Lines that show how two folder states differ, names and contents."""
    lines = []
    for name in sorted(set(expected) | set(actual)):
        if name not in actual:
            lines.append("  missing  %s (content %s)" % (name, expected[name]))
        elif name not in expected:
            lines.append("  extra    %s (content %s)" % (name, actual[name]))
        elif expected[name] != actual[name]:
            lines.append("  changed  %s: content %s, expected %s"
                         % (name, actual[name], expected[name]))
    return "\n".join(lines)


def check_folder(what, expected, folder):
    """Fails with a listing of names before/after when folder does not hold expected."""
    actual = folder_state(folder)
    if actual != expected:
        raise JourneyFailure("%s: the folder is not as expected\n%s\nexpected names: %s\n"
                             "actual names:   %s"
                             % (what, describe_difference(expected, actual),
                                ", ".join(sorted(expected)), ", ".join(sorted(actual))))
    return actual


def expected_after_batch(before, preview, blocked=()):
    """The folder state that a batch must leave: every shown rename applied, nothing else.

    preview is the list of (old, new) pairs that the items showed. Rows named in blocked
    keep their name (their target is held by a file outside the list)."""
    after = dict(before)
    moves = [(old, new) for old, new in preview if new != old and old not in blocked]
    for old, _new in moves:
        del after[old]
    for old, new in moves:
        if new in after:
            raise JourneyFailure("the preview proposes %s for %s, but that name stays taken"
                                 % (new, old))
        after[new] = before[old]
    return after


def hash_content(state):
    """The multiset of contents of a folder state, to show that nothing was lost."""
    return sorted(state.values())


# ---------------------------------------------------------------------------------------------
# The program under AT-SPI and xdotool


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], check=True,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True).stdout.strip()


def fresh(acc):
    """Drops the client-side cache of acc and its children, so the next read asks the program."""
    try:
        acc.clearCache()
    except Exception:  # an object that has just gone away: the next read will say so
        pass
    return acc


def states(acc):
    return fresh(acc).getState()


def is_showing(acc):
    return states(acc).contains(pyatspi.STATE_SHOWING)


def is_sensitive(acc):
    return states(acc).contains(pyatspi.STATE_SENSITIVE)


def children(acc):
    fresh(acc)
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)]


def descendants(acc, role=None):
    """Depth-first list of acc's descendants (optionally of one role name)."""
    found = []
    stack = list(reversed(children(acc)))
    while stack:
        node = stack.pop()
        if node is None:
            continue
        if role is None or node.getRoleName() == role:
            found.append(node)
        stack.extend(reversed(children(node)))
    return found


def text_of(acc):
    text = acc.queryText()
    return text.getText(0, -1)


def centre(acc):
    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + box.width // 2, box.y + box.height // 2


def window_id(title):
    """X window id of the top-level window with exactly this title."""
    def probe():
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                 "^%s$" % re.escape(title)],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ids = result.stdout.split()
        return ids[-1] if ids else None
    return wait_for("the X window '%s'" % title, probe)


def popup_windows():
    """The viewable override-redirect top-level windows (menus, drag icons) by X id, each
    with its position and size (x, y, width, height)."""
    from Xlib import X, display
    disp = display.Display()
    try:
        found = {}
        for window in disp.screen().root.query_tree().children:
            try:
                attributes = window.get_attributes()
                if attributes.map_state == X.IsViewable and attributes.override_redirect:
                    geometry = window.get_geometry()
                    found[window.id] = (geometry.x, geometry.y, geometry.width, geometry.height)
            except Exception:  # a window that went away while we looked
                continue
        return found
    finally:
        disp.close()


def pixel_at(shot, view, x, y):
    """The RGB bytes of screen point (x, y) in a capture of view."""
    offset = 3 * ((y - view.y) * view.width + (x - view.x))
    return shot[offset:offset + 3]


def whole_frames(shot, view, left, height, frame):
    """Screen tops of the cell boxes in the column at left whose frame, a line of colour
    frame one pixel inside the box's edge, is wholly in the capture: a run of exactly
    height - 2 frame pixels down the box's second pixel column."""
    tops = []
    x = left + 1
    if not view.x <= x < view.x + view.width:
        return tops
    run = 0
    for y in range(view.y, view.y + view.height):
        if pixel_at(shot, view, x, y) == frame:
            run += 1
            continue
        if run == height - 2 and y - run - 1 >= view.y:
            tops.append(y - run - 1)
        run = 0
    return tops


def picture_side(shot, view, box, padding=10):
    """The longer side of the picture drawn in the middle of box (x, y, width, height, screen
    coordinates) within a capture of view: along the box's middle row and middle column, the
    span from the first to the last pixel inside the padding that is not the background,
    which is read just inside the padding's corner."""
    def pixel(px, py):
        offset = 3 * ((py - view.y) * view.width + (px - view.x))
        return shot[offset:offset + 3]
    x, y, width, height = box
    background = pixel(x + padding // 2 + 1, y + padding // 2 + 1)

    def span(points):
        drawn = [i for i, point in enumerate(points) if pixel(*point) != background]
        return drawn[-1] - drawn[0] + 1 if drawn else 0
    middle_y, middle_x = y + height // 2, x + width // 2
    across = span([(px, middle_y) for px in range(x + padding, x + width - padding)])
    down = span([(middle_x, py) for py in range(y + padding, y + height - padding)])
    return max(across, down)


class Item:
    """What one icon view item shows: its current name, the proposed one and its info line."""

    def __init__(self, text):
        lines = text.split("\n")
        self.text = text
        if len(lines) == 3:
            self.old, self.new, self.info = lines
        elif len(lines) == 2:
            self.old, self.info = lines
            self.new = self.old
        else:
            self.old = self.new = self.info = None

    @property
    def changes(self):
        return self.old is not None and self.new != self.old

    def __repr__(self):
        if self.old is None:
            return "<unfilled %r>" % self.text
        return "%s -> %s" % (self.old, self.new) if self.changes else self.old


class Quenbrell:
    """One running Quenbrell process and its main window, driven through AT-SPI and xdotool."""

    def __init__(self, program, log_path, dark=False):
        self.last_click = 0.0
        self.log = open(log_path, "w+")
        # Toolkit settings of the program's own: no animations, so a turn of the mouse wheel
        # moves a list at once by a whole step, however many come in a row.
        config = os.path.join(os.path.dirname(log_path), "config")
        os.makedirs(os.path.join(config, "gtk-3.0"), exist_ok=True)
        with open(os.path.join(config, "gtk-3.0", "settings.ini"), "w") as settings:
            settings.write("[Settings]\ngtk-enable-animations=false\n"
                           "gtk-double-click-time=%d\n" % DOUBLE_CLICK_MS)
        env = dict(os.environ, XDG_CONFIG_HOME=config)
        if dark:
            env["GTK_THEME"] = "Adwaita:dark"
        self.proc = subprocess.Popen([program], stdout=self.log, stderr=subprocess.STDOUT,
                                     env=env)
        try:
            self.app = wait_for("the program on the accessibility bus", self._find_app)
            self.frame = wait_for("the window '%s'" % WINDOW_TITLE, self._find_frame)
            self.wid = window_id(WINDOW_TITLE)
            self._find_controls()
        except BaseException:
            self.kill()
            raise

    # -- start and end ------------------------------------------------------------------------

    def _find_app(self):
        if self.proc.poll() is not None:
            raise JourneyFailure("the program ended at start with %s:\n%s"
                                 % (self.proc.returncode, self.output()))
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == self.proc.pid:
                return app
        return None

    def _find_frame(self):
        for child in children(self.app):
            if child.getRoleName() == "frame" and child.name == WINDOW_TITLE and is_showing(child):
                return child
        return None

    def _find_controls(self):
        buttons = {b.name: b for b in descendants(self.frame, "push button")}
        for name in ("Open Folder", "Reload Folder", "Apply New Names", "Undo Last Rename"):
            if name not in buttons:
                raise JourneyFailure("no button '%s' in the window; buttons: %s"
                                     % (name, sorted(buttons)))
        self.open_button = buttons["Open Folder"]
        self.stop_reload_button = buttons["Reload Folder"]
        self.apply_button = buttons["Apply New Names"]
        self.undo_button = buttons["Undo Last Rename"]
        combos = descendants(self.frame, "combo box")

        def combo_with(entry):
            for combo in combos:
                if entry in [m.name for m in descendants(combo, "menu item")]:
                    return combo
            raise JourneyFailure("no combo box offers '%s'" % entry)
        self.sort_combo = combo_with("Newest First")
        self.zoom_combo = combo_with("Large")
        self.mode_combo = combo_with("Find & Replace")
        layered = descendants(self.frame, "layered pane")
        if len(layered) != 1:
            raise JourneyFailure("expected one icon view, found %d" % len(layered))
        self.icon_view = layered[0]
        self.scroller = self.icon_view.parent
        bars = descendants(self.frame, "progress bar")
        self.progress_bar = bars[0]

    def output(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()

    def close(self):
        """Closes the window as the window manager would and waits for a clean exit."""
        self._send_delete()
        try:
            code = self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            stacks = self.thread_stacks()
            self.kill()
            raise JourneyFailure("the program did not end within 60 s after its window was "
                                 "closed%s" % ("; its threads:\n" + stacks if stacks else ""))
        output = self.output()
        self.log.close()
        if code != 0:
            raise JourneyFailure("the program ended with status %s after its window was closed:"
                                 "\n%s" % (code, output))

    def _send_delete(self):
        """Sends WM_DELETE_WINDOW, as a window manager's close button does."""
        from Xlib import X, display, protocol
        disp = display.Display()
        try:
            window = disp.create_resource_object("window", int(self.wid))
            delete = disp.intern_atom("WM_DELETE_WINDOW")
            protocols = disp.intern_atom("WM_PROTOCOLS")
            event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                                 data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            window.send_event(event, event_mask=X.NoEventMask)
            # A round trip before the connection goes: the server has then carried out the
            # request. Closed straight after a flush, the connection sometimes lost it on a
            # busy machine (the program's connection never received it).
            disp.sync()
        finally:
            disp.close()

    def thread_stacks(self):
        """Stack traces of the program's threads when gdb is at hand (for a hang report)."""
        if shutil.which("gdb") is None or self.proc.poll() is not None:
            return ""
        result = subprocess.run(["gdb", "-p", str(self.proc.pid), "-batch",
                                 "-ex", "thread apply all bt"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, timeout=120)
        return "\n".join(line for line in result.stdout.splitlines()
                         if line.startswith(("#", "Thread")))

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if not self.log.closed:
            self.log.close()

    # -- input --------------------------------------------------------------------------------

    def focus(self, wid=None, acc=None):
        """Gives a top-level window the keyboard focus (there is no window manager)."""
        xdotool("windowfocus", wid or self.wid)
        target = acc or self.frame
        wait_for("the window to become active",
                 lambda: states(target).contains(pyatspi.STATE_ACTIVE))

    def click_at(self, x, y):
        # Two clicks within the double-click time are one double-click to the program (a
        # second Apply or Undo does nothing then), so separate clicks are kept apart as a
        # person's are.
        wait = self.last_click + DOUBLE_CLICK_MS / 1000 + 0.05 - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        xdotool("mousemove", x, y, "click", 1)
        self.last_click = time.monotonic()
        self.park_pointer()

    def park_pointer(self):
        """Moves the pointer where it highlights nothing: the status bar strip at the bottom
        left."""
        box = self.frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        xdotool("mousemove", box.x + 4, box.y + box.height - 4)

    def click(self, acc, what):
        """Clicks the middle of a control once it is shown and sensitive."""
        wait_for("'%s' to be shown and sensitive" % what,
                 lambda: is_showing(acc) and is_sensitive(acc))
        self.click_at(*centre(acc))

    def press(self, *keys):
        xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, text):
        xdotool("type", "--clearmodifiers", "--delay", "15", text)

    # -- the keyboard alone -------------------------------------------------------------------

    def wait_focused(self, acc, what):
        """Waits until acc has the keyboard focus."""
        wait_for("%s to have the keyboard focus" % what,
                 lambda: states(acc).contains(pyatspi.STATE_FOCUSED))

    def focused_item(self):
        """The index of the item the keyboard is on, once one is."""
        def probe():
            found = [i for i, child in enumerate(children(self.icon_view))
                     if states(child).contains(pyatspi.STATE_FOCUSED)]
            return (found[0],) if len(found) == 1 else (False, "focused items %s" % found)
        return wait_for("an item to have the keyboard focus", probe)[0]

    def _type_location(self, dialog, folder):
        """Types folder into the chooser's location entry, opened with Ctrl+L."""
        self.press("ctrl+l")

        def location():
            for entry in descendants(dialog, "text"):
                if states(entry).contains(pyatspi.STATE_FOCUSED):
                    return entry
            return None
        entry = wait_for("the chooser's location entry", location)
        self.type_text(folder)
        # Inline completion may add the trailing slash of the folder; both mean the folder.
        wait_for("the location entry to hold %s" % folder,
                 lambda: text_of(entry).rstrip("/") == folder.rstrip("/")
                 or (False, repr(text_of(entry))))

    def open_folder_by_keyboard(self, folder):
        """Opens folder with keys alone: Space on "Open Folder" (which must have the focus),
        Ctrl+L for the chooser's location, the path typed, Enter."""
        self.wait_focused(self.open_button, "'Open Folder'")
        self.press("space")
        dialog = wait_for("the folder chooser", self._find_chooser)
        # There is no window manager to hand the new dialog the keyboard.
        self.focus(window_id(CHOOSER_TITLE), dialog)
        self._type_location(dialog, folder)
        self.press("Return")
        wait_for("the folder chooser to close", lambda: self._find_chooser() is None)
        self.focus()

    def choose(self, combo, entry):
        """Opens a combo box with the mouse and picks one of its entries."""
        if fresh(combo).name == entry:
            return
        items = [m for m in descendants(combo, "menu item") if m.name == entry]
        if not items:
            raise JourneyFailure("the combo box has no entry '%s'" % entry)
        self.click(combo, "the combo box showing '%s'" % combo.name)
        wait_for("the entry '%s' to pop up" % entry, lambda: is_showing(items[0]))
        self.click_at(*centre(items[0]))
        wait_for("the combo box to show '%s'" % entry, lambda: fresh(combo).name == entry)
        wait_for("the pop-up to close", lambda: not is_showing(items[0]))

    def fill_entry(self, entry, text, what):
        """Clicks into a text entry, selects its content and types text over it."""
        self.focus()
        self.click(entry, what)
        wait_for("%s to have the keyboard focus" % what,
                 lambda: states(entry).contains(pyatspi.STATE_FOCUSED))
        self.press("ctrl+a")
        if text:
            self.type_text(text)
        else:
            self.press("BackSpace")
        wait_for("%s to read %r" % (what, text), lambda: (text_of(entry) == text)
                 or (False, repr(text_of(entry))))

    # -- controls -----------------------------------------------------------------------------

    # The rename fields by the accessible names their labels give them.
    FIELDS = {"Pattern": "text", "Start at": "spin button", "Find Text": "text",
              "Replace With": "text"}

    def _named_fields(self, name):
        return [f for f in descendants(self.frame, self.FIELDS[name]) if f.name == name]

    def field(self, name):
        """The shown rename field that assistive technology knows by name (the other rename
        page is not in the tree), once it is there."""
        def probe():
            found = [f for f in self._named_fields(name) if is_showing(f)]
            if len(found) == 1:
                return found[0]
            named = sorted(set(f.name for r in set(self.FIELDS.values())
                               for f in descendants(self.frame, r)))
            return False, "%d shown fields named '%s'; named fields: %s" % (len(found), name,
                                                                             named)
        return wait_for("the field named '%s'" % name, probe)

    def set_pattern(self, pattern):
        self.choose(self.mode_combo, "Sequential Numbering")
        self.fill_entry(self.field("Pattern"), pattern, "the pattern entry")

    def set_start(self, number):
        self.choose(self.mode_combo, "Sequential Numbering")
        spin = self.field("Start at")
        self.fill_entry(spin, str(number), "the start number")
        self.press("Return")
        wait_for("the start number to be %d" % number,
                 lambda: spin.queryValue().currentValue == number
                 or (False, spin.queryValue().currentValue))

    def set_find_replace(self, find, replace):
        self.choose(self.mode_combo, "Find & Replace")
        self.fill_entry(self.field("Find Text"), find, "the find entry")
        self.fill_entry(self.field("Replace With"), replace, "the replace entry")

    def item_states(self):
        """For every item in display order: "included", "not included", or "not checkable"
        when the item does not tell."""
        out = []
        for child in children(self.icon_view):
            state = states(child)
            if not state.contains(pyatspi.STATE_CHECKABLE):
                out.append("not checkable")
            else:
                out.append("included" if state.contains(pyatspi.STATE_CHECKED)
                           else "not included")
        return out

    def button_state(self, button):
        fresh(button)
        return button.name, is_sensitive(button)

    # -- the folder chooser -------------------------------------------------------------------

    def open_folder(self, folder):
        """Opens folder through "Open Folder": types its path into the chooser's location."""
        self.click(self.open_button, "Open Folder")
        dialog = wait_for("the folder chooser", self._find_chooser)
        dialog_wid = window_id(CHOOSER_TITLE)
        self.focus(dialog_wid, dialog)
        select = [b for b in descendants(dialog, "push button") if b.name == "Select"]
        if not select:
            raise JourneyFailure("the chooser has no 'Select' button")
        # The chooser may open on "Recent", where a typed location cannot be chosen; "Home"
        # in its side bar switches it to browsing folders, where "Select" is sensitive.
        home = [c for c in descendants(dialog, "label") if c.name == "Home" and is_showing(c)]
        if not home:
            raise JourneyFailure("the chooser shows no 'Home' place")
        self.click_at(*centre(home[0]))
        wait_for("'Select' to become sensitive", lambda: is_sensitive(select[0]))
        self._type_location(dialog, folder)
        self.click(select[0], "Select")
        wait_for("the folder chooser to close", lambda: self._find_chooser() is None)
        self.focus()

    def _find_chooser(self):
        for child in children(self.app):
            if child.name == CHOOSER_TITLE and is_showing(child):
                return child
        return None

    # -- the item list ------------------------------------------------------------------------

    def items(self):
        """What every item of the icon view shows, in display order."""
        return [Item(text_of(child)) for child in children(self.icon_view)]

    def progress_bar_shown(self):
        return is_showing(self.progress_bar)

    def item_count(self):
        return fresh(self.icon_view).childCount

    def idle_with(self, names, what):
        """Waits until loading has ended and the list shows exactly these current names
        (in this order when names is a list, in any order when it is a set)."""
        def probe():
            label, sensitive = self.button_state(self.stop_reload_button)
            if label != "Reload Folder" or not sensitive:
                return False, "stop/reload button %r sensitive=%s" % (label, sensitive)
            if self.progress_bar_shown():
                return False, "progress bar still shown"
            items = self.items()
            if any(item.old is None for item in items):
                return False, "unfilled items: %s" % items
            shown = [item.old for item in items]
            matches = (shown == list(names)) if isinstance(names, list) else \
                (len(shown) == len(names) and set(shown) == set(names))
            if not matches:
                return False, "items %s" % shown
            return items
        return wait_for(what, probe)

    def preview_settles(self, expect, what):
        """Waits until expect(items) holds for what the items show and returns the items."""
        def probe():
            items = self.items()
            verdict = expect(items)
            return items if verdict is True else (False, "%s; items: %s" % (verdict, items))
        return wait_for(what, probe)

    def toggle_item(self, index):
        """Clicks one item's include box with the mouse.

        AT-SPI exposes the item and its thumbnail cell but not the box below it, so the box is
        found on screen: the ticked box's blue square straight under the thumbnail's middle."""
        item = children(self.icon_view)[index]
        image = item.queryImage()
        x, y = image.getImagePosition(pyatspi.DESKTOP_COORDS)
        width, height = image.getImageSize()
        column = x + width // 2
        top, span = y + height, 60
        shot = subprocess.run(["/usr/bin/import", "-silent", "-window", "root", "-crop",
                               "1x%d+%d+%d" % (span, column, top), "-depth", "8", "rgb:-"],
                              stdout=subprocess.PIPE, check=True).stdout
        blue = [i for i in range(min(span, len(shot) // 3))
                if shot[3 * i + 2] > 180 and shot[3 * i] < 120 and 90 < shot[3 * i + 1] < 170]
        if len(blue) < 6 or blue[-1] - blue[0] > 20:
            raise JourneyFailure("no ticked include box under the thumbnail of item %d "
                                 "(blue rows %s below y=%d)" % (index, blue, top))
        self.focus()
        self.click_at(column, top + (blue[0] + blue[-1]) // 2)

    def drag_item(self, index, after):
        """Drags item index with the mouse and drops it on the right half of item after, so it
        lands just behind that item (the icon view must be reorderable).

        Each stage waits for the toolkit to show it has seen the pointer: the drag icon (a
        popup window) appears once the drag has begun, and it follows the pointer to the drop
        place before the button is released."""
        source = children(self.icon_view)[index].queryComponent().getExtents(
            pyatspi.DESKTOP_COORDS)
        target = children(self.icon_view)[after].queryComponent().getExtents(
            pyatspi.DESKTOP_COORDS)
        sx, sy = source.x + source.width // 2, source.y + source.height // 3
        tx, ty = target.x + target.width - 8, target.y + target.height // 3
        before = set(popup_windows())
        self.focus()
        xdotool("mousemove", sx, sy)
        xdotool("mousedown", "1")
        wiggle = [0]

        def nudged(x, y, probe):
            def check():
                found = probe()
                if not found or isinstance(found, tuple):
                    wiggle[0] ^= 1
                    xdotool("mousemove", x + 2 * wiggle[0], y)
                return found
            return check

        try:
            # The drag begins after a motion beyond the toolkit's threshold.
            for step in range(1, 6):
                xdotool("mousemove", sx + 4 * step, sy)
            icon = wait_for("the drag icon of item %d" % index, nudged(
                sx + 20, sy, lambda: self._drag_icon(before, source)))
            # The icon is the item's picture held where it was pressed: its corner stays as far
            # from the pointer as the item's corner was from the press (within a few pixels of
            # padding).
            wanted = (tx - (sx - source.x), ty - (sy - source.y))
            steps = 30
            for step in range(1, steps + 1):
                xdotool("mousemove", sx + 20 + (tx - sx - 20) * step // steps,
                        sy + (ty - sy) * step // steps)

            def icon_at_target():
                place = popup_windows().get(icon, (None, None))[:2]
                if place[0] is not None and abs(place[0] - wanted[0]) <= 12 and \
                        abs(place[1] - wanted[1]) <= 12:
                    return True
                return False, "icon at %s, wanted %s" % (place, wanted)
            wait_for("the drag icon to reach item %d" % after, nudged(tx, ty, icon_at_target))
        finally:
            xdotool("mousemove", tx, ty)
            xdotool("mouseup", "1")
        wait_for("the drag icon to go", lambda: icon not in popup_windows())

    @staticmethod
    def _drag_icon(before, item):
        """A popup window that was not there before and is about the item's size: the drag
        icon (the toolkit's own invisible drag windows are a few pixels, off screen)."""
        for window, (x, y, width, height) in popup_windows().items():
            if window not in before and width >= item.width // 2 and height >= item.height // 2:
                return window
        return None

    def apply(self):
        self.click(self.apply_button, "Apply New Names")

    def undo(self):
        self.click(self.undo_button, "Undo Last Rename")

    def thumbnail_sides(self):
        """The longest side of every item's own thumbnail, as drawn on the screen.

        An item's accessible image size is its thumbnail cell's box, the same for every item,
        and GTK 3's icon view reports item places without the scrolling (and only for the
        items it has found in view lately), so the items are found in the pixels instead: the
        list is scrolled with the mouse wheel from top to bottom, the view is captured at
        each stop, and in every column of items each frame the cell draws (a grey line inside
        the box's edge) is found whole; the picture inside is measured along the box's middle
        row and column. Frames are told apart by their place in the whole list, which also
        gives the items' order."""
        count = self.item_count()
        bar = self._vertical_scroll_bar()
        current = lambda: 0 if bar is None else fresh(bar).queryValue().currentValue  # noqa
        if bar is not None and current() > fresh(bar).queryValue().minimumValue:
            bottom = fresh(bar).queryValue().minimumValue
            self._wheel(bar, 4, lambda v: v <= bottom, lambda v: 200)
        view = self.scroller.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        # At the top the first items' places are right: they give the columns, the box size
        # and the frame's colour.
        first = children(self.icon_view)[0].queryImage()
        width, height = first.getImageSize()
        columns = set()
        for child in children(self.icon_view)[:count]:
            x, y = child.queryImage().getImagePosition(pyatspi.DESKTOP_COORDS)
            if y != -2 ** 31:
                columns.add(x)
        x0, y0 = first.getImagePosition(pyatspi.DESKTOP_COORDS)
        shot = self._settled_capture(view)
        frame = pixel_at(shot, view, x0 + 1, y0 + height // 2)
        found = {}  # (top in the whole list, left) -> side
        notch = None
        while True:
            scrolled = int(current())
            for left in columns:
                for top in whole_frames(shot, view, left, height, frame):
                    place = top + scrolled
                    if not any(abs(place - known) <= 3 and left == known_left
                               for known, known_left in found):
                        found[(place, left)] = picture_side(shot, view,
                                                            (left, top, width, height))
            if bar is None or current() >= fresh(bar).queryValue().maximumValue:
                break
            # On by less than a view less one item, so every item is whole at some stop: in
            # whole notches of the wheel, whose size the first one shows.
            before = current()
            notches = 1 if notch is None else max(1, int((view.height - height - 40) // notch))
            xdotool("mousemove", *centre(bar))
            xdotool("click", "--repeat", notches, "--delay", 10, 5)
            self.park_pointer()
            wait_for("the list to scroll from %.0f" % before, lambda: current() != before)
            shot = self._settled_capture(view)  # also lets a scrolling animation end
            if notch is None:
                notch = current() - before
        if len(found) != count:
            raise JourneyFailure("found %d thumbnail frames on screen for %d items: %s"
                                 % (len(found), count, sorted(found)))
        return [found[key] for key in sorted(found)]

    def _vertical_scroll_bar(self):
        for bar in descendants(self.scroller, "scroll bar"):
            if states(bar).contains(pyatspi.STATE_VERTICAL) and is_showing(bar):
                return bar
        return None

    def _wheel(self, bar, button, reached, notches=lambda value: 1):
        """Turns the mouse wheel over the scroll bar (button 4 up, 5 down), notches(value) at a
        time, each time waiting for the list to move, until reached(value) holds for the
        scroll bar's value."""
        xdotool("mousemove", *centre(bar))
        try:
            value = fresh(bar).queryValue().currentValue
            while not reached(value):
                xdotool("click", "--repeat", notches(value), "--delay", 10, button)
                before = value
                value = wait_for("the list to scroll from %.0f" % before,
                                 lambda: fresh(bar).queryValue().currentValue != before and
                                 (fresh(bar).queryValue().currentValue,))[0]
        finally:
            self.park_pointer()

    def _settled_capture(self, box):
        """The screen's pixels in box as rows of RGB bytes, once two captures agree."""
        from Xlib import X, display
        disp = display.Display()
        previous = [None]

        def capture():
            image = disp.screen().root.get_image(box.x, box.y, box.width, box.height,
                                                  X.ZPixmap, 0xffffffff)
            data = image.data
            rgb = bytearray(len(data) // 4 * 3)  # 32-bit BGRX pixels, as Xvfb's 24-bit depth
            rgb[0::3], rgb[1::3], rgb[2::3] = data[2::4], data[1::4], data[0::4]
            settled = rgb == previous[0]
            previous[0] = rgb
            return bytes(rgb) if settled else None
        try:
            return wait_for("the list's drawing to settle", capture, interval=0.05)
        finally:
            disp.close()

    def cell_side(self):
        """The longer side of the first item's thumbnail cell, less its padding of 10: the
        largest thumbnail among the rows."""
        width, height = children(self.icon_view)[0].queryImage().getImageSize()
        return max(width, height) - 20

    # -- screenshots --------------------------------------------------------------------------

    def screenshot(self, path):
        """Saves the window as shown, once two captures in a row agree (drawing has settled)."""
        tmp = path + ".part.png"
        previous = None

        def capture():
            nonlocal previous
            subprocess.run(["/usr/bin/import", "-silent", "-window", self.wid, tmp], check=True)
            with open(tmp, "rb") as f:
                data = hashlib.sha256(f.read()).digest()
            settled = data == previous
            previous = data
            return settled
        wait_for("the window's drawing to settle", capture, interval=0.2)
        shutil.move(tmp, path)


# ---------------------------------------------------------------------------------------------
# Running a journey


class Journey:
    """A fresh temporary folder, the program, and their clean-up."""

    def __init__(self, program, screenshots=None, name=None):
        self.program = program
        self.name = name
        self.screenshots = screenshots
        self.root = tempfile.mkdtemp(prefix="quenbrell-e2e-")
        self.app = None

    def folder(self, name="photos"):
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        return path

    def start(self, dark=False):
        """Starts the program, in the dark variant of its theme when dark is true."""
        self.app = Quenbrell(self.program, os.path.join(self.root, "program.log"), dark)
        return self.app

    def screenshot(self, name):
        if self.screenshots:
            os.makedirs(self.screenshots, exist_ok=True)
            self.app.screenshot(os.path.join(self.screenshots, name))

    def _failure_screenshot(self):
        """Leaves what the window showed at the failure in the working folder (the test's
        build folder under CTest), for the report."""
        if self.app.proc.poll() is not None:
            return
        path = os.path.abspath("failure-%s.png" % (self.name or "journey"))
        result = subprocess.run(["/usr/bin/import", "-silent", "-window", self.app.wid, path],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if result.returncode == 0:
            sys.stderr.write("the window at the failure: %s\n" % path)

    def finish(self, failed):
        try:
            if self.app is not None:
                if failed:
                    self._failure_screenshot()
                    output = self.app.output() if not self.app.log.closed else ""
                    self.app.kill()
                    if output:
                        sys.stderr.write("--- program output ---\n%s\n" % output)
                else:
                    self.app.close()
        finally:
            shutil.rmtree(self.root, ignore_errors=True)
