#!/usr/bin/python3
"""An assistive-technology stand-in: registers for every object event on the accessibility bus
and counts what arrives. Prints "ready" once registered; on SIGTERM prints the count and exits."""
import signal
import sys

import pyatspi
from gi.repository import GLib

count = 0


def on_event(_event):
    global count
    count += 1


def stop(*_args):
    print(f"events {count}", flush=True)
    pyatspi.Registry.stop()
    return GLib.SOURCE_REMOVE


pyatspi.Registry.registerEventListener(on_event, "object:")
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stop)
print("ready", flush=True)
pyatspi.Registry.start()
sys.exit(0)
