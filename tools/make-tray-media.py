#!/usr/bin/env python3
"""Writes the tray's icons (data/Icons/*.png, 16 and 32 pixels), the tray menu's seven entry icons
(data/Icons/ICO_*.png) and the six fax sounds (data/Sounds/*.wav).

Run from the checkout's top folder after changing a picture or a tone; commit the result.
The sounds are 8-bit mono PCM at 8000 Hz, short sine-tone jingles.
"""
import math
import pathlib
import struct
import wave
import zlib

TOP = pathlib.Path(__file__).resolve().parent.parent

# Each picture is a list of shapes on a 16 x 16 grid, drawn at 16 and 32 pixels with 4 x 4
# samples a pixel: ("rect", x0, y0, x1, y1, fill, outline), ("line", x0, y0, x1, y1, width,
# colour), ("dot", x, y, r, colour).
SHEET = [("rect", 4, 1.5, 14, 14.5, (253, 253, 253), (43, 74, 122)),
         ("line", 6, 5, 12, 5, 1, (122, 140, 168)), ("line", 6, 7.5, 12, 7.5, 1, (122, 140, 168))]
BODY = [("rect", 1.5, 9, 16.5 - 1, 15.5, (61, 111, 182), (31, 63, 112))]


def chevron(offset, up, colour):
    y = 3 + offset
    tip, base = (y, y + 3) if up else (y + 3, y)
    return [("line", 6, base, 9, tip, 1.8, colour), ("line", 9, tip, 12, base, 1.8, colour)]


def icons():
    out = {"default": SHEET + BODY}
    for frame in range(1, 7):
        out[f"sending{frame}"] = SHEET + BODY + chevron(6 - frame, True, (29, 138, 58))
        out[f"receiving{frame}"] = SHEET + BODY + chevron(frame - 1, False, (194, 106, 0))
    out["received1"] = SHEET + BODY + [("dot", 12.5, 4, 3.2, (221, 34, 34))]
    out["received2"] = SHEET + BODY
    return out


BLUE, DARK, WHITE = (61, 111, 182), (31, 63, 112), (253, 253, 253)
PAGE = [("rect", 3, 1.5, 12, 14.5, WHITE, DARK)]
TEXT = [("line", 5, 5, 10, 5, 1, (122, 140, 168)), ("line", 5, 7.5, 10, 7.5, 1, (122, 140, 168)),
        ("line", 5, 10, 9, 10, 1, (122, 140, 168))]


def menu_icons():
    """The tray menu's entry icons, named as the menu's resources."""
    return {
        # a new page with a green plus
        "ICO_FAX_NEW": PAGE + TEXT + [("line", 12, 8.5, 12, 15, 2.2, (29, 138, 58)),
                                      ("line", 8.75, 11.75, 15.25, 11.75, 2.2, (29, 138, 58))],
        # a person: head and shoulders
        "ICO_FAX_SENDER": [("dot", 8.5, 5, 3.2, (230, 176, 120)),
                           ("rect", 3, 9.5, 14, 15, BLUE, DARK)],
        # a page with a coloured heading band
        "ICO_FAX_COVER": PAGE + [("rect", 3.5, 2, 11.5, 5.5, (194, 106, 0), (194, 106, 0))]
        + [("line", 5, 8.5, 10, 8.5, 1, (122, 140, 168)), ("line", 5, 11, 10, 11, 1, (122, 140, 168))],
        # a window with its title bar and rows
        "ICO_FAX_CONSOLE": [("rect", 1, 2, 15, 14, WHITE, DARK), ("rect", 1, 2, 15, 4.5, BLUE, DARK),
                            ("line", 3.5, 7, 12.5, 7, 1, (122, 140, 168)),
                            ("line", 3.5, 9.5, 12.5, 9.5, 1, (122, 140, 168)),
                            ("line", 3.5, 12, 12.5, 12, 1, (122, 140, 168))],
        # a cog: spokes under a ring with a hole
        "ICO_CONFIG": [("line", 8, 1, 8, 15, 3, (110, 110, 120)), ("line", 1, 8, 15, 8, 3, (110, 110, 120)),
                       ("line", 3, 3, 13, 13, 3, (110, 110, 120)), ("line", 3, 13, 13, 3, 3, (110, 110, 120)),
                       ("dot", 8, 8, 4.8, (140, 140, 150)), ("dot", 8, 8, 2, WHITE)],
        # a question mark in a blue disc
        "ICO_FAX_HELP": [("dot", 8, 8, 7.4, BLUE), ("line", 5.5, 5.5, 7, 3.8, 1.6, WHITE),
                         ("line", 7, 3.8, 9.5, 3.8, 1.6, WHITE), ("line", 9.5, 3.8, 10.8, 5.5, 1.6, WHITE),
                         ("line", 10.8, 5.5, 8, 8.5, 1.6, WHITE), ("line", 8, 8.5, 8, 10, 1.6, WHITE),
                         ("dot", 8, 12.5, 1.1, WHITE)],
        # an "i" in a blue disc
        "ICO_FAX_ABOUT": [("dot", 8, 8, 7.4, BLUE), ("dot", 8, 4.3, 1.2, WHITE),
                          ("line", 8, 7, 8, 12.5, 2, WHITE)],
    }


