#!/usr/bin/python3
"""End-to-end journeys through Quenbrell, each on a fresh folder of generated photos.

Usage: journeys.py --program PATH [--screenshots DIR] JOURNEY...   (or "all")

Each journey starts the program, works it with the mouse and the keyboard, and after every
step that touches files compares the folder (every name and a hash of its content) with what
the items showed before the step and with the folder's state before it.
"""

import argparse
import os
import sys
import time
import traceback

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quenbrell_e2e import (HeldFiles, JourneyFailure, Journey, camera_photo_sources,  # noqa: E402
                           check_folder, describe_difference, expected_after_batch,
                           folder_state, hash_content, moving_folder_state, text_of,
                           wait_for, write_bytes, write_camera_photos, write_photos)

JOURNEYS = {}


def journey(function):
    JOURNEYS[function.__name__] = function
    return function


def ext(name):
    """The extension as the program keeps it: from the last dot, unless that is the first byte."""
    dot = name.rfind(".")
    return name[dot:] if dot > 0 else ""


def numbered(pattern_format, start, items, excluded=(), kept=()):
    """Checks that included items show pattern_format % n + extension, n counting up from
    start in display order, and excluded items (by current name) show no change. Items in
    kept must show their number marked "(kept: name taken)": they take a number but keep
    their name."""
    n = start
    for item in items:
        if item.old is None:
            return "an item is not filled yet"
        if item.old in excluded:
            if item.changes:
                return "excluded %s proposes %s" % (item.old, item.new)
            continue
        wanted = pattern_format % n + ext(item.old)
        if item.old in kept:
            wanted += " (kept: name taken)"
        if item.new != wanted:
            return "%s proposes %s, expected %s" % (item.old, item.new, wanted)
        n += 1
    return True


def replaced_once(find, replace):
    """A check of the preview's items: each proposes its name with the first find replaced."""
    def replaced(items):
        for item in items:
            wanted = item.old.replace(find, replace, 1)
            if item.new != wanted:
                return "%s proposes %s, expected %s" % (item.old, item.new, wanted)
        return True
    return replaced


def preview_pairs(items):
    return [(item.old, item.new) for item in items]


def apply_and_check(app, folder, items, what, blocked=(), apply=None):
    """Presses "Apply New Names" (with the mouse, or by calling apply) and checks the folder
    and the reloaded list against the preview that items showed. Returns the folder state
    after the batch."""
    before = folder_state(folder)
    expected = expected_after_batch(before, preview_pairs(items), blocked)
    (apply or app.apply)()
    shown_names = set(item.new if item.old not in blocked else item.old for item in items)
    app.idle_with(shown_names, "the list to reload with the new names after %s" % what)
    after = check_folder(what, expected, folder)
    if hash_content(after) != hash_content(before):
        raise JourneyFailure("%s: file contents were lost or duplicated" % what)
    if not app.button_state(app.undo_button)[1]:
        raise JourneyFailure("after %s, 'Undo Last Rename' is not sensitive" % what)
    return after


def undo_and_check(app, folder, expected_state, what, undo_left, undo=None):
    """Presses "Undo Last Rename" (with the mouse, or by calling undo) and checks that the
    folder and the list are back at expected_state."""
    (undo or app.undo)()

    def returned():
        state = moving_folder_state(folder)
        return state == expected_state or (False, sorted(state or ["(files moving)"]))
    wait_for("the folder to return to its state before %s" % what, returned)
    app.idle_with(set(app_rows_expected(expected_state)),
                  "the list to reload after undoing %s" % what)
    check_folder("undo of %s" % what, expected_state, folder)
    name, sensitive = app.button_state(app.undo_button)
    if sensitive != undo_left:
        raise JourneyFailure("after undoing %s, 'Undo Last Rename' sensitive=%s, expected %s"
                             % (what, sensitive, undo_left))


def app_rows_expected(state):
    """The names of a folder state that get a row: the journeys' plain files end in .txt and
    their one broken image is in BROKEN."""
    return [name for name in state if not name.endswith(".txt") and name not in BROKEN]


