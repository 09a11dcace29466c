#!/usr/bin/python3
"""A window whose one area is a drag source, for the drop tests.

usage: drag_source.py X Y uris URI...     offers "text/uri-list" with the URIs
       drag_source.py X Y text TEXT       offers only "text/plain" with the text

The window is placed at X, Y. Prints "ready" once shown; during a drag "begin", "over"
XID each time the pointer comes over a window that takes drops, "accepted" once that window has agreed
to an action; at the end of the drag "end succeeded" or "end failed" as the drop target
reported it.
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


def main():
    x, y, kind, payload = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4:]
    window = Gtk.Window(title="Drop test source")
    window.set_default_size(200, 200)
    window.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag from here"))
    window.add(area)

    target = "text/uri-list" if kind == "uris" else "text/plain"
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new(target, 0, 0)],
                         Gdk.DragAction.COPY)
    failed = []
    watching = []

    def on_data_get(_widget, _context, data, _info, _time):
        if kind == "uris":
            data.set_uris(payload)
        else:
            data.set_text(payload[0], -1)

    def on_failed(_widget, _context, result):
        failed.append(int(result))
        return False

    def on_begin(_widget, context):
        failed.clear()
        say("begin")
        seen = set()
        seen_dest = [0]

        # The source side has no signal for the target's replies on X11; look at the
        # context while the drag lasts.
        def watch():
            if "end" in seen:
                return False
            dest = context.get_dest_window()
            xid = GdkX11.X11Window.get_xid(dest) if dest is not None else 0
            if xid != seen_dest[0]:
                seen_dest[0] = xid
                if xid:
                    say("over %d" % xid)
            if "accepted" not in seen and context.get_selected_action() != 0:
                seen.add("accepted")
                say("accepted")
            return True

        watching.clear()
        watching.append(seen)
        GLib.timeout_add(10, watch)

    def on_end(_widget, context):
        for seen in watching:
            seen.add("end")
        # A target that finishes the drop as unsuccessful is reported through the context,
        # not through drag-failed, on X11.
        ok = not failed and Gdk.drag_drop_succeeded(context)
        say("end succeeded" if ok else "end failed")

    area.connect("drag-data-get", on_data_get)
    area.connect("drag-failed", on_failed)
    area.connect("drag-begin", on_begin)
    area.connect("drag-end", on_end)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda *_: GLib.idle_add(lambda: say("ready")) and False)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
