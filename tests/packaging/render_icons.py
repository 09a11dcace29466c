#!/usr/bin/python3
"""Renders the application icon and its symbolic variant to PNG at 16, 32, 64 and 128 pixels
with librsvg (rsvg-convert), keeps the pictures in OUT_DIR for a person to look at, and checks
what can be checked by machine: each picture has its size and something drawn in it, and the
symbolic icon uses one colour only (desktops recolour it to the theme's text colour).

usage: render_icons.py ICON.svg SYMBOLIC.svg OUT_DIR"""
import os
import subprocess
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

SIZES = (16, 32, 64, 128)


def pixels(pixbuf):
    """(r, g, b, a) of every pixel."""
    data = pixbuf.get_pixels()
    stride, channels = pixbuf.get_rowstride(), pixbuf.get_n_channels()
    for y in range(pixbuf.get_height()):
        row = data[y * stride:y * stride + pixbuf.get_width() * channels]
        for x in range(pixbuf.get_width()):
            p = row[x * channels:(x + 1) * channels]
            yield (p[0], p[1], p[2], p[3] if channels == 4 else 255)


def main():
    icon, symbolic, out_dir = sys.argv[1:4]
    os.makedirs(out_dir, exist_ok=True)
    problems = []
    for svg in (icon, symbolic):
        stem = os.path.splitext(os.path.basename(svg))[0]
        for size in SIZES:
            png = os.path.join(out_dir, "%s-%d.png" % (stem, size))
            run = subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", png, svg],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                problems.append("%s at %d px: rsvg-convert failed: %s" % (stem, size, run.stderr))
                continue
            picture = GdkPixbuf.Pixbuf.new_from_file(png)
            if (picture.get_width(), picture.get_height()) != (size, size):
                problems.append("%s is %dx%d" % (png, picture.get_width(), picture.get_height()))
            every = list(pixels(picture))
            covered = sum(1 for p in every if p[3] >= 128)
            # An icon fills a good part of its square, but not all of it.
            if not 0.3 * size * size <= covered <= 0.9 * size * size:
                problems.append("%s: %d of %d pixels drawn" % (png, covered, size * size))
            if svg == symbolic:
                colours = {p[:3] for p in every if p[3] == 255}
                if len(colours) != 1:
                    problems.append("%s: solid pixels in %d colours, want one" % (png, len(colours)))
            print("rendered %s" % png)
    if problems:
        sys.exit("icon check failed:\n  " + "\n  ".join(problems))


if __name__ == "__main__":
    main()