BROKEN = {"image_002.jpg"}


def photo_folder(j, names, width, height, first_seed):
    """A fresh folder holding one generated photo of the given size per name, each with
    content of its own (seeds counted up from first_seed)."""
    folder = j.folder()
    write_photos([(os.path.join(folder, name), width, height, first_seed + i)
                  for i, name in enumerate(names)])
    return folder


# ---------------------------------------------------------------------------------------------


@journey
def number_mixed_folder(j):
    """30 mixed JPEG/PNG photos numbered trip_### from 1, then undone."""
    folder = j.folder("Summer 2024")
    names = (["holiday %d.jpg" % n for n in (1, 2, 3, 9, 10, 11, 20, 100)] +
             ["DSC_%04d.JPG" % n for n in (7, 8, 42, 1203)] +
             ["scan-%d.png" % n for n in (1, 2, 10, 12)] +
             ["Beach & Sun %d.jpeg" % n for n in (1, 2, 3)] +
             ["portrait_%02d.PNG" % n for n in (1, 2, 3, 4, 5)] +
             ["IMG_2024%02d.jpg" % n for n in (1, 2, 3, 4, 5, 6)])
    assert len(names) == 30
    jobs = []
    for seed, name in enumerate(names):
        width, height = (480, 640) if "portrait" in name else (800, 600)
        jobs.append((os.path.join(folder, name), width, height, 1000 + seed))
    write_photos(jobs)
    write_bytes(os.path.join(folder, "notes.txt"), b"not an image\n")
    original = folder_state(folder)

    app = j.start()
    app.open_folder(folder)
    items = app.idle_with(set(names), "the folder's 30 photos to load")
    shown = [item.old for item in items]
    holidays = [name for name in shown if name.startswith("holiday ")]
    if holidays != ["holiday %d.jpg" % n for n in (1, 2, 3, 9, 10, 11, 20, 100)]:
        raise JourneyFailure("holiday photos are not in natural order: %s" % holidays)
    app.preview_settles(lambda it: numbered("image_%03d", 1, it), "the default numbering")

    app.set_pattern("trip_###")
    items = app.preview_settles(lambda it: numbered("trip_%03d", 1, it),
                                "the preview of trip_### from 1")
    after = apply_and_check(app, folder, items, "numbering 30 photos")
    reloaded = app.items()
    if any(item.changes for item in reloaded):
        raise JourneyFailure("after the batch, items still propose changes: %s" % reloaded)

    sides = app.thumbnail_sides()
    if sides != [220] * len(names):
        raise JourneyFailure("at Medium the thumbnails' longest sides are %s" % sides)
    app.choose(app.zoom_combo, "Large")
    # The thumbnail cell grows with the first large thumbnail the update run delivers; once
    # the run has ended, every item must show its own new thumbnail.
    wait_for("the thumbnail cells to grow for 450 pixels", lambda: app.cell_side() >= 450
             or (False, app.cell_side()))
    app.idle_with(set(n for n in after if n != "notes.txt"), "the zoom update to end")
    sides = app.thumbnail_sides()
    if sides != [450] * len(names):
        raise JourneyFailure("after the zoom to Large the thumbnails' longest sides are %s"
                             % sides)

    undo_and_check(app, folder, original, "numbering 30 photos", undo_left=False)


@journey
def shift_numbering(j):
    """image_001..image_012 shifted by one (start 2): every file moves up, none is lost."""
    names = ["image_%03d.jpg" % n for n in range(1, 13)]
    folder = photo_folder(j, names, 640, 480, 2000)
    app = j.start()
    app.open_folder(folder)
    app.idle_with(names, "the numbered folder to load in order")
    app.preview_settles(lambda it: all(not item.changes for item in it) or "changes proposed",
                        "an already numbered folder to propose no change")
    app.set_start(2)
    items = app.preview_settles(lambda it: numbered("image_%03d", 2, it),
                                "the preview of image_### from 2")
    apply_and_check(app, folder, items, "shifting the numbering by one")
    app.idle_with(["image_%03d.jpg" % n for n in range(2, 14)], "the shifted list")


