#!/usr/bin/env python3
"""Draws the pictures of the bootloader burn window, 350 x 210 pixels each, as 24-bit BMP
files with nothing but the standard library:

  reset_ausloesen.bmp  a board with its reset button pressed: "press reset"
  wendak_transp.bmp    the Wendak board
  stamp_transp.bmp     the stamp-sized board

Run by hand:  python3 tools/burnpics/mkburnpics.py [-o resources]
"""
import argparse
import os
import struct

W, H = 350, 210
WHITE = (255, 255, 255)
BOARD = (30, 110, 60)
BOARD_EDGE = (15, 70, 35)
CHIP = (35, 35, 40)
PIN = (200, 200, 190)
GOLD = (210, 170, 60)
RED = (200, 30, 30)
BLUE = (30, 60, 170)
GREY = (120, 120, 120)

FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "!": ["00100", "00100", "00100", "00100", "00100", "00000", "00100"],
    " ": ["00000"] * 7,
}


class Canvas:
    def __init__(self):
        self.px = [[WHITE] * W for _ in range(H)]

    def rect(self, x, y, w, h, colour):
        for yy in range(max(0, y), min(H, y + h)):
            row = self.px[yy]
            for xx in range(max(0, x), min(W, x + w)):
                row[xx] = colour

    def frame(self, x, y, w, h, colour, t=2):
        self.rect(x, y, w, t, colour)
        self.rect(x, y + h - t, w, t, colour)
        self.rect(x, y, t, h, colour)
        self.rect(x + w - t, y, t, h, colour)

    def disc(self, cx, cy, r, colour):
        for yy in range(cy - r, cy + r + 1):
            for xx in range(cx - r, cx + r + 1):
                if (xx - cx) ** 2 + (yy - cy) ** 2 <= r * r and 0 <= xx < W and 0 <= yy < H:
                    self.px[yy][xx] = colour

    def text(self, x, y, s, colour, scale=3):
        for ch in s:
            glyph = FONT[ch]
            for gy, line in enumerate(glyph):
                for gx, bit in enumerate(line):
                    if bit == "1":
                        self.rect(x + gx * scale, y + gy * scale, scale, scale, colour)
            x += 6 * scale

    def text_width(self, s, scale=3):
        return len(s) * 6 * scale - scale

    def bmp(self):
        stride = (W * 3 + 3) & ~3
        body = bytearray()
        for y in range(H - 1, -1, -1):   # bottom-up rows
            row = bytearray()
            for r, g, b in self.px[y]:
                row += bytes((b, g, r))
            row += b"\0" * (stride - W * 3)
            body += row
        header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(body), 2835, 2835, 0, 0)
        return header + info + bytes(body)


def chip(c, x, y, w, h, pins):
    c.rect(x, y, w, h, CHIP)
    step = w // (pins + 1)
    for i in range(1, pins + 1):
        c.rect(x + i * step - 2, y - 5, 4, 5, PIN)
        c.rect(x + i * step - 2, y + h, 4, 5, PIN)


def board(c, x, y, w, h, label):
    c.rect(x, y, w, h, BOARD)
    c.frame(x, y, w, h, BOARD_EDGE, 3)
    for hx, hy in ((x + 10, y + 10), (x + w - 10, y + 10), (x + 10, y + h - 10), (x + w - 10, y + h - 10)):
        c.disc(hx, hy, 5, GOLD)
        c.disc(hx, hy, 2, WHITE)
    chip(c, x + w // 2 - 50, y + 30, 100, 34, 10)
    c.rect(x + w - 40, y + h // 2 - 14, 30, 28, GREY)   # serial connector
    c.text(x + (w - c.text_width(label, 2)) // 2, y + h - 30, label, WHITE, 2)


def reset_picture():
    c = Canvas()
    board(c, 20, 40, 230, 140, "WENDAK")
    # The reset button, pressed, with an arrow from the label to it.
    c.disc(60, 110, 14, GREY)
    c.disc(60, 110, 9, RED)
    c.text(265, 30, "RESET", RED, 3)
    c.text(280, 60, "!", RED, 3)
    for i in range(0, 180):
        x = 265 - i
        y = 60 + i * 45 // 180
        c.rect(x, y, 3, 3, RED)
    for i in range(10):
        c.rect(85 + i, 105 - i, 3, 3, RED)
        c.rect(85 + i, 105 + i, 3, 3, RED)
    c.text(20, 12, "PRESS RESET", BLUE, 2)
    return c


def wendak_picture():
    c = Canvas()
    board(c, 35, 25, 280, 160, "WENDAK")
    c.disc(80, 100, 10, GREY)
    return c


def stamp_picture():
    c = Canvas()
    x, y, w, h = 115, 40, 120, 130
    c.rect(x, y, w, h, BOARD)
    c.frame(x, y, w, h, BOARD_EDGE, 3)
    for i in range(12):   # pin rows on both long edges
        c.rect(x - 8, y + 8 + i * 10, 8, 4, PIN)
        c.rect(x + w, y + 8 + i * 10, 8, 4, PIN)
    c.rect(x + 30, y + 25, 60, 60, CHIP)
    c.text(x + (w - c.text_width("STAMP", 2)) // 2, y + h - 26, "STAMP", WHITE, 2)
    return c


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-o", default=os.path.join(os.path.dirname(__file__), "..", "..", "resources"))
    out = parser.parse_args().o
    for name, picture in (("reset_ausloesen.bmp", reset_picture()), ("wendak_transp.bmp", wendak_picture()),
                          ("stamp_transp.bmp", stamp_picture())):
        with open(os.path.join(out, name), "wb") as f:
            f.write(picture.bmp())


if __name__ == "__main__":
    main()
