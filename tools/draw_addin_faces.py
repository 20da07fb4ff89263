#!/usr/bin/env python3
"""Draws the office add-ins' faces (16 x 16 with a mask) and ribbon icons (32 x 32) and writes
them as PNG bytes into addins/office/OfficeFaces_data.cpp. Run it again after changing a
drawing; the output is committed, so a build needs no Python."""
import os
import struct
import sys
import zlib

# Colours.
INK = (40, 40, 48)
PAPER = (252, 252, 252)
GREY = (190, 190, 196)
BLUE = (30, 100, 200)
LIGHT_BLUE = (120, 170, 235)
SKIN = (240, 200, 160)
GREEN = (40, 150, 70)
ORANGE = (230, 140, 30)


class Canvas:
    """A square picture drawn in a 16-unit space; each unit is `scale` pixels."""

    def __init__(self, scale):
        self.scale = scale
        self.size = 16 * scale
        self.pixels = [[None] * self.size for _ in range(self.size)]

    def rect(self, x, y, w, h, colour, outline=INK):
        s = self.scale
        for py in range(y * s, (y + h) * s):
            for px in range(x * s, (x + w) * s):
                edge = (px < x * s + 1 or px >= (x + w) * s - 1 or py < y * s + 1
                        or py >= (y + h) * s - 1)
                self.put(px, py, outline if (edge and outline) else colour)

    def disc(self, cx, cy, r, colour, outline=INK):
        s = self.scale
        for py in range(self.size):
            for px in range(self.size):
                dx = (px + 0.5) / s - cx
                dy = (py + 0.5) / s - cy
                d = (dx * dx + dy * dy) ** 0.5
                if d <= r:
                    self.put(px, py, outline if (outline and d > r - 1.0 / s * 1.2) else colour)

    def line(self, x0, y0, x1, y1, colour):
        s = self.scale
        steps = max(abs(x1 - x0), abs(y1 - y0)) * s * 2 + 1
        for i in range(steps + 1):
            t = i / steps
            px = int((x0 + (x1 - x0) * t) * s)
            py = int((y0 + (y1 - y0) * t) * s)
            for oy in range(s):
                for ox in range(s):
                    self.put(px + ox, py + oy, colour)

    def put(self, x, y, colour):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.pixels[y][x] = colour


def page(c, x=3, y=1, w=10, h=14):
    c.rect(x, y, w, h, PAPER)


def draw_faxnew(c):
    c.rect(1, 7, 14, 8, GREY)
    page(c, 4, 1, 8, 8)
    c.line(5, 3, 10, 3, BLUE)
    c.line(5, 5, 10, 5, BLUE)
    c.rect(3, 10, 3, 3, BLUE)
    c.line(8, 11, 12, 11, INK)


def draw_sender(c):
    c.disc(8, 5, 3.5, SKIN)
    c.rect(3, 9, 10, 6, BLUE)


def draw_cover(c):
    page(c)
    c.rect(3, 1, 10, 4, BLUE)
    c.line(5, 8, 11, 8, INK)
    c.line(5, 10, 11, 10, INK)
    c.line(5, 12, 9, 12, INK)


def draw_console(c):
    c.rect(1, 2, 14, 12, PAPER)
    c.rect(1, 2, 14, 3, BLUE)
    for y in (7, 9, 11):
        c.line(3, y, 12, y, GREY if y != 9 else GREEN)


def draw_config(c):
    c.line(8, 1, 8, 14, INK)
    c.line(1, 8, 14, 8, INK)
    c.line(3, 3, 12, 12, INK)
    c.line(3, 12, 12, 3, INK)
    c.disc(8, 8, 5, GREY)
    c.disc(8, 8, 2, PAPER)


def draw_help(c):
    c.disc(8, 8, 7, BLUE, outline=None)
    # A question mark.
    c.line(6, 5, 9, 4, PAPER)
    c.line(9, 4, 10, 6, PAPER)
    c.line(10, 6, 8, 8, PAPER)
    c.line(8, 8, 8, 9, PAPER)
    c.line(8, 11, 8, 11, PAPER)