@journey
def find_and_replace(j):
    """Find & Replace of part of the names (first occurrence only)."""
    names = ["2024-05-01 beach %d.jpg" % n for n in range(1, 5)] + \
            ["2024-05-02 town %d.png" % n for n in range(1, 4)] + \
            ["beach to beach.jpg", "Beach bar.jpg"]
    folder = photo_folder(j, names, 800, 600, 3000)
    original = folder_state(folder)
    app = j.start()
    app.open_folder(folder)
    app.idle_with(set(names), "the folder to load")
    app.set_find_replace("beach", "coast")

    items = app.preview_settles(replaced_once("beach", "coast"), "the preview of beach -> coast")
    apply_and_check(app, folder, items, "replacing beach by coast")
    undo_and_check(app, folder, original, "replacing beach by coast", undo_left=False)


@journey
def exclude_two(j):
    """Two unticked items keep their names and take no number; the numbers close up."""
    names = ["photo %02d.jpg" % n for n in range(1, 11)]
    folder = photo_folder(j, names, 640, 480, 4000)
    app = j.start()
    app.open_folder(folder)
    app.idle_with(names, "the folder to load")
    app.preview_settles(lambda it: numbered("image_%03d", 1, it), "the default numbering")
    excluded = set()
    for index in (2, 6):
        excluded.add(names[index])
        app.toggle_item(index)
        app.preview_settles(lambda it: numbered("image_%03d", 1, it, excluded),
                            "the numbers to close up after unticking %s" % names[index])
    items = app.items()
    apply_and_check(app, folder, items, "numbering with two items excluded")
    after = folder_state(folder)
    for name in excluded:
        if name not in after:
            raise JourneyFailure("excluded %s lost its name: %s" % (name, sorted(after)))


@journey
def screen_reader(j):
    """What assistive technology reads: the four rename fields by their labels' names, and
    each item's include state, before and after it is unticked."""
    names = ["photo %d.jpg" % n for n in range(1, 5)]
    folder = photo_folder(j, names, 640, 480, 6000)
    app = j.start()
    # Each page's fields, found by name alone: exactly one of its kind carries each name.
    for mode, fields in (("Find & Replace", ("Find Text", "Replace With")),
                         ("Sequential Numbering", ("Pattern", "Start at"))):
        app.choose(app.mode_combo, mode)
        for name in fields:
            app.field(name)
    app.open_folder(folder)
    app.idle_with(names, "the folder to load")

    def states_are(expected):
        return lambda: app.item_states() == expected or (False, app.item_states())
    wait_for("every item to tell it is included",
             states_are(["included"] * 4))
    app.toggle_item(2)
    wait_for("the unticked item to tell it is not included",
             states_are(["included", "included", "not included", "included"]))
    app.preview_settles(lambda it: numbered("image_%03d", 1, it, {names[2]}),
                        "the numbers to close up")
    # The fields work under their names, as a screen reader user reaches them.
    app.set_pattern("pic_#")
    app.preview_settles(lambda it: numbered("pic_%d", 1, it, {names[2]}),
                        "the preview of pic_# through the field named Pattern")


