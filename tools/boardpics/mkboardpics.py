#!/usr/bin/env python3
"""Draws the small board pictures of resources/boards.xml: one PNG per board (<boardId>.png)
and the fallback picture nopic.jpg, all 160 x 100 pixels, with nothing but the standard
library (PNG through zlib, a plain baseline JPEG encoder for the fallback).

Run by hand:  python3 tools/boardpics/mkboardpics.py [-o resources]
"""
import argparse
import math
import os
import struct
import sys
import zlib

W, H = 160, 100

# 5 x 7 letters for the labels.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "J": ["00111", "00010", "00010", "00010", "00010", "10010", "01100"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "?": ["01110", "10001", "00001", "00010", "00100", "00000", "00100"],
    " ": ["00000"] * 7,
}


class Canvas:
    def __init__(self, background):
        self.px = [[background] * W for _ in range(H)]

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(H, y1)):
            row = self.px[y]
            for x in range(max(0, x0), min(W, x1)):
                row[x] = colour

    def rounded(self, x0, y0, x1, y1, r, colour):
        for y in range(max(0, y0), min(H, y1)):
            for x in range(max(0, x0), min(W, x1)):
                dx = max(x0 + r - x, 0, x - (x1 - 1 - r))
                dy = max(y0 + r - y, 0, y - (y1 - 1 - r))
                if dx * dx + dy * dy <= r * r:
                    self.px[y][x] = colour

    def circle(self, cx, cy, r, colour):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                if 0 <= x < W and 0 <= y < H and (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.px[y][x] = colour

    def line(self, x0, y0, x1, y1, width, colour):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = x0 + (x1 - x0) * i / steps
            y = y0 + (y1 - y0) * i / steps
            self.rect(int(x - width / 2), int(y - width / 2), int(x + width / 2) + 1, int(y + width / 2) + 1, colour)

    def text(self, x, y, label, colour, scale=2):
        for ch in label:
            glyph = FONT[ch]
            for gy, bits in enumerate(glyph):
                for gx, bit in enumerate(bits):
                    if bit == "1":
                        self.rect(x + gx * scale, y + gy * scale, x + (gx + 1) * scale, y + (gy + 1) * scale, colour)
            x += 6 * scale

    def centred_text(self, y, label, colour, scale=2):
        width = len(label) * 6 * scale - scale
        self.text((W - width) // 2, y, label, colour, scale)


def chip(c, x, y, w, h, pins):
    for i in range(pins):
        px = x + 3 + i * (w - 6) // max(pins - 1, 1)
        c.rect(px - 1, y - 3, px + 2, y, (200, 200, 200))
        c.rect(px - 1, y + h, px + 2, y + h + 3, (200, 200, 200))
    c.rect(x, y, x + w, y + h, (30, 30, 30))
    c.circle(x + 4, y + 4, 1, (90, 90, 90))


def usb_plug(c, x, y):
    c.rect(x, y, x + 16, y + 14, (170, 170, 175))
    c.rect(x + 3, y + 4, x + 13, y + 10, (90, 90, 95))


def pcb(label, colour=(20, 110, 60), connector="usb", leds=2):
    c = Canvas((255, 255, 255))
    c.rounded(8, 10, 152, 90, 6, colour)
    for hx, hy in ((14, 16), (146, 16), (14, 84), (146, 84)):
        c.circle(hx, hy, 3, (230, 230, 230))
    chip(c, 60, 26, 44, 16, 8)
    if connector == "usb":
        usb_plug(c, 0, 30)
    elif connector == "lpt":
        c.rect(0, 22, 14, 52, (40, 60, 150))
        for i in range(6):
            c.circle(6, 26 + i * 5, 1, (210, 210, 210))
    elif connector == "isp":
        c.rect(128, 24, 146, 40, (20, 20, 20))
        for i in range(3):
            c.circle(132 + i * 6, 28, 1, (220, 200, 80))
            c.circle(132 + i * 6, 36, 1, (220, 200, 80))
    for i in range(leds):
        c.circle(124 + i * 10, 52, 3, [(230, 40, 40), (40, 210, 60), (240, 200, 40)][i % 3])
    c.centred_text(62, label, (245, 245, 245))
    return c


def programmer_box(label, colour, cable=True):
    c = Canvas((255, 255, 255))
    c.rounded(22, 18, 138, 82, 10, colour)
    c.rect(30, 26, 130, 42, tuple(min(255, v + 40) for v in colour))
    c.circle(120, 34, 3, (40, 210, 60))
    if cable:
        usb_plug(c, 0, 40)
        c.rect(16, 45, 22, 49, (60, 60, 60))
        c.line(138, 64, 156, 90, 3, (60, 60, 60))
    c.centred_text(54, label, (250, 250, 250))
    return c


def nopic():
    c = Canvas((236, 236, 236))
    c.rect(0, 0, W, 2, (150, 150, 150))
    c.rect(0, H - 2, W, H, (150, 150, 150))
    c.rect(0, 0, 2, H, (150, 150, 150))
    c.rect(W - 2, 0, W, H, (150, 150, 150))
    c.line(50, 20, 110, 80, 3, (180, 180, 180))
    c.line(110, 20, 50, 80, 3, (180, 180, 180))
    return c


BOARDS = {
    "Tobrix": lambda: pcb("MK2"),
    "Tobrix2": lambda: pcb("MK2"),
    "TobrixMk3": lambda: pcb("MK3", colour=(30, 80, 140)),
    "TobrixLight": lambda: pcb("LIGHT", colour=(200, 120, 20), leds=1),
    "Wendak": lambda: pcb("WENDAK", colour=(120, 30, 30), connector="usb", leds=3),
    "QueltBoard1": lambda: pcb("QB1", colour=(20, 100, 40), connector="lpt", leds=3),
    "avrispmkII": lambda: programmer_box("ISP MK2", (40, 40, 45)),
    "stk500v2": lambda: pcb("STK500", colour=(20, 90, 50), connector="isp", leds=3),
    "dragon_isp": lambda: pcb("DRAGON", colour=(25, 25, 25), connector="isp", leds=2),
    "jtag2isp": lambda: programmer_box("JTAG2", (30, 60, 130)),
    "serialupdi": lambda: pcb("UPDI", colour=(30, 90, 160), connector="usb", leds=1),
    "sonst": lambda: programmer_box("?", (110, 110, 115)),
}

# ---------------------------------------------------------------- PNG


def png(canvas):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in canvas.px)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

# ---------------------------------------------------------------- baseline JPEG (grey)


QUANT = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
         14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
         18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
         49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
          12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
          35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
          58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63]