def draw_about(c):
    c.disc(8, 8, 7, GREEN, outline=None)
    c.line(8, 4, 8, 4, PAPER)
    c.line(8, 7, 8, 11, PAPER)
    c.line(7, 11, 9, 11, PAPER)


def draw_fwd(c):
    page(c, 1, 2, 9, 12)
    c.line(8, 8, 14, 8, ORANGE)
    c.line(12, 6, 14, 8, ORANGE)
    c.line(12, 10, 14, 8, ORANGE)


def draw_switchview(c):
    c.rect(1, 1, 10, 13, PAPER)
    for y in (4, 7, 10):
        c.line(3, y, 8, y, GREY)
    c.rect(8, 6, 7, 2, BLUE)
    c.rect(10, 8, 3, 3, BLUE)
    c.line(11, 11, 11, 14, INK)


FACES = {  # the command-bar faces, 16 x 16, each with a mask
    "BTN_FAXSENDER": draw_sender,
    "BTN_FAXCOVER": draw_cover,
    "BTN_FAXCONSOLE": draw_console,
    "BTN_CONFIG": draw_config,
    "BTN_FAXHELP": draw_help,
    "BTN_FAXABOUT": draw_about,
    "BTN_SWITCHVIEW": draw_switchview,
}
ICONS = {  # the ribbon's icons, 32 x 32
    "ICO_FAXNEW": draw_faxnew,
    "ICO_FAXSENDER": draw_sender,
    "ICO_FAXCOVER": draw_cover,
    "ICO_FAXCONSOLE": draw_console,
    "ICO_CONFIG": draw_config,
    "ICO_FAXHELP": draw_help,
    "ICO_FAXABOUT": draw_about,
}


def png(width, height, rows):
    """rows: lists of (r, g, b, a)."""
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0,
                                                                0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def face_and_mask(draw, scale):
    c = Canvas(scale)
    draw(c)
    # The face is opaque (a toolbar face has no alpha); the mask is white where the face is
    # transparent, black where it shows.
    face = [[(p + (255,)) if p else (192, 192, 192, 255) for p in row] for row in c.pixels]
    mask = [[(0, 0, 0, 255) if p else (255, 255, 255, 255) for p in row] for row in c.pixels]
    icon = [[(p + (255,)) if p else (0, 0, 0, 0) for p in row] for row in c.pixels]
    return png(c.size, c.size, face), png(c.size, c.size, mask), png(c.size, c.size, icon)


def as_cpp(name, data):
    lines = []
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    return ("const unsigned char k%s[] = {\n%s\n};\n" % (name, "\n".join(lines)))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "addins", "office", "OfficeFaces_data.cpp")
    parts = ["// Written by tools/draw_addin_faces.py: the add-ins' faces and icons as PNG bytes.\n"
             "// clang-format off\n"
             "#include \"addins/office/OfficeFaces.h\"\n\n"
             "namespace addins {\n\nnamespace {\n\n"]
    table = []
    for name, draw in FACES.items():
        face, mask, _ = face_and_mask(draw, 1)
        parts.append(as_cpp(name.replace("_", ""), face))
        parts.append(as_cpp(name.replace("_", "") + "MASK", mask))
        table.append((name, name.replace("_", "")))
        table.append((name + "_MASK", name.replace("_", "") + "MASK"))
    for name, draw in ICONS.items():
        _, _, icon = face_and_mask(draw, 2)
        parts.append(as_cpp(name.replace("_", ""), icon))
        table.append((name, name.replace("_", "")))
    parts.append("\n} // namespace\n\nconst OfficeFace kOfficeFaces[] = {\n")
    for name, symbol in table:
        parts.append("    { \"%s\", k%s, sizeof(k%s) },\n" % (name, symbol, symbol))
    parts.append("};\nconst int kOfficeFaceCount = int(sizeof(kOfficeFaces) / sizeof(kOfficeFaces[0]));\n\n"
                 "} // namespace addins\n")
    with open(out, "w") as f:
        f.write("".join(parts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
