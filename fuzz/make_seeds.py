#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/ from the test
fixtures and resources, and builds the protocol seeds (answer sequences as the simulators
give them). Run from the source tree; the files are kept in the tree."""
import os, shutil, struct, sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
corpus = os.path.join(root, "fuzz", "corpus")

def put(target, name, data):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)

def copy(target, *paths, limit=64 * 1024):
    for p in paths:
        with open(os.path.join(root, p), "rb") as f:
            put(target, os.path.basename(p), f.read()[:limit])

def replies(*items):
    out = b""
    for r in items:
        if isinstance(r, str):
            r = r.encode("latin-1")
        while len(r) > 255:
            out += bytes([255]) + r[:255]
            r = r[255:]
        out += bytes([len(r)]) + r
    return out

# Intel HEX: a small program with EEPROM data, as avr-objcopy writes it from the ELF file that
# tools/fuzz.sh builds from fuzz/seeds/s.c (the ELF seeds are made there, not kept here).
hexes = [":00000001FF\n",
         ":020000040001F9\n:0400000001020304F2\n:00000001FF\n",
         ":020000021000EC\n:03000000AABBCC CC\n:00000001FF\n"]
for i, h in enumerate(hexes):
    put("hex", "small%d.hex" % i, h)
for p in sys.argv[1:]:
    put("hex", os.path.basename(p), open(p, "rb").read())

copy("xml", "tests/fixtures/xml/missing-end.xml", "tests/fixtures/xml/replaces.xml",
     "tests/fixtures/xml/rules.xml", "tests/fixtures/avr/mini.cxf", "resources/boards.xml")
# Packed XML: the LZSS stream after the identifier, literals only (flag byte 0xFF per 8).
def packed(text):
    out = b""
    for i in range(0, len(text), 8):
        chunk = text[i:i + 8]
        out += bytes([(1 << len(chunk)) - 1]) + chunk
    return out
for name in ["tests/fixtures/xml/rules.xml", "tests/fixtures/avr/mini.cxf"]:
    put("xml_packed", os.path.basename(name), packed(open(os.path.join(root, name), "rb").read()[:4096]))
put("xml_packed", "match", bytes([0xFD, ord("<"), 0x00, 0xF0, ord("a"), ord(">"), 0, 0]))

copy("ini", "tests/fixtures/system/ini_edit_input.ini", "resources/processor.ini",
     "resources/resource.ini")
def masked(plain, number=12345):
    h = (number * 2654435761) & 0xFFFFFFFF
    key = ((h >> 24) ^ 0xA5) & 0xFF
    # The target puts "[qoxContentMask+" first; then the number and "]" (6 characters),
    # and the masked text.
    return ("%05d]" % number).encode() + bytes(b ^ key for b in plain)
for name in ["tests/fixtures/system/ini_edit_input.ini", "resources/resource.ini"]:
    put("ini_masked", os.path.basename(name), masked(open(os.path.join(root, name), "rb").read()))

copy("language", "resources/zentrim_en.lng", "resources/zentrim_de.lng")
put("cmdline", "batch", "-b\n-p=TobrixMk3\n-c\n/dev/ttyUSB0\n--flash=a.hex\n-fl:0xE1\n-o\nout.txt")
put("cmdline", "quoted", "--board=\"stk500v2\"\n-m\nATmega8\n-e=\"\"\n--fuses\n-k\n/abs/path")
for f in sorted(os.listdir(os.path.join(root, "tests/fixtures/avrdude-7.1"))):
    if f.endswith(".out"):
        copy("avrdude_filter", "tests/fixtures/avrdude-7.1/" + f)
copy("font_metrics", "resources/helvetica.php", "resources/helveticab.php")
copy("png", "resources/tab_auf.png", "resources/tab_zu.png", "resources/sonst.png")

def bmp(width, height, bits, palette=b""):
    stride = ((width * bits + 31) // 32) * 4
    pixels = bytes((i * 37) & 0xFF for i in range(stride * height))
    offset = 14 + 40 + len(palette)
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 2835, 2835,
                       len(palette) // 4, 0)
    return head + info + palette + pixels
put("bmp", "rgb24.bmp", bmp(5, 3, 24))
put("bmp", "pal8.bmp", bmp(4, 4, 8, bytes(range(64)) * 16))
put("bmp", "pal4.bmp", bmp(7, 2, 4, bytes(range(64))))
put("bmp", "mono.bmp", bmp(9, 2, 1, b"\0\0\0\0\xff\xff\xff\0"))

# The resource pack as the program's section holds it: the header at its start.
def pack(entries):
    def scramble(data):
        state = (0x51C0A7E3 ^ len(data)) & 0xFFFFFFFF
        out = bytearray(data)
        for i in range(len(out)):
            state = (state * 1103515245 + 12345) & 0xFFFFFFFF
            out[i] ^= (state >> 16) & 0xFF
        return bytes(out)
    body = b"qoxres" + struct.pack("<III", 12, 1, 0)
    for name, data in entries:
        body += b"\0" + struct.pack("<I", len(name)) + name + struct.pack("<I", len(data)) + scramble(data)
    return body + b"qoxend" + struct.pack("<I", 0)
put("resource_pack", "two", pack([(b"resource.ini", b"[StandardResourcePath]\r\n"), (b"a.txt", b"x" * 40)]))
put("resource_pack", "empty", pack([]))
put("resource_pack", "trailing", pack([(b"b.css", b"body{}")]) + b"garbage")

# STK500v2 answers: frames around answer bodies.
def frame(seq, body):
    f = bytes([0x1B, seq, len(body) >> 8, len(body) & 0xFF, 0x0E]) + body
    s = 0
    for b in f:
        s ^= b
    return f + bytes([s])
put("stk500", "session", replies(frame(0, b"\x01\x00\x08STK500_2"), frame(1, b"\x03\x00\x02"),
                                 frame(2, b"\x10\x00"), frame(3, b"\x1b\x00\x1e\x00"),
                                 frame(4, b"\x18\x00\xd9\x00"), frame(5, b"\x1a\x00\xff\x00"),
                                 frame(6, b"\x14\x00" + bytes(range(64)) + b"\x00"),
                                 frame(7, b"\x16\x00" + bytes(16) + b"\x00"),
                                 frame(8, b"\x1d\x00\x01\x02\x03\x04\x00"), frame(9, b"\x13\x00"),
                                 frame(10, b"\x11\x00")))
text = bytes([0x1B, 0, 0, 5, 0x3E]) + b"hello"
s = 0
for b in text:
    s ^= b
put("stk500", "textframe", replies(text + bytes([s]) + frame(0, b"\x01\x00\x08STK500_2")))

put("mk3", "session", replies("ok,Tobrix MK3, V3.12\n", "ok\n", "ISP-Speed: 3\nok\n", "ok,3\n",
                              "Parallel-Speed: 2\nok\n", "ok,1E 93 07\n", "ok,E1 D9 FF FF\n",
                              "ok,12345\n", bytes(32) + b"ok\n", bytes(range(64)) + b"ok\n"))
put("mk3", "errors", replies("error 5\n", "\xbbrefused\n", "echo\nok\n"))

put("avr911", "session", replies("AVR ISP", "38", "\x07\x93\x1e", "Y", "Y\x00\x40",
                                 bytes(range(64)), bytes(16), "\x12\x34", "\xe1", "\xff",
                                 "\xa5\xa6", "\x00", "\r"))
put("bootloader_block", "session", replies("Wendak bootloader V1\r", "xxkaBootxx",
                                           " A0000S0200", "E1", " A0200S0058", "E1", "5A", "X"))
put("bootloader_line", "session", replies("kaBurn\rQueltStamp\rHW 1.2\rV1.10\rATmega644\r16000000\r256\r63488\r0\r\n",
                                          "B\r\n", "b\r\n", "b\r\n", "M\r\n", "m\r\n", "1234\r\n", "X\r\n"))
put("bootloader_line", "v2", replies("kaBurn\rWendak\rHW 2\rV2.00\rATmega8\r8000000\r64\r7680\r19200\r\n",
                                     "F\r\n", "f\r\n", "f\r\n", "f\r\n", "f\r\n", "f\r\n", "M\r\n", "m\r\n", "00FF\r\n", "X\r\n"))
