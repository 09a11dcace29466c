#!/usr/bin/python3
"""An assistive-technology stand-in: registers for every object event on the accessibility bus
and counts what arrives. Prints "ready" once registered; on SIGTERM prints the count, the
children-changed:add events among them and how many of those named an index beyond the first
ten (no other container of the window has so many children) that had been named before, and
exits."""
import signal
import sys

import pyatspi
from gi.repository import GLib

count = 0
added = 0
indices = set()
repeated = 0


def on_event(event):
    global count, added, repeated
    count += 1
    if event.type.startswith("object:children-changed:add"):
        added += 1
        if event.detail1 >= 10 and event.detail1 in indices:
            repeated += 1
        indices.add(event.detail1)


def stop(*_args):
    print(f"events {count} added {added} repeated {repeated}", flush=True)
    pyatspi.Registry.stop()
    return GLib.SOURCE_REMOVE


pyatspi.Registry.registerEventListener(on_event, "object:")
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stop)
print("ready", flush=True)
pyatspi.Registry.start()
sys.exit(0)