@journey
def newest_first(j):
    """"Newest First" before numbering: the newest photo becomes image_001."""
    names = ["shot_%02d.jpg" % n for n in range(1, 13)]
    folder = photo_folder(j, names, 640, 480, 5000)
    ages = [7, 3, 11, 0, 5, 9, 1, 10, 2, 8, 4, 6]   # hours before the base time, all distinct
    base = 1717243200  # 1 June 2024, 12:00 UTC
    for name, hours in zip(names, ages):
        stamp = base - hours * 3600
        os.utime(os.path.join(folder, name), (stamp, stamp))
    newest = [name for _, name in sorted(zip(ages, names))]
    app = j.start()
    app.open_folder(folder)
    app.idle_with(names, "the folder to load in name order")
    app.choose(app.sort_combo, "Newest First")
    wait_for("the items to stand newest first",
             lambda: [item.old for item in app.items()] == newest
             or (False, [item.old for item in app.items()]))
    items = app.preview_settles(lambda it: numbered("image_%03d", 1, it),
                                "the numbering to follow the newest-first order")
    if [item.old for item in items] != newest:
        raise JourneyFailure("the order changed under the preview: %s" % items)
    apply_and_check(app, folder, items, "numbering newest first")
    for number, name in enumerate(newest, 1):
        renamed = os.path.join(folder, "image_%03d.jpg" % number)
        stamp = base - ages[names.index(name)] * 3600
        if int(os.stat(renamed).st_mtime) != stamp:
            raise JourneyFailure("image_%03d.jpg is not the former %s" % (number, name))


@journey
def order_chosen_before_loading(j):
    """"Oldest First", "Newest First" and "Manual (Drag & Drop)", each chosen before the
    program's first load, give that order after it, and the numbering follows; in manual mode
    an item dragged with the mouse moves, and the numbers follow it."""
    names = ["pic_%02d.jpg" % n for n in range(1, 7)]
    folder = photo_folder(j, names, 640, 480, 9000)
    ages = [3, 5, 0, 4, 1, 2]  # hours before the base time, all distinct
    base = 1717243200  # 1 June 2024, 12:00 UTC
    for name, hours in zip(names, ages):
        stamp = base - hours * 3600
        os.utime(os.path.join(folder, name), (stamp, stamp))
    newest = [name for _, name in sorted(zip(ages, names))]
    oldest = list(reversed(newest))
    original = folder_state(folder)
    for mode, order in (("Oldest First", oldest), ("Newest First", newest),
                        ("Manual (Drag & Drop)", names)):
        if j.app is not None:
            j.app.close()
        app = j.start()
        app.choose(app.sort_combo, mode)
        app.open_folder(folder)
        app.idle_with(order, "the first load to stand in the order of '%s'" % mode)
        items = app.preview_settles(lambda it: numbered("image_%03d", 1, it),
                                    "the numbering to follow '%s'" % mode)
        if [item.old for item in items] != order:
            raise JourneyFailure("the order changed under the preview: %s" % items)
    check_folder("loading in three orders", original, folder)

    app.drag_item(0, 2)
    moved = names[1:3] + names[:1] + names[3:]
    wait_for("the dragged item to stand behind %s" % names[2],
             lambda: [item.old for item in app.items()] == moved
             or (False, [item.old for item in app.items()]))
    items = app.preview_settles(lambda it: numbered("image_%03d", 1, it),
                                "the numbering to follow the drag")
    apply_and_check(app, folder, items, "numbering in the dragged order")
    renamed = folder_state(folder)
    for number, name in enumerate(moved, 1):
        if renamed.get("image_%03d.jpg" % number) != original[name]:
            raise JourneyFailure("image_%03d.jpg is not the former %s" % (number, name))


# How long "Stop Loading" may take to end a load, counted from the click: a person who waits
# this long for a stop would call it broken, while a stop that waits for a file to be given
# up or let go takes much longer (a held file is kept from an open for up to 45 s).
STOP_BOUND_S = 5.0


