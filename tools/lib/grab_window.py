#!/usr/bin/env python3
"""Cuts one window out of an X server's screen and writes it as a PNG.

    grab_window.py SCREEN_FILE X Y WIDTH HEIGHT OUTPUT.png

SCREEN_FILE is the screen image that `Xvfb -fbdir FOLDER` keeps as FOLDER/Xvfb_screen0 (an XWD
file the server writes into as it draws), so no screenshot program is needed. X, Y, WIDTH and
HEIGHT are the window's place on the screen (`xwininfo -id`). A picture of at most 256 colours is
written with a palette, which keeps a dialog a few tens of kilobytes; any other as RGB.
"""
import struct
import sys
import zlib

HEADER_FIELDS = 25  # the CARD32 fields of an XWD file header


def read_screen(path):
    """The screen's width, height and a function giving a row's pixels as (r, g, b) bytes."""
    with open(path, "rb") as f:
        data = f.read()
    # The server writes the header most significant byte first.
    header = struct.unpack(">%dI" % HEADER_FIELDS, data[: HEADER_FIELDS * 4])
    (header_size, _version, _format, depth, width, height, _xoffset, byte_order, _unit, _bit_order,
     _pad, bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask, blue_mask, _bits_per_rgb,
     _entries, ncolors) = header[:20]
    if bits_per_pixel != 32 or depth not in (24, 32):
        sys.exit(f"grab_window: a screen of {bits_per_pixel} bits a pixel (depth {depth}) is not "
                 "read here; start Xvfb with -screen 0 WxHx24")
    start = header_size + ncolors * 12  # an XWDColor is 12 bytes
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = (shift(red_mask), shift(green_mask), shift(blue_mask))

    def row(y, x0, w):
        at = start + y * bytes_per_line + x0 * 4
        words = struct.unpack(order + "%dI" % w, data[at : at + w * 4])
        out = bytearray()
        for p in words:
            out += bytes(((p >> shifts[0]) & 255, (p >> shifts[1]) & 255, (p >> shifts[2]) & 255))
        return bytes(out)

    return width, height, row


def chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body
            + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))


def write_png(path, width, height, rows):
    colours = {}
    for r in rows:
        for i in range(0, len(r), 3):
            colours.setdefault(r[i : i + 3], len(colours))
            if len(colours) > 256:
                break
        if len(colours) > 256:
            break
    if len(colours) <= 256:
        palette = b"".join(colours)
        raw = b"".join(b"\0" + bytes(colours[r[i : i + 3]] for i in range(0, len(r), 3))
                       for r in rows)
        ihdr = struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)
        body = chunk(b"IHDR", ihdr) + chunk(b"PLTE", palette)
    else:
        raw = b"".join(b"\0" + r for r in rows)
        ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
        body = chunk(b"IHDR", ihdr)
    png = (b"\x89PNG\r\n\x1a\n" + body + chunk(b"IDAT", zlib.compress(raw, 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    screen, x, y, w, h, output = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
    width, height, row = read_screen(screen)
    # A window partly off the screen is cut to what the screen shows.
    x0, y0 = max(x, 0), max(y, 0)
    x1, y1 = min(x + w, width), min(y + h, height)
    if x1 <= x0 or y1 <= y0:
        sys.exit(f"grab_window: the window at {x},{y} ({w}x{h}) is not on the screen")
    write_png(output, x1 - x0, y1 - y0, [row(yy, x0, x1 - x0) for yy in range(y0, y1)])


if __name__ == "__main__":
    main()