DC_BITS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
DC_VALS = list(range(12))
AC_BITS = [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D]
AC_VALS = [
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
    0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5,
    0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8,
    0xF9, 0xFA]


def huffman_codes(bits, vals):
    codes = {}
    code = 0
    k = 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[vals[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, code, length):
        for i in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((code >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)   # byte stuffing
                self.acc = 0
                self.n = 0

    def flush(self):
        while self.n:
            self.put(1, 1)


def magnitude(v):
    size = abs(v).bit_length()
    bits = v if v >= 0 else v + (1 << size) - 1
    return size, bits


def jpeg(canvas):
    grey = [[int(round(0.299 * r + 0.587 * g + 0.114 * b)) for r, g, b in row] for row in canvas.px]
    dc_codes = huffman_codes(DC_BITS, DC_VALS)
    ac_codes = huffman_codes(AC_BITS, AC_VALS)
    cos = [[math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)] for u in range(8)]
    writer = BitWriter()
    previous_dc = 0
    for by in range(0, (H + 7) // 8 * 8, 8):
        for bx in range(0, (W + 7) // 8 * 8, 8):
            block = [[grey[min(by + y, H - 1)][min(bx + x, W - 1)] - 128 for x in range(8)] for y in range(8)]
            coefficients = [0] * 64
            for v in range(8):
                for u in range(8):
                    s = 0.0
                    for y in range(8):
                        for x in range(8):
                            s += block[y][x] * cos[u][x] * cos[v][y]
                    cu = 1 / math.sqrt(2) if u == 0 else 1
                    cv = 1 / math.sqrt(2) if v == 0 else 1
                    coefficients[v * 8 + u] = int(round(0.25 * cu * cv * s / QUANT[v * 8 + u]))
            zz = [coefficients[i] for i in ZIGZAG]
            diff = zz[0] - previous_dc
            previous_dc = zz[0]
            size, bits = magnitude(diff)
            writer.put(*dc_codes[size])
            if size:
                writer.put(bits, size)
            run = 0
            for value in zz[1:]:
                if value == 0:
                    run += 1
                    continue
                while run > 15:
                    writer.put(*ac_codes[0xF0])
                    run -= 16
                size, bits = magnitude(value)
                writer.put(*ac_codes[(run << 4) | size])
                writer.put(bits, size)
                run = 0
            if run:
                writer.put(*ac_codes[0x00])
    writer.flush()

    def segment(marker, data):
        return struct.pack(">HH", marker, len(data) + 2) + data
    out = b"\xFF\xD8"
    out += segment(0xFFE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    out += segment(0xFFDB, b"\x00" + bytes(QUANT[i] for i in ZIGZAG))
    out += segment(0xFFC0, struct.pack(">BHHB", 8, H, W, 1) + b"\x01\x11\x00")
    out += segment(0xFFC4, b"\x00" + bytes(DC_BITS) + bytes(DC_VALS))
    out += segment(0xFFC4, b"\x10" + bytes(AC_BITS) + bytes(AC_VALS))
    out += segment(0xFFDA, b"\x01\x01\x00\x00\x3F\x00")
    out += bytes(writer.out) + b"\xFF\xD9"
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-o", "--output", default=os.path.join(os.path.dirname(__file__), "..", "..", "resources"))
    args = ap.parse_args()
    for board, draw in BOARDS.items():
        with open(os.path.join(args.output, board + ".png"), "wb") as f:
            f.write(png(draw()))
    with open(os.path.join(args.output, "nopic.jpg"), "wb") as f:
        f.write(jpeg(nopic()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