@journey
def stop_and_reload(j):
    """A load of 300 photos stopped part-way with "Stop Loading", then reloaded.

    The photos from frame_200.jpg on are held back (HeldFiles): the load waits at the first of
    them until the click has been made, however fast the machine, and they are let go one at a
    time after the click until the load has stopped, which must be within STOP_BOUND_S of the
    click."""
    names = ["frame_%03d.jpg" % n for n in range(1, 301)]
    folder = photo_folder(j, names, 1600, 1200, 6000)
    original = folder_state(folder)
    first_held = 199  # frame_200.jpg
    with HeldFiles([os.path.join(folder, name) for name in names[first_held:]]) as held:
        app = j.start()
        app.open_folder(folder)

        def waiting_at_held_photos():
            label, sensitive = app.button_state(app.stop_reload_button)
            count = app.item_count()
            if label == "Stop Loading" and sensitive and count == first_held:
                return True
            return False, "button %r, %d rows" % (label, count)
        wait_for("'Stop Loading' with the %d photos before the held ones in" % first_held,
                 waiting_at_held_photos, timeout=120)
        clicked = time.monotonic()
        app.click(app.stop_reload_button, "Stop Loading")

        def stopped():
            label, sensitive = app.button_state(app.stop_reload_button)
            return label == "Reload Folder" and sensitive and not app.progress_bar_shown()
        items = None
        for index in range(first_held, len(names)):
            held.release(os.path.join(folder, names[index]))
            # Either the run ends with this photo, or it is taken in and the load waits at the
            # next held one (the click had not been handled when this photo was finished).
            wait_for("the load to stop, or take in %s, within %.0f s of the click"
                     % (names[index], STOP_BOUND_S),
                     lambda: stopped() or app.item_count() > index
                     or (False, "%d rows, button %r" % (app.item_count(),
                                                        app.button_state(app.stop_reload_button))),
                     timeout=max(0.0, clicked + STOP_BOUND_S - time.monotonic()))
            if stopped():
                stop_took = time.monotonic() - clicked
                items = app.items()
                break
        if items is None:
            raise JourneyFailure("the load went on to the last photo after 'Stop Loading'")
    shown = [item.old for item in items]
    # The worker waits to open a held photo and sees a stop while it waits: the load may end
    # right before the first held photo.
    if not first_held <= len(shown) < len(names) or shown != names[:len(shown)]:
        raise JourneyFailure("the stopped load shows %d rows, not the first photos in order up "
                             "to a held one: %s ... %s" % (len(shown), shown[:3], shown[-3:]))
    if app.item_count() != len(shown):
        raise JourneyFailure("rows kept arriving after the load had stopped")
    check_folder("stopping a load", original, folder)
    print("stopped with %d of %d photos listed, %.2f s after the click"
          % (len(shown), len(names), stop_took))

    app.click(app.stop_reload_button, "Reload Folder")
    app.idle_with(names, "the reload to list all 300 photos in order")
    check_folder("reloading", original, folder)


@journey
def undo_two_batches(j):
    """Two batches in a row, taken back one by one with "Undo Last Rename"."""
    names = ["%s.jpg" % word for word in ("lake", "hill", "tree", "road", "farm", "boat")]
    folder = photo_folder(j, names, 640, 480, 7000)
    original = folder_state(folder)
    app = j.start()
    app.open_folder(folder)
    app.idle_with(set(names), "the folder to load")
    app.set_pattern("set_##")
    items = app.preview_settles(lambda it: numbered("set_%02d", 1, it), "set_## numbering")
    after_first = apply_and_check(app, folder, items, "the first batch")
    app.set_find_replace("set_", "album_")
    items = app.preview_settles(
        lambda it: all(item.new == item.old.replace("set_", "album_", 1) for item in it)
        or "not every name changes set_ to album_", "the second batch's preview")
    apply_and_check(app, folder, items, "the second batch")
    undo_and_check(app, folder, after_first, "the second batch", undo_left=True)
    undo_and_check(app, folder, original, "the first batch", undo_left=False)


@journey
def blocked_target(j):
    """A broken image_002.jpg (no row) holds a target name: the preview marks the row meant
    for it "(kept: name taken)" before Apply, that row keeps its own name, the broken file is
    untouched, nothing is overwritten, the rest is renamed."""
    names = ["a.jpg", "b.jpg", "c.jpg", "d.png"]
    folder = photo_folder(j, names, 640, 480, 8000)
    write_bytes(os.path.join(folder, "image_002.jpg"), b"this is no JPEG at all\n" * 20)
    original = folder_state(folder)
    app = j.start()
    app.open_folder(folder)
    app.idle_with(names, "the four decodable photos to load")
    items = app.preview_settles(lambda it: numbered("image_%03d", 1, it, kept={"b.jpg"}),
                                "the numbering, with b.jpg marked as kept")
    apply_and_check(app, folder, items, "numbering into a taken name", blocked={"b.jpg"})
    undo_and_check(app, folder, original, "numbering into a taken name", undo_left=False)


