#!/usr/bin/env python3
"""Reads a rectangle of the screen from the framebuffer file Xvfb keeps (-fbdir), which
holds what the display shows, and says whether it is painted: more than one colour.

  screen_pixels.py FBFILE X Y W H        exit 0 painted, 1 one uniform colour, 2 bad input
  screen_pixels.py FBFILE X Y W H --png OUT   also writes the rectangle as a PNG

xwd -root is no measure of the screen for Qt programs: it sees that their windows have
colormaps of their own (Qt makes one per window, of the default visual) and rebuilds the
picture window by window, which leaves a window lying wholly inside another of the same
program black, though the framebuffer, and a plain GetImage of the root, show it painted.
"""
import struct
import sys
import zlib


def read_xwd(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 100:
        raise ValueError("too short for an XWD file")
    fields = struct.unpack(">25I", data[:100])
    header_size, version = fields[0], fields[1]
    if version != 7:
        raise ValueError("not an XWD version 7 file")
    width, height = fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    ncolors = fields[19]
    if bits_per_pixel != 32:
        raise ValueError("only 32 bits per pixel are read (a 24-bit screen)")
    offset = header_size + ncolors * 12
    return data, offset, width, height, bytes_per_line, byte_order


def main(argv):
    if len(argv) not in (6, 8):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        data, offset, width, height, stride, order = read_xwd(argv[1])
        x, y, w, h = (int(v) for v in argv[2:6])
    except (OSError, ValueError) as e:
        print(f"screen_pixels: {e}", file=sys.stderr)
        return 2
    x0, y0 = max(0, x), max(0, y)
    x1, y1 = min(width, x + w), min(height, y + h)
    if x1 <= x0 or y1 <= y0:
        print("screen_pixels: the rectangle is off the screen", file=sys.stderr)
        return 2
    fmt = "<I" if order == 0 else ">I"
    colours = set()
    rows = []
    for row in range(y0, y1):
        start = offset + row * stride + x0 * 4
        line = data[start : start + (x1 - x0) * 4]
        pixels = [struct.unpack_from(fmt, line, i * 4)[0] & 0xFFFFFF for i in range(x1 - x0)]
        if len(colours) < 2:
            colours.update(pixels)
        rows.append(pixels)
    if len(argv) == 8:
        raw = b"".join(
            b"\x00" + b"".join(bytes(((p >> 16) & 255, (p >> 8) & 255, p & 255)) for p in r)
            for r in rows)

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        with open(argv[7], "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" +
                    chunk(b"IHDR", struct.pack(">IIBBBBB", x1 - x0, y1 - y0, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
    return 0 if len(colours) > 1 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
