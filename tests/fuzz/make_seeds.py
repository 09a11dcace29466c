#!/usr/bin/python3
"""Writes the seed inputs of the EXIF, decode-cost and natural-order fuzz targets:

    tests/fuzz/make_seeds.py tests/fuzz/corpus

JPEG files are built segment by segment (headers as cameras and encoders write them, and the
odd cases the readers must agree on), PNG files chunk by chunk with zlib. The journal seeds
come from the program's own writer (fuzz_journal_seeds)."""
import os
import struct
import sys
import zlib


def seg(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


SOI = b"\xff\xd8"
EOI = b"\xff\xd9"
JFIF = seg(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
DQT = seg(0xDB, b"\x00" + bytes([1] * 64))
DHT = seg(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")
# One code of one bit for symbol 0, as a DC and as an AC table: all-zero entropy data decodes.
DHT_AC = seg(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\x00")
ADOBE = seg(0xEE, b"Adobe\x00\x64\x00\x00\x00\x00\x00")  # transform 0: CMYK as stored
ENTROPY = bytes(16)


def exif(orientation, big_endian=False, tag_type=3, extra_entries=0):
    order = ">" if big_endian else "<"
    entries = b""
    for k in range(extra_entries):
        entries += struct.pack(order + "HHIHH", 0x010F + k, 2, 4, 0, 0)
    entries += struct.pack(order + "HHIHH", 0x0112, tag_type, 1, orientation, 0)
    count = extra_entries + 1
    tiff = (b"MM" if big_endian else b"II") + struct.pack(order + "HI", 42, 8)
    tiff += struct.pack(order + "H", count) + entries + struct.pack(order + "I", 0)
    return seg(0xE1, b"Exif\x00\x00" + tiff)


def sof(marker, width, height, components):
    body = struct.pack(">BHHB", 8, height, width, len(components))
    for i, hv in enumerate(components):
        body += bytes([i + 1, hv, 0])
    return seg(marker, body)


def sos(ids, ss=0, se=63):
    body = bytes([len(ids)])
    for i in ids:
        body += bytes([i, 0x00])
    return seg(0xDA, body + bytes([ss, se, 0]))


YCC420 = [0x22, 0x11, 0x11]
YCC444 = [0x11, 0x11, 0x11]
CMYK = [0x11, 0x11, 0x11, 0x11]


def jpeg(*parts, frame, scan):
    return SOI + b"".join(parts) + DQT + frame + DHT + scan + ENTROPY + EOI


def jpeg_seeds():
    baseline = sof(0xC0, 64, 48, YCC420)
    return {
        "baseline-420": jpeg(JFIF, frame=baseline, scan=sos([1, 2, 3])),
        "baseline-odd-420": jpeg(JFIF, frame=sof(0xC0, 17, 9, YCC420), scan=sos([1, 2, 3])),
        # Odd sides: libjpeg pads each component's coefficients to whole MCUs.
        "progressive-odd-420": jpeg(
            JFIF, frame=sof(0xC2, 17, 9, YCC420), scan=sos([1, 2, 3], 0, 0)
        ),
        "progressive-444": jpeg(JFIF, frame=sof(0xC2, 64, 64, YCC444), scan=sos([1, 2, 3], 0, 0)),
        "progressive-cmyk": jpeg(ADOBE, frame=sof(0xC2, 40, 30, CMYK), scan=sos([1, 2, 3, 4], 0, 0)),
        "gray": jpeg(JFIF, frame=sof(0xC0, 33, 33, [0x11]), scan=sos([1])),
        # A first scan of one component: the decoder keeps every coefficient.
        "non-interleaved": jpeg(JFIF, frame=sof(0xC0, 64, 48, YCC420), scan=sos([1])),
        "extended-sof1": jpeg(JFIF, frame=sof(0xC1, 100, 20, YCC444), scan=sos([1, 2, 3])),
        "arithmetic-progressive": jpeg(
            JFIF, frame=sof(0xCA, 30, 30, YCC420), scan=sos([1, 2, 3], 0, 0)
        ),
        "huge-progressive": jpeg(JFIF, frame=sof(0xC2, 65500, 65500, YCC420), scan=sos([1, 2, 3], 0, 0)),
        "wide-strip": jpeg(JFIF, frame=sof(0xC0, 9000, 1, YCC444), scan=sos([1, 2, 3])),
        "fill-bytes": SOI + JFIF + DQT + b"\xff\xff\xff" + baseline + DHT + sos([1, 2, 3]) + EOI,
        "restart-and-tem": SOI + b"\xff\xd0\xff\x01" + DQT + seg(0xDD, b"\x00\x04") + baseline
        + sos([1, 2, 3]) + EOI,
        # One junk byte before the frame header: libjpeg skips it and reads four components.
        "junk-before-frame-cmyk": SOI + ADOBE + DQT + b"\x00" + sof(0xC2, 40, 30, CMYK)
        + DHT + sos([1, 2, 3, 4], 0, 0) + ENTROPY + EOI,
        # A length of 1 cannot count itself: libjpeg reads it as a segment without body.
        "length-1-before-frame-cmyk": SOI + ADOBE + b"\xff\xe1\x00\x01" + DQT
        + sof(0xC2, 40, 30, CMYK) + DHT + sos([1, 2, 3, 4], 0, 0) + ENTROPY + EOI,
        # The data ends inside the first scan header: libjpeg reads on into the end marker it
        # makes up, the estimate assumes the costly case.
        "first-scan-header-torn": SOI + JFIF + DQT + baseline + DHT + sos([1, 2, 3])[:-3],
        # Several scans, each with its entropy-coded data: the work budget counts every one.
        "progressive-four-scans": SOI + JFIF + DQT + sof(0xC2, 24, 24, YCC444) + DHT + DHT_AC
        + sos([1, 2, 3], 0, 0) + ENTROPY + sos([1], 1, 63) + ENTROPY + sos([2], 1, 63) + ENTROPY
        + sos([3], 1, 63) + ENTROPY + EOI,
        "baseline-three-scans": SOI + JFIF + DQT + sof(0xC0, 16, 16, YCC444) + DHT + DHT_AC
        + sos([1]) + ENTROPY + b"\xff\x00" + ENTROPY + sos([2]) + ENTROPY + sos([3]) + ENTROPY
        + EOI,
        "frame-torn": SOI + JFIF + sof(0xC0, 64, 48, YCC420)[:9],
        "no-frame": SOI + JFIF + DQT + EOI,
    }


def exif_seeds():
    baseline = sof(0xC0, 64, 48, YCC420)
    out = {}
    for o in (1, 3, 6, 8):
        out["exif-%d-intel" % o] = jpeg(exif(o), frame=baseline, scan=sos([1, 2, 3]))
    out["exif-5-motorola"] = jpeg(exif(5, big_endian=True), frame=baseline, scan=sos([1, 2, 3]))
    out["exif-7-after-other-tags"] = jpeg(exif(7, extra_entries=3), frame=baseline, scan=sos([1, 2, 3]))
    out["exif-after-jfif-and-xmp"] = jpeg(
        JFIF, seg(0xE1, b"http://ns.adobe.com/xap/1.0/\x00<x/>"), exif(6), frame=baseline,
        scan=sos([1, 2, 3]),
    )
    out["exif-out-of-range"] = jpeg(exif(9), frame=baseline, scan=sos([1, 2, 3]))
    out["exif-long-type"] = jpeg(exif(6, tag_type=4), frame=baseline, scan=sos([1, 2, 3]))
    out["exif-torn"] = (SOI + exif(6))[:30]
    out["exif-after-scan"] = SOI + DQT + baseline + DHT + sos([1, 2, 3]) + exif(6) + EOI
    out["exif-after-junk"] = SOI + JFIF + b"\x00" + exif(6) + DQT + baseline + DHT + sos([1, 2, 3]) + EOI
    out["exif-after-length-1-segment"] = (SOI + b"\xff\xe1\x00\x01" + exif(7) + DQT + baseline
                                          + DHT + sos([1, 2, 3]) + EOI)
    out["exif-after-fill"] = SOI + b"\xff" + exif(3) + DQT + baseline + DHT + sos([1, 2, 3]) + EOI
    out["exif-two-segments"] = jpeg(exif(1), exif(8), frame=baseline, scan=sos([1, 2, 3]))
    return out


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, depth, color, rows, extra=b"", interlace=0):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, color, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def png_seeds():
    plte = chunk(b"PLTE", bytes(range(12)))
    return {
        "png-rgb": png(3, 2, 8, 2, (b"\x00" + bytes(9)) * 2),
        "png-rgba": png(1, 1, 8, 6, b"\x00" + bytes(4)),
        "png-gray16": png(5, 3, 16, 0, (b"\x00" + bytes(10)) * 3),
        "png-palette-trns": png(7, 7, 8, 3, (b"\x00" + bytes(7)) * 7, plte + chunk(b"tRNS", b"\x00")),
        "png-gray-trns": png(2, 2, 8, 0, (b"\x00" + bytes(2)) * 2, chunk(b"tRNS", b"\x00\x00")),
        "png-interlaced": png(9, 9, 8, 2, bytes(300), interlace=1),
        "png-tall": png(1, 5000, 8, 2, (b"\x00" + bytes(3)) * 5000),
    }


NAMES = [
    "img2.jpg/img10.jpg/img1.jpg",
    "IMG_0001.JPG/IMG_0002.JPG/img_0001.jpg",
    "a01b/a1c/a1b",
    "photo 7.png/photo007.png/photo 07.png",
    "0/00/000",
    "9223372036854775807/9223372036854775808/1",
    "99999999999999999999/10/2",
    "2024-06-01 holiday 0009.jpg/2024-06-01 holiday 0010.jpg/2024-06-01 holiday 009.jpg",
    "abcdefg12345/abcdefg12346/abcdefg1234",
    "x1y2z3/x1y2z03/x01y2z3",
    "\u00e91.jpg/e1.jpg/z1.jpg",
    "a-1/a+1/a.1",
    "001/1bbb/1c",
    "//",
    "",
    "scan 1 of 3/scan 1 of 10/scan 10 of 3",
]


def write(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    root = sys.argv[1]
    jpegs = jpeg_seeds()
    write(os.path.join(root, "decode_cost"), {**jpegs, **png_seeds()})
    write(os.path.join(root, "exif"), {**exif_seeds(), **{k: jpegs[k] for k in
                                                           ("baseline-420", "fill-bytes",
                                                            "restart-and-tem", "no-frame")}})
    write(os.path.join(root, "natural_sort"),
          {"names-%02d" % i: n.encode() for i, n in enumerate(NAMES)})


if __name__ == "__main__":
    main()
