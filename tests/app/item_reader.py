#!/usr/bin/python3
"""An assistive-technology client for the window tests, on the accessibility bus.

usage: item_reader.py PID   (under tests/with-display.sh --dbus)

Finds the application of process PID, and in it the item view ("Images"); listens for the
items' include state, name and description changes from the start; then answers commands, one
a line on standard input, each with one line on standard output, a GVariant in text form:

  find            {'count': n} once the view is found ('error' after 60 s)
  read I          {'name', 'description', 'checked', 'showing', 'actions', 'toggle',
                   'keybinding'} of the item at index I
  act I NAME      {'done': 'true'|'false'}: runs the item's action NAME
  events          [(kind, index, value)] of the events since the last call: kind 'checked'
                  (value 'true'|'false'), 'name' or 'description' (value the new text)
"""
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The action interface's getters this module offers are marked deprecated, without a successor
# in the Debian 12 typelib.
warnings.filterwarnings("ignore", category=DeprecationWarning)
Atspi.init()
PID = int(sys.argv[1])
events = []  # (kind, source, value)
view = None


def on_event(event):
    kind = event.type
    if kind.startswith("object:state-changed:checked"):
        events.append(("checked", event.source, "true" if event.detail1 else "false"))
    elif kind.startswith("object:property-change:accessible-name"):
        events.append(("name", event.source, str(event.any_data or "")))
    elif kind.startswith("object:property-change:accessible-description"):
        events.append(("description", event.source, str(event.any_data or "")))


listener = Atspi.EventListener.new(on_event)
for kind in ("object:state-changed:checked", "object:property-change:accessible-name",
             "object:property-change:accessible-description"):
    listener.register(kind)


def find_view(node, depth=0):
    if node is None or depth > 12:
        return None
    if node.get_role() == Atspi.Role.LAYERED_PANE and node.get_name() == "Images":
        return node
    for i in range(node.get_child_count()):
        found = find_view(node.get_child_at_index(i), depth + 1)
        if found:
            return found
    return None


def find():
    global view
    end = time.monotonic() + 60
    while time.monotonic() < end:
        try:
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                if app is not None and app.get_process_id() == PID:
                    view = find_view(app)
            if view is not None:
                return {"count": str(view.get_child_count())}
        except GLib.Error:
            pass  # the application not yet on the bus
        time.sleep(0.05)
    return {"error": "no item view of process %d on the bus" % PID}


def read(index):
    item = view.get_child_at_index(index)
    states = item.get_state_set()
    action = item.get_action_iface()
    names = []
    toggle = keybinding = ""
    for i in range(action.get_n_actions() if action else 0):
        names.append(action.get_action_name(i))
        if names[-1] == "toggle":
            toggle = action.get_action_description(i)
            keybinding = action.get_key_binding(i)
    return {"name": item.get_name(), "description": item.get_description(),
            "checked": "true" if states.contains(Atspi.StateType.CHECKED) else "false",
            "showing": "true" if states.contains(Atspi.StateType.SHOWING) else "false",
            "actions": ",".join(names), "toggle": toggle, "keybinding": keybinding}


def act(index, name):
    action = view.get_child_at_index(index).get_action_iface()
    for i in range(action.get_n_actions()):
        if action.get_action_name(i) == name:
            return {"done": "true" if action.do_action(i) else "false"}
    return {"done": "false"}


def answer(words):
    if words[0] == "find":
        return GLib.Variant("a{ss}", find())
    if words[0] == "read":
        return GLib.Variant("a{ss}", read(int(words[1])))
    if words[0] == "act":
        return GLib.Variant("a{ss}", act(int(words[1]), words[2]))
    if words[0] == "events":
        told = [(kind, source.get_index_in_parent(), value) for kind, source, value in events]
        del events[:]
        return GLib.Variant("a(sis)", told)
    return GLib.Variant("a{ss}", {"error": "unknown command " + words[0]})


def on_command(_fd, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return GLib.SOURCE_REMOVE
    try:
        reply = answer(line.split())
    except Exception as error:  # a dead object, an item that is gone: told to the test
        reply = GLib.Variant("a{ss}", {"error": "%s: %s" % (line.strip(), error)})
    print(reply.print_(False), flush=True)
    return GLib.SOURCE_CONTINUE


loop = GLib.MainLoop()
GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_command)
print("ready", flush=True)
loop.run()