def camera_folder_of(j, folder_name, names, portrait, first_seed):
    """A fresh folder of camera photos under names: real photographs at a camera's size
    (2048 x 1536, portrait 1536 x 2048) when the journey takes screenshots, generated ones
    (640 x 480) otherwise. The photo at index portrait stands upright."""
    folder = j.folder(folder_name)
    paths = [os.path.join(folder, name) for name in names]
    if j.screenshots:
        write_camera_photos([(path, source) + ((1536, 2048) if i == portrait else (2048, 1536))
                             for i, (path, source) in
                             enumerate(zip(paths, camera_photo_sources(len(names))))])
    else:
        write_photos([(path,) + ((480, 640) if i == portrait else (640, 480)) +
                      (first_seed + i,) for i, path in enumerate(paths)])
    return folder


@journey
def camera_folder(j):
    """A camera's folder numbered Walk_###, where one photo was named Walk_003.JPG in an
    earlier batch: in name order it moves on like the rest; oldest first and unticked, it
    keeps its name, and IMG_2043.JPG, meant for that name, is marked "(kept: name taken)" and
    keeps its own through Apply, which Undo takes back. Then in the dark theme, Find &
    Replace. Screenshots of the light preview, the kept mark and the dark theme."""
    camera = ["IMG_%d.JPG" % n for n in range(2041, 2052)]
    names = camera + ["Walk_003.JPG"]
    folder = camera_folder_of(j, "Meadow walk", names, portrait=5, first_seed=11000)
    base = 1717243200  # 1 June 2024, 12:00 UTC
    stamps = [base + 97 * i for i in range(len(camera))] + [base - 86400]
    for name, stamp in zip(names, stamps):
        os.utime(os.path.join(folder, name), (stamp, stamp))
    original = folder_state(folder)

    app = j.start()
    app.open_folder(folder)
    app.idle_with(names, "the camera's photos to load in name order")
    app.set_pattern("Walk_###")
    app.preview_settles(lambda it: numbered("Walk_%03d", 1, it),
                        "Walk_### in name order, Walk_003.JPG moving on to Walk_012.JPG")
    j.screenshot("screenshot-preview.png")

    app.choose(app.sort_combo, "Oldest First")
    oldest = names[-1:] + camera
    wait_for("Walk_003.JPG to stand first, oldest first",
             lambda: [item.old for item in app.items()] == oldest
             or (False, [item.old for item in app.items()]))
    app.toggle_item(0)
    kept = {"IMG_2043.JPG"}
    items = app.preview_settles(
        lambda it: numbered("Walk_%03d", 1, it, excluded={"Walk_003.JPG"}, kept=kept),
        "IMG_2043.JPG to be marked as kept once Walk_003.JPG is unticked")
    j.screenshot("screenshot-kept.png")
    apply_and_check(app, folder, items, "numbering around a kept name", blocked=kept)
    undo_and_check(app, folder, original, "numbering around a kept name", undo_left=False)
    app.close()

    app = j.start(dark=True)
    app.open_folder(folder)
    app.idle_with(names, "the camera's photos to load in the dark theme")
    app.set_find_replace("IMG_", "Meadow_")

    app.preview_settles(replaced_once("IMG_", "Meadow_"),
                        "the preview of IMG_ -> Meadow_ in the dark theme")
    j.screenshot("screenshot-dark.png")
    check_folder("previewing in the dark theme", original, folder)


