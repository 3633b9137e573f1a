#!/usr/bin/env python3
"""The five packaging icons, drawn from the application's logo.

Usage: make_icons.py <logo.svg> <output folder>

Writes 32x32.png, 128x128.png and 128x128@2x.png (the Linux package's sizes), icon.ico (a
Windows icon) and icon.icns (a macOS icon). rsvg-convert draws each size from the vector logo;
the two container formats are put together here, holding those PNG images as they are.
"""
import os
import struct
import subprocess
import sys


def render(logo: str, size: int) -> bytes:
    return subprocess.run(
        ["rsvg-convert", "--width", str(size), "--height", str(size), "--format", "png", logo],
        check=True,
        stdout=subprocess.PIPE,
    ).stdout


def ico(images: dict) -> bytes:
    # ICONDIR, then one ICONDIRENTRY per image; a PNG is stored whole (a width of 0 means 256).
    sizes = sorted(images)
    header = struct.pack("<HHH", 0, 1, len(sizes))
    offset = len(header) + 16 * len(sizes)
    entries, data = b"", b""
    for size in sizes:
        png = images[size]
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return header + entries + data


def icns(images: dict) -> bytes:
    # Each element: a four-letter type, its length with the header, the PNG.
    types = {32: b"ic11", 128: b"ic07", 256: b"ic08", 512: b"ic09"}
    body = b"".join(types[size] + struct.pack(">I", 8 + len(png)) + png for size, png in sorted(images.items()))
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main() -> None:
    logo, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    images = {size: render(logo, size) for size in (32, 128, 256, 512)}
    files = {
        "32x32.png": images[32],
        "128x128.png": images[128],
        "128x128@2x.png": images[256],
        "icon.ico": ico({size: images[size] for size in (32, 128, 256)}),
        "icon.icns": icns(images),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