def covers(shape, x, y):
    """The colour the shape gives the point, or None."""
    kind = shape[0]
    if kind == "rect":
        _, x0, y0, x1, y1, fill, outline = shape
        if not (x0 - 0.5 <= x <= x1 + 0.5 and y0 - 0.5 <= y <= y1 + 0.5):
            return None
        inner = x0 + 0.5 <= x <= x1 - 0.5 and y0 + 0.5 <= y <= y1 - 0.5
        return fill if inner else outline
    if kind == "line":
        _, x0, y0, x1, y1, width, colour = shape
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        px, py = x0 + t * dx - x, y0 + t * dy - y
        return colour if px * px + py * py <= (width / 2) ** 2 else None
    _, cx, cy, r, colour = shape
    return colour if (x - cx) ** 2 + (y - cy) ** 2 <= r * r else None


def render(shapes, size):
    rows = []
    scale = 16 / size
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(4):
                for sx in range(4):
                    x, y = (px + (sx + 0.5) / 4) * scale, (py + (sy + 0.5) / 4) * scale
                    colour = None
                    for shape in shapes:
                        colour = covers(shape, x, y) or colour
                    if colour:
                        acc = [acc[0] + colour[0], acc[1] + colour[1], acc[2] + colour[2], acc[3] + 1]
            n = acc[3]
            row += bytes([acc[0] // n, acc[1] // n, acc[2] // n, n * 255 // 16] if n else [0, 0, 0, 0])
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(tag, data):
        return (struct.pack(">I", len(data)) + tag + data
                + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


# (frequency Hz, milliseconds) steps; 0 Hz is a pause.
SOUNDS = {
    "Sending.wav": [(880, 120), (0, 60), (1320, 120)],
    "Sent.wav": [(660, 100), (880, 100), (1320, 180)],
    "SentFailed.wav": [(660, 160), (440, 160), (330, 260)],
    "Receiving.wav": [(1320, 120), (0, 60), (880, 120)],
    "Recived.wav": [(1047, 110), (1319, 110), (1568, 200)],
    "RecivedFailed.wav": [(392, 180), (0, 60), (392, 260)],
}
RATE = 8000


def tone(steps):
    samples = bytearray()
    for freq, ms in steps:
        n = RATE * ms // 1000
        for i in range(n):
            fade = min(1.0, i / 80, (n - i) / 80)
            value = 0.0 if freq == 0 else math.sin(2 * math.pi * freq * i / RATE) * 0.6 * fade
            samples.append(int(128 + 127 * value))
    return bytes(samples)


def main():
    icon_dir = TOP / "data" / "Icons"
    sound_dir = TOP / "data" / "Sounds"
    icon_dir.mkdir(parents=True, exist_ok=True)
    sound_dir.mkdir(parents=True, exist_ok=True)
    for name, shapes in {**icons(), **menu_icons()}.items():
        (icon_dir / f"{name}.png").write_bytes(render(shapes, 16))
        (icon_dir / f"{name}@2x.png").write_bytes(render(shapes, 32))
    for name, steps in SOUNDS.items():
        with wave.open(str(sound_dir / name), "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(1)
            out.setframerate(RATE)
            out.writeframes(tone(steps))


if __name__ == "__main__":
    main()