@journey
def keyboard_only(j):
    """The keyboard alone, no mouse: Space on "Open Folder", the path typed into the chooser's
    location, Enter; into the item view, Space on the item the keyboard lands on unticks it;
    back to the pattern field, a new pattern typed; Space on "Apply New Names" renumbers the
    others and leaves the unticked one; Space on "Undo Last Rename" takes it back."""
    names = ["photo %d.jpg" % n for n in range(1, 9)]
    folder = photo_folder(j, names, 640, 480, 12000)
    original = folder_state(folder)
    app = j.start()
    app.focus()
    app.open_folder_by_keyboard(folder)
    app.idle_with(names, "the folder opened by keyboard to load")
    app.wait_focused(app.open_button, "'Open Folder' again after the chooser")

    # Back from the first control round to the last one, the item view, and onto an item.
    app.press("shift+Tab")
    app.wait_focused(app.icon_view, "the item view")
    app.press("Right")
    index = app.focused_item()
    unticked = names[index]
    app.press("space")
    wait_for("%s (the item the keyboard is on) to tell it is not included" % unticked,
             lambda: app.item_states() == ["not included" if i == index else "included"
                                           for i in range(len(names))]
             or (False, app.item_states()))
    app.preview_settles(lambda it: numbered("image_%03d", 1, it, {unticked}),
                        "the numbers to close up after unticking %s by keyboard" % unticked)

    # Back over "Apply New Names" and the start number to the pattern.
    pattern, start, apply_button = app.field("Pattern"), app.field("Start at"), app.apply_button
    for control, what in ((apply_button, "'Apply New Names'"), (start, "the start number"),
                          (pattern, "the pattern")):
        app.press("shift+Tab")
        app.wait_focused(control, what)
    app.press("ctrl+a")
    app.type_text("walk_##")
    wait_for("the pattern to read walk_##", lambda: text_of(pattern) == "walk_##"
             or (False, repr(text_of(pattern))))
    items = app.preview_settles(lambda it: numbered("walk_%02d", 1, it, {unticked}),
                                "the preview of walk_## typed by keyboard")
    for control, what in ((start, "the start number"), (apply_button, "'Apply New Names'")):
        app.press("Tab")
        app.wait_focused(control, what)
    after = apply_and_check(app, folder, items, "applying by keyboard",
                            apply=lambda: app.press("space"))
    renumbered = [name for name in names if name != unticked]
    wanted = dict((("walk_%02d.jpg" % n, original[name])
                   for n, name in enumerate(renumbered, 1)), **{unticked: original[unticked]})
    if after != wanted:
        raise JourneyFailure("after Apply by keyboard, the unticked %s should keep its name and "
                             "the others be walk_01.jpg on:\n%s"
                             % (unticked, describe_difference(wanted, after)))

    # From "Apply New Names" back over the start number, the pattern and the Mode combo box
    # (whose focus assistive technology does not see) to "Undo Last Rename".
    app.wait_focused(apply_button, "'Apply New Names' after the batch")
    for control, what in ((start, "the start number"), (pattern, "the pattern")):
        app.press("shift+Tab")
        app.wait_focused(control, what)
    app.press("shift+Tab", "shift+Tab")
    app.wait_focused(app.undo_button, "'Undo Last Rename'")
    undo_and_check(app, folder, original, "applying by keyboard", undo_left=False,
                   undo=lambda: app.press("space"))


# ---------------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--screenshots", help="folder that receives docs/screenshot-*.png")
    parser.add_argument("journeys", nargs="+", help="names of journeys, or all")
    args = parser.parse_args()
    chosen = list(JOURNEYS) if args.journeys == ["all"] else args.journeys
    unknown = [name for name in chosen if name not in JOURNEYS]
    if unknown:
        parser.error("unknown journeys %s; known: %s" % (unknown, ", ".join(JOURNEYS)))
    failures = 0
    for name in chosen:
        run = Journey(args.program, args.screenshots, name)
        failed = True
        try:
            JOURNEYS[name](run)
            failed = False
            print("PASS %s" % name, flush=True)
        except Exception:
            failures += 1
            print("FAIL %s" % name, flush=True)
            traceback.print_exc()
        finally:
            try:
                run.finish(failed)
            except Exception:
                if not failed:
                    failures += 1
                    print("FAIL %s (at the end)" % name, flush=True)
                traceback.print_exc()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
