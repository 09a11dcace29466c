#!/usr/bin/python3
"""Closing the real program while it decodes a huge image: the process must end promptly.

Usage: close_during_decode.py --program PATH

The folder holds one ordinary photo and then a few baseline JPEGs of 40,000 x 40,000 grey
pixels (written directly, a few bits a block), each of which takes the decoder a second or
more. Once the photo is listed the worker is inside the first huge file; the window is then
closed as a window manager would, and the time until the process has ended is printed. The
bound asserted is generous against a loaded machine; the printed time is the measurement.
"""

import argparse
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quenbrell_e2e import JourneyFailure, Journey, wait_for, write_photos  # noqa: E402

EXIT_BOUND_S = 5.0


def write_flat_jpeg(path, width, height):
    """A complete baseline JPEG of mid-grey: every 8 x 8 block is a zero DC difference ("00")
    and an end of block ("1010") under the usual luminance tables."""
    def segment(marker, body):
        return bytes([0xFF, marker]) + (len(body) + 2).to_bytes(2, "big") + body
    dc_bits = bytes([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0])
    ac_bits = bytes([0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D])
    ac_values = bytes.fromhex(
        "01020300041105122131410613516107227114328191a1082342b1c11552d1f0243362"
        "7282090a161718191a25262728292a3435363738393a434445464748494a535455565758"
        "595a636465666768696a737475767778797a838485868788898a92939495969798999aa2"
        "a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1"
        "e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9fa")
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    assert blocks % 4 == 0, "four blocks fill three whole bytes"
    with open(path, "wb") as out:
        out.write(b"\xFF\xD8")
        out.write(segment(0xDB, b"\x00" + b"\x01" * 64))
        out.write(segment(0xC0, b"\x08" + height.to_bytes(2, "big") + width.to_bytes(2, "big")
                          + b"\x01\x01\x11\x00"))
        out.write(segment(0xC4, b"\x00" + dc_bits + bytes(range(12)) + b"\x10" + ac_bits
                          + ac_values))
        out.write(segment(0xDA, b"\x01\x01\x00\x00\x3F\x00"))
        row = b"\x28\xA2\x8A" * 4096
        left = blocks // 4
        while left:
            n = min(left, 4096)
            out.write(row[:3 * n])
            left -= n
        out.write(b"\xFF\xD9")


def close_during_decode(run):
    folder = run.folder()
    write_photos([(os.path.join(folder, "a_photo.jpg"), 640, 480, 1)])
    for i in range(1, 4):
        write_flat_jpeg(os.path.join(folder, "h%d.jpg" % i), 40000, 40000)
    app = run.start()
    app.open_folder(folder)
    wait_for("the photo to be listed while the load goes on",
             lambda: (app.item_count() >= 1 and app.progress_bar_shown())
             or (False, "%d items, progress bar shown=%s"
                 % (app.item_count(), app.progress_bar_shown())))
    if not app.progress_bar_shown() or app.item_count() != 1:
        raise JourneyFailure("the load was not inside the first huge file when closing")

    started = time.monotonic()
    app._send_delete()
    try:
        code = app.proc.wait(timeout=EXIT_BOUND_S)
    except subprocess.TimeoutExpired:
        stacks = app.thread_stacks()
        raise JourneyFailure("the program did not end within %.0f s of being closed during a "
                             "huge decode%s" % (EXIT_BOUND_S,
                                                "; its threads:\n" + stacks if stacks else ""))
    elapsed = time.monotonic() - started
    print("closed during a 40000x40000 JPEG decode: the process ended %.3f s after the "
          "close request" % elapsed, flush=True)
    output = app.output()
    app.log.close()
    run.app = None
    if code != 0:
        raise JourneyFailure("the program ended with status %s:\n%s" % (code, output))
    if output.strip():
        raise JourneyFailure("the program wrote on its way out:\n%s" % output)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    run = Journey(args.program, None, "close_during_decode")
    failed = True
    try:
        close_during_decode(run)
        failed = False
        print("PASS close_during_decode", flush=True)
    finally:
        run.finish(failed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
