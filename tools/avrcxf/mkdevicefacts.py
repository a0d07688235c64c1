#!/usr/bin/env python3
"""Extracts the fuse and lock facts of the classic AVRs from Microchip's public device files
(.atdf) into our compact table devicefacts.txt, which mkavrcxf.py turns into the settings of
resources/avr.cxf. Only facts are taken: masks, values, initial values and, per value, what it
selects as data (source kind, frequency, start-up counts and delay, volts, boot words, lock
mode). No caption text is copied; mkavrcxf.py writes every text in our own words.

Run by hand, with the device files in a folder (for instance a checkout of a device pack):
    python3 tools/avrcxf/mkdevicefacts.py --atdf DIR [-o tools/avrcxf/devicefacts.txt]
Controllers are those of resources/avr.cxf (or --mcu NAME ...); bit names come from
avr-libc's io headers where they name a bit of the same field.
With --modern the UPDI, TPI and PDI controllers go into modernfacts.txt, from the newest
files at hand (SOURCES.md beside this script names the run that made the table): the tinyAVR
and megaAVR 0 and TPI parts from device files (the first --atdf folder that has a part's file
gives it, so the newer folders come first), over which avr-libc's newer headers (--libc, the
include/avr folder of github.com/avrdudes/avr-libc, made by the maker from its packs) put their
factory values and the fields the older file lacks; the AVR Dx and Ex parts from those headers
alone; the XMEGA parts from the headers of Debian's avr-libc (read through avr-gcc) with the
factory values of the newer headers. Each folder is LABEL=DIR, LABEL naming where the files
come from; every part's lines name its files with their git blob ids, what the newer file
changed and which data-sheet corrections (SHEET_CORRECTIONS) were made:
    python3 tools/avrcxf/mkdevicefacts.py --modern --atdf LABEL=DIR [--atdf LABEL=DIR ...] \
        --libc LABEL=DIR

Table format, one item a line, fields separated by blanks:
    part NAME
    byte SECTION INITIAL          SECTION is LOW, HIGH, EXTENDED, FUSE or LOCK
    field NAME MASK BITNAME...    bit names lowest bit first
    value VALUE KIND FACT...      VALUE in byte position (already shifted into the mask)
Kinds: clock SOURCE FREQ COUNTS DELAY [FLAG...]; bod VOLTS|off; boot WORDS; lock MODE;
blb MODE; bodmode MODE; ulp FREQ; startup COUNTS DELAY (a start-up time without a clock
choice, in sheetfacts.txt). FREQ is "-" (none), "8MHz", "0.4-0.9MHz", "8-MHz" (and up),
"-0.9MHz" (up to) or "128kHz"; COUNTS "6CK/14CK" (power-down/reset) or "1KCK"; DELAY "4.1ms",
"-", or "3.6ms/4.2ms" on the older controllers whose delay follows BODLEVEL (unprogrammed,
then programmed).
"""
import argparse
import glob
import hashlib
import os
import re
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mkavrcxf  # noqa: E402  (reads avr-libc's headers for the bit names)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

SOURCES = {
    "EXTCLK": "ext", "EXTCRES": "cres", "EXTFSXTAL": "fsxtal", "EXTHIFXTALRES": "xtalres",
    "EXTMEDFXTALRES": "xtalres", "EXTLOFXTALRES": "xtalres", "EXTLOFXTAL": "lfxtal",
    "EXTRCOSC": "extrc", "EXTXOSC": "xtal", "FSOSC": "fsosc", "INTRCOSC": "rc",
    "INTULPOSC": "ulp", "PLLCLK": "pll", "TOSC": "trx", "TRXOSC": "trx", "WDOSC": "wd",
    "EXTXTALCRES": "xtalcres", "VQUICKPWR": "rc", "QUICKPWR": "rc", "SLOWPWR": "rc",
}
# The crystal ranges of the controllers that name them low, medium and high (data sheets).
XTALRES_RANGE = {"EXTLOFXTALRES": "0.4-0.9MHz", "EXTMEDFXTALRES": "0.9-3MHz", "EXTHIFXTALRES": "3-8MHz"}
POWER_RISE = {"VQUICKPWR": "vquick", "QUICKPWR": "quick", "SLOWPWR": "slow"}
FLAGS = {"INTCAP": "intcap", "XOSC": "crystal", "CRES": "resonator", "BODEN": "bod",
         "FASTPWR": "fastrise", "SLOWPWR": "slowrise"}
LOCK_MODES = {"NO_LOCK": "none", "PROG_DISABLED": "prog", "PROG_VER_DISABLED": "progver"}
BLB_MODES = {"NO_LOCK": "none", "SPM_DISABLE": "spm", "LPM_DISABLE": "lpm", "LPM_SPM_DISABLE": "both"}
BOD_MODES = {"BOD_SAMPLED": "sampled", "BOD_ENABLED": "enabled", "BOD_DISABLED": "disabled"}


def number(token):
    """'0MHZ4' -> '0.4', '16MHZ' -> '16', '4MS1' -> '4.1'."""
    m = re.fullmatch(r"(\d+)(?:MHZ|KHZ|MS)(\d*)", token)
    return m.group(1) + ("." + m.group(2) if m.group(2) else "")


def clock_facts(value_name):
    """The facts of one clock value from its symbolic name: (source, freq, counts, delay, flags)."""
    tokens = value_name.split("_")
    head = tokens.pop(0)
    source = SOURCES[head]
    flags = []
    freqs = []
    unit = "MHz"
    counts = []
    delay = "-"
    if head in POWER_RISE:
        # The ATtiny15 always runs from its 1.6 MHz RC oscillator; CKSEL only sets the start-up.
        return source, "1.6MHz", "-", "-", ["rise-" + POWER_RISE[head]]
    while tokens:
        t = tokens.pop(0)
        if t == "PLLIN":
            flags.append("pllin-" + SOURCES[tokens.pop(0)])
        elif t == "XX" or re.fullmatch(r"\d+MHZ\d*", t):
            freqs.append(None if t == "XX" else number(t))
        elif re.fullmatch(r"\d+KHZ", t):
            freqs.append(number(t))
            unit = "kHz"
        elif re.fullmatch(r"\d+K?CK", t):
            counts.append(t)
        elif re.fullmatch(r"\d+MS\d*", t):
            delay = number(t) + "ms"
        elif t in FLAGS:
            flags.append(FLAGS[t])
        elif t == "DEFAULT":
            pass
        else:
            raise ValueError("unknown clock token %s in %s" % (t, value_name))
    if head in XTALRES_RANGE:
        freq = XTALRES_RANGE[head]
    elif not freqs:
        freq = "-"
    elif len(freqs) == 1:
        freq = freqs[0] + unit
    else:
        freq = "%s-%s%s" % (freqs[0] or "", freqs[1] or "", unit)
    if freq == "6.4MHz":
        flags.append("tiny15mode")
    return source, freq, "/".join(counts) or "-", delay, flags


BIT_WITHOUT_VALUES = ("CFD",)
# Controllers whose avr-libc header names no fuse bit: the bit names of the sibling whose
# fuse bytes they share.
HEADER_SIBLING = {"ATmega328PB": "ATmega328P", "ATmega324PB": "ATmega324PA", "ATmega165A": "ATmega165P"}


def value_facts(field, value_name):
    """The kind and facts of one named value of a field."""
    if field in ("SUT_CKSEL", "CKSEL_SUT", "PLLCK_SUT_CKSEL", "CKSEL"):
        source, freq, counts, delay, flags = clock_facts(value_name)
        return ["clock", source, freq, counts, delay] + flags
    if field == "BODLEVEL":
        if value_name == "DISABLED":
            return ["bod", "off"]
        return ["bod", value_name.replace("V", ".")]
    if field == "BOOTSZ":
        return ["boot", value_name.split("W_")[0]]
    if field == "LB":
        return ["lock", LOCK_MODES[value_name]]
    if field in ("BLB0", "BLB1"):
        return ["blb", BLB_MODES[value_name]]
    if field in ("BODACT", "BODPD"):
        return ["bodmode", BOD_MODES[value_name]]
    if field == "ULPOSCSEL":
        return ["ulp", number(value_name.split("_")[1]) + "kHz"]
    raise ValueError("no facts for field %s" % field)


def bit_names(field, mask, header_bits, lock):
    """Names of the field's bits, lowest first: avr-libc's name where it names a bit of the same
    field, else the field's name (one bit) or the field's name with the bit's index."""
    parts = set(field.split("_")) | {field}
    positions = [b for b in range(8) if mask >> b & 1]
    names = []
    for k, bit in enumerate(positions):
        known = header_bits.get(bit)
        if known and mkavrcxf.field_of(known)[0] in parts and not lock:
            names.append(known)
        elif len(positions) == 1:
            names.append(field)
        else:
            names.append("%s%d" % (field, k + 1 if lock else k))
    return names


def fuse_module(root, name):
    for module in root.iter("module"):
        if module.get("name") == name and module.find("register-group") is not None:
            return module
    return None


# Start-up of a crystal by (CKSEL0, SUT), as the data sheets of the controllers with a
# separate 14 CK reset delay give it; some device files name only the 14 CK.
CRYSTAL_START = {(0, 0): ("258CK/14CK", "4.1ms"), (0, 1): ("258CK/14CK", "65ms"), (0, 2): ("1KCK/14CK", "0ms"),
                 (0, 3): ("1KCK/14CK", "4.1ms"), (1, 0): ("1KCK/14CK", "65ms"), (1, 1): ("16KCK/14CK", "0ms"),
                 (1, 2): ("16KCK/14CK", "4.1ms"), (1, 3): ("16KCK/14CK", "65ms")}


def fix_crystal_counts(values, mask):
    """Crystal values of a six-bit clock field that name only "14CK" get their start-up counts
    from the data sheets' table; the delay the device file gives must agree with it."""
    if mask != 0x3F:
        return values
    out = []
    for v, facts in values:
        if facts[:2] == ["clock", "xtal"] and facts[3] == "14CK":
            counts, delay = CRYSTAL_START[(v & 1, v >> 4 & 3)]
            if delay != facts[4]:
                raise ValueError("crystal start-up of value 0x%02X disagrees: %s" % (v, facts[4]))
            facts = facts[:3] + [counts, delay] + facts[5:]
        out.append((v, facts))
    return out


# ATtiny12 start-up by CKSEL3..0 (data sheet 1006, table "ATtiny12 Clock Options and Start-up
# Times"); its device file names only the source. The delay is the one with BODLEVEL
# unprogrammed (1.8 V), then programmed (2.7 V).
ATTINY12_START = {
    0x0F: ("1KCK", "-"), 0x0E: ("1KCK", "3.6ms/4.2ms"), 0x0D: ("1KCK", "57ms/67ms"),
    0x0C: ("16KCK", "-"), 0x0B: ("16KCK", "3.6ms/4.2ms"), 0x0A: ("16KCK", "57ms/67ms"),
    0x09: ("1KCK", "57ms/67ms"), 0x08: ("32KCK", "57ms/67ms"),
    0x07: ("6CK", "-"), 0x06: ("6CK", "3.6ms/4.2ms"), 0x05: ("6CK", "57ms/67ms"),
    0x04: ("6CK", "-"), 0x03: ("6CK", "3.6ms/4.2ms"), 0x02: ("6CK", "57ms/67ms"),
    0x01: ("6CK", "-"), 0x00: ("6CK", "3.6ms/4.2ms")}


def fix_tiny12_start(values, mcu, field):
    if mcu != "ATtiny12" or field != "CKSEL":
        return values
    return [(v, facts[:3] + list(ATTINY12_START[v]) + facts[5:]) for v, facts in values]


def fix_lock_modes(values, mask, mcu):
    """Mode 2 (no more programming) is LB1 programmed, LB2 not, as every data sheet has it; the
    device files of the controllers with lock bits in bits 1 and 2 swap the two bits."""
    prog = mask & ~(mask & -mask)
    out = []
    for v, facts in values:
        if facts == ["lock", "prog"] and v != prog:
            sys.stderr.write("mkdevicefacts: %s lock mode 2 taken as 0x%02X\n" % (mcu, prog))
            v = prog
        out.append((v, facts))
    return out


def number_alike(values):
    """Values whose facts are the same (the device treats them alike) are numbered from the
    lowest value up, so that each setting can be told from the others."""
    out = []
    for v, facts in values:
        alike = [f for _, f in values if f == facts]
        if len(alike) > 1:
            number = sorted(w for w, f in values if f == facts).index(v) + 1
            facts = facts + ["choice%d" % number]
        out.append((v, facts))
    return out


def fix_boot_words(values, mcu):
    """Boot sizes double from one value to the next lower one; a size off that rule is a slip of
    the device file (one says 2408 words for 2048) and is taken from the smallest size."""
    steps = sorted((v for v, _ in values), reverse=True)
    smallest = int(dict(values)[steps[0]][1])
    out = []
    for v, facts in values:
        words = smallest << steps.index(v)
        if words != int(facts[1]):
            sys.stderr.write("mkdevicefacts: %s boot size %s words taken as %d\n" % (mcu, facts[1], words))
        out.append((v, ["boot", str(words)]))
    return out


def extract(path, mcu, header):
    root = ET.parse(path).getroot()
    header_sections, _ = mkavrcxf.read_fuses(header) if header else (None, 0)
    header_bits = {}
    for section, bits, _ in header_sections or []:
        header_bits[section] = {bit: name for bit, name, _ in bits}
    lines = ["part " + mcu]
    for module_name in ("FUSE", "LOCKBIT"):
        module = fuse_module(root, module_name)
        if module is None:
            continue
        groups = {vg.get("name"): vg for vg in module.iter("value-group")}
        registers = sorted(module.iter("register"), key=lambda r: int(r.get("offset"), 0))
        for reg in registers:
            lock = module_name == "LOCKBIT"
            section = "LOCK" if lock else reg.get("name")
            if not lock and len(registers) == 1:
                section = "FUSE"
            lines.append("byte %s 0x%02X" % (section, int(reg.get("initval", "0xFF"), 0)))
            own_bits = header_bits.get("LOW" if section == "FUSE" else section, {})
            fields = sorted(reg.iter("bitfield"), key=lambda f: int(f.get("mask"), 0) & -int(f.get("mask"), 0))
            for bf in fields:
                mask = int(bf.get("mask"), 0)
                name = bf.get("name")
                lines.append("field %s 0x%02X %s" % (name, mask, " ".join(bit_names(name, mask, own_bits, lock))))
                # CFD (ATmega328PB): which state enables the detector is left to the data
                # sheet; the bit is shown as programmed or not
                if not bf.get("values") or name in BIT_WITHOUT_VALUES:
                    continue
                shift = (mask & -mask).bit_length() - 1
                values = []
                for val in groups[bf.get("values")].iter("value"):
                    v = int(val.get("value"), 0) << shift
                    if v & ~mask & 0xFF:
                        raise ValueError("%s %s: value 0x%X outside mask 0x%02X" % (mcu, name, v, mask))
                    values.append((v, value_facts(name, val.get("name"))))
                if name == "BOOTSZ":
                    values = fix_boot_words(values, mcu)
                if name == "LB":
                    values = fix_lock_modes(values, mask, mcu)
                values = fix_tiny12_start(values, mcu, name)
                values = number_alike(fix_crystal_counts(values, mask))
                for v, facts in sorted(values, key=lambda e: -e[0]):
                    lines.append("value 0x%02X %s" % (v, " ".join(facts)))
    return lines


# ---------------------------------------------------------------- UPDI, TPI and PDI parts
#
# --modern writes modernfacts.txt: the configuration bytes and the lock of the controllers
# programmed over UPDI, TPI or PDI, one item a line:
#     part NAME
#     cfg NAME OFFSET INITIAL       a configuration byte by its data-sheet name
#     lock NAME SIZE INITIAL        the lock: its register, its size in bytes, unlocked value
#     field NAME MASK               a bit field of the item above
#     value VALUE TOKEN             VALUE in byte position; TOKEN is the device file's name of
#                                   the value, or for a brown-out level its volts ("2.6V")
# A lock of several bytes gives its values as whole numbers of that size.

MODERN_MODULES = ("FUSE", "LOCKBIT", "LOCK", "NVM_FUSES", "NVM_LOCKBITS")


def value_token(field, value):
    """The fact a value stands for: its name, for a brown-out level the volts."""
    name = value.get("name")
    if field in ("LVL", "BODLEVEL"):
        m = re.search(r"(\d+(?:\.\d+)?)\s*V\b", value.get("caption", ""))
        if m:
            return m.group(1) + "V"
    return re.sub(r"[^A-Za-z0-9_.]", "_", name).upper()


def modern_extract(path, mcu):
    root = ET.parse(path).getroot()
    out = ["part " + mcu]
    for module in root.iter("module"):
        if module.get("name") not in MODERN_MODULES or module.find("register-group") is None:
            continue
        lock = module.get("name") in ("LOCKBIT", "LOCK", "NVM_LOCKBITS")
        groups = {vg.get("name"): vg for vg in module.findall("value-group")}
        registers = module.find("register-group").findall("register")
        for reg in sorted(registers, key=lambda r: int(r.get("offset"), 0)):
            size = int(reg.get("size", "1"), 0)
            initial = int(reg.get("initval", "0xFF" if size == 1 else "0"), 0)
            if lock:
                out.append("lock %s %d 0x%0*X" % (reg.get("name"), size, 2 * size, initial))
            else:
                out.append("cfg %s %s 0x%02X" % (reg.get("name"), reg.get("offset"), initial))
            for bf in sorted(reg.findall("bitfield"), key=lambda b: int(b.get("mask"), 0)):
                mask = int(bf.get("mask"), 0)
                out.append("field %s 0x%0*X" % (bf.get("name"), 2 * size, mask))
                shift = (mask & -mask).bit_length() - 1
                group = groups.get(bf.get("values"))
                if group is None:
                    continue
                for v in group.findall("value"):
                    out.append("value 0x%0*X %s" % (2 * size, int(v.get("value"), 0) << shift,
                                                   value_token(bf.get("name"), v)))
    return out


# XMEGA parts without a device file here: avr-libc's io header (generated from the device
# files) gives the fuse bytes' fields, their defaults and the named values of a field.
# The XMEGA D headers name the fuse enumerations NVM_FUSES_<field>; their brown-out modes in
# active and power-down share one coding (data sheet), given once as BODPD.
XMEGA_ENUMS = {"WDPER": ("WDT_PER",), "WDWPER": ("WDT_WPER",), "BODLVL": ("BODLVL", "BODLEVEL"),
               "BODLEVEL": ("BODLVL", "BODLEVEL", "NVM_FUSES_BODLEVEL"),
               "BODACT": ("BODACT", "BOD", "NVM_FUSES_BODACT", "NVM_FUSES_BODPD"),
               "BODPD": ("BODPD", "BOD", "NVM_FUSES_BODPD"),
               "STARTUPTIME": ("STARTUPTIME", "SUT", "NVM_FUSES_STARTUPTIME"), "SUT": ("SUT", "STARTUPTIME"),
               "BOOTRST": ("BOOTRST",),
               "TOSCSEL": ("TOSCSEL",), "LB": ("LB", "NVM_LB"), "BLBAT": ("BLBAT", "NVM_BLBAT"),
               "BLBA": ("BLBA", "NVM_BLBA"), "BLBB": ("BLBB", "NVM_BLBB")}


def header_fields(header, section):
    """[(name, mask)] of one "/* NVM_FUSES.FUSEBYTEn  bit masks" section of an io header."""
    m = re.search(r"/\* %s\s+bit masks and bit positions \*/(.*?)(?=/\* \w+\.\w+\s+bit masks|\Z)"
                  % re.escape(section), header, re.S)
    if not m:
        return []
    fields = []
    for name, mask in re.findall(r"#define\s+NVM_(?:FUSES|LOCKBITS)_(\w+?)_(?:gm|bm)\s+(0x[0-9A-Fa-f]+)", m.group(1)):
        fields.append((name, int(mask, 16)))
    return sorted(fields, key=lambda f: f[1] & -f[1])


def header_values(header, field, mask):
    """[(value in byte position, token)] of a field from the header's enumerations."""
    shift = (mask & -mask).bit_length() - 1
    for prefix in XMEGA_ENUMS.get(field, ()):
        found = re.findall(r"^\s+%s_([0-9A-Z]+)_gc\s*=\s*\((0x[0-9A-Fa-f]+)<<\d+\)" % prefix, header, re.M)
        values = [((int(v, 16) << shift), token) for token, v in found]
        if values and all(v & ~mask & 0xFF == 0 for v, _ in values):
            return values
    return []


def xmega_extract(header, mcu):
    out = ["part " + mcu]
    for number in range(8):
        fields = header_fields(header, "NVM_FUSES.FUSEBYTE%d" % number)
        if not fields:
            continue
        m = re.search(r"^#define\s+FUSE_FUSEBYTE%d_DEFAULT\s+\((0x[0-9A-Fa-f]+)\)" % number, header, re.M)
        out.append("cfg FUSEBYTE%d %d 0x%02X" % (number, number, int(m.group(1), 16) if m else 0xFF))
        for name, mask in fields:
            out.append("field %s 0x%02X" % (name, mask))
            for v, token in sorted(header_values(header, name, mask)):
                out.append("value 0x%02X %s" % (v, token))
    fields = header_fields(header, "NVM_LOCKBITS.LOCKBITS")
    if fields:
        out.append("lock LOCKBITS 1 0xFF")
        for name, mask in fields:
            out.append("field %s 0x%02X" % (name, mask))
            for v, token in sorted(header_values(header, name, mask)):
                out.append("value 0x%02X %s" % (v, token))
    return out if len(out) > 1 else []


# AVR Dx and Ex parts: avr-libc's io headers (github.com/avrdudes/avr-libc include/avr/ioavr*.h,
# generated by the maker from its device packs) give the fuse bytes, their fields, the named
# values of a field and the factory values; --libc names the folder holding them.
# The AVR EA data sheet's brown-out levels; the header's comments (1.9, 2.7, 4.5 V) disagree
# with it.
EA_BOD_LEVELS = {0: "1.75V", 1: "1.9V", 2: "2.6V", 3: "4.3V"}
# Families whose brown-out level 0 is only active during a chip erase; otherwise the detector
# is off. Their data sheets say so (BOD.CTRLB, LVL); the EA's newest pack agrees ("BOD Disabled
# during normal operation"), the DD's pack calls it a level of 1.9 V like the others.
ERASE_ONLY_LEVEL0 = ("DD", "EA")
# Single bits whose named values add nothing to the bit's own sentence.
DX_BIT_ONLY = ("EESAVE",)


def dx_family(mcu):
    m = re.fullmatch(r"AVR\d+(DA|DB|DD|EA)\d+", mcu)
    return m.group(1) if m else None


def header_default(header, reg):
    """The factory value the header gives for a configuration byte, or None."""
    m = re.search(r"^#define\s+FUSE_%s_DEFAULT\s+\((0x[0-9A-Fa-f]+)\)" % re.escape(reg), header, re.M)
    return int(m.group(1), 16) if m else None


def dx_extract(header, mcu):
    family = dx_family(mcu)
    m = re.search(r"typedef struct FUSE_struct\s*\{(.*?)\}\s*FUSE_t;", header, re.S)
    if not m or not family:
        return []
    # the bytes in the order of the structure: offset, name
    regs = []
    offset = 0
    for name, count in re.findall(r"register8_t\s+(\w+?)(?:\[(\d+)\])?;", m.group(1)):
        if not name.startswith("reserved"):
            regs.append((offset, name))
        offset += int(count) if count else 1
    # the fuse module's enumerations: NAME_TOKEN_gv = value, /* comment */
    section = header[header.index("FUSE - Fuses"):]
    section = section[:section.index("-------", section.index("FUSE_t;"))]
    enums = re.findall(r"^\s+(\w+?)_gv\s*=\s*(0x[0-9A-Fa-f]+),?\s*/\*\s*(.*?)\s*\*/", section, re.M)
    out = ["part " + mcu]
    for offset, reg in regs:
        fm = re.search(r"/\* FUSE\.%s\s+bit masks and bit positions \*/(.*?)(?=/\* \w+\.\w+\s+bit masks|\Z)"
                       % reg, header, re.S)
        fields = re.findall(r"#define\s+FUSE_(\w+?)_(?:gm|bm)\s+(0x[0-9A-Fa-f]+)", fm.group(1)) if fm else []
        initial = header_default(header, reg)
        if initial is None:
            raise ValueError("%s: the header gives no factory value of %s" % (mcu, reg))
        out.append("cfg %s 0x%X 0x%02X" % (reg, offset, initial))
        for name, mask in sorted(fields, key=lambda f: int(f[1], 16)):
            mask = int(mask, 16)
            out.append("field %s 0x%02X" % (name, mask))
            if name in DX_BIT_ONLY:
                continue
            shift = (mask & -mask).bit_length() - 1
            for full, value, comment in enums:
                if not full.startswith(name + "_"):
                    continue
                token, value = full[len(name) + 1:].upper(), int(value, 16)
                if name == "LVL":
                    if family == "EA":
                        token = EA_BOD_LEVELS[value]
                    else:
                        volts = re.search(r"(\d+(?:\.\d+)?)\s*V\b", comment)
                        token = volts.group(1) + "V"
                    if value == 0 and family in ERASE_ONLY_LEVEL0:
                        token += "_ERASE"
                if (value << shift) & ~mask & 0xFF:
                    raise ValueError("%s %s: value 0x%X outside mask 0x%02X" % (mcu, name, value, mask))
                out.append("value 0x%02X %s" % (value << shift, token))
    keys = re.findall(r"^\s+LOCK_KEY_(\w+?)_gv\s*=\s*(0x[0-9A-Fa-f]+)", header, re.M)
    if keys:
        out += ["lock KEY 4 0x%08X" % int(dict(keys)["NOLOCK"], 16), "field KEY 0xFFFFFFFF"]
        out += ["value 0x%08X %s" % (int(v, 16), k) for k, v in keys]
    return out


# ---------------------------------------------------------------- the newer header over a device file

def header_byte_fields(header, reg):
    """{field: mask} of one configuration byte in an avr-libc header of the FUSE_t kind."""
    fm = re.search(r"/\* FUSE\.%s\s+bit masks and bit positions \*/(.*?)(?=/\* \w+\.\w+\s+bit masks|\Z)"
                   % re.escape(reg), header, re.S)
    if not fm:
        return {}
    return {name: int(mask, 16)
            for name, mask in re.findall(r"#define\s+FUSE_(\w+?)_(?:gm|bm)\s+(0x[0-9A-Fa-f]+)", fm.group(1))}


def overlay_header(lines, header, mcu):
    """A newer header over the facts of an older device file: its factory values stand, and a
    field the device file lacks is added (without named values). A field whose mask differs is
    a fault of one of them and stops the run. Returns the lines and what changed."""
    out = []
    changes = []
    reg = None
    pending = {}

    def flush():
        for name, mask in sorted(pending.items(), key=lambda f: f[1]):
            out.append("field %s 0x%02X" % (name, mask))
            changes.append("%s: field %s 0x%02X added" % (reg, name, mask))
        pending.clear()

    for line in lines:
        w = line.split()
        if w[0] in ("cfg", "lock"):
            flush()
            reg = w[1] if w[0] == "cfg" else None
            if reg:
                pending.update(header_byte_fields(header, reg))
                initial = header_default(header, reg)
                if initial is not None and initial != int(w[3], 0):
                    changes.append("%s: factory value 0x%02X, was 0x%02X" % (reg, initial, int(w[3], 0)))
                    line = "cfg %s %s 0x%02X" % (w[1], w[2], initial)
        elif w[0] == "field" and reg:
            known = pending.pop(w[1], None)
            if known is not None and known != int(w[2], 0):
                raise ValueError("%s %s %s: mask 0x%02X in the header, 0x%s in the device file"
                                 % (mcu, reg, w[1], known, w[2]))
        out.append(line)
    flush()
    return out, changes


def overlay_xmega_defaults(lines, header):
    """The factory values of a newer XMEGA header (FUSEn_DEFAULT) over the facts."""
    out = []
    changes = []
    for line in lines:
        w = line.split()
        if w[0] == "cfg":
            m = re.search(r"^#define\s+FUSE%s_DEFAULT\s+\((0x[0-9A-Fa-f]+)\)" % w[2], header, re.M)
            if m and int(m.group(1), 16) != int(w[3], 0):
                changes.append("%s: factory value 0x%02X, was %s" % (w[1], int(m.group(1), 16), w[3]))
                line = "cfg %s %s 0x%02X" % (w[1], w[2], int(m.group(1), 16))
        out.append(line)
    return out, changes


# ---------------------------------------------------------------- what the data sheets say

# The data sheet stands where it and a device file (or a header made from one) disagree. Each
# correction names the parts, the byte and what the data sheet gives:
#   ("default", byte, value)          the factory value
#   ("move", field, from, to, mask)   a field that lies in another byte than the file says
#   ("values", field, [(v, token)])   the named values a field lacks
XMEGA_A1 = ("ATxmega64A1", "ATxmega128A1", "ATxmega128A1revD")
XMEGA_OLD = XMEGA_A1 + ("ATxmega64A3", "ATxmega128A3", "ATxmega192A3", "ATxmega256A3", "ATxmega256A3B",
                        "ATxmega16A4", "ATxmega32A4")
XMEGA_JTAG = ("ATxmega64A1", "ATxmega128A1", "ATxmega128A1revD", "ATxmega64A3", "ATxmega128A3",
              "ATxmega192A3", "ATxmega256A3", "ATxmega256A3B")
XMEGA_A1_A3 = XMEGA_A1 + ("ATxmega64A3", "ATxmega128A3", "ATxmega192A3", "ATxmega256A3", "ATxmega256A3B")
XMEGA_E5 = ("ATxmega8E5", "ATxmega16E5", "ATxmega32E5")
WATCHDOG_CYCLES = ["8CLK", "16CLK", "32CLK", "64CLK", "128CLK", "256CLK", "512CLK", "1KCLK", "2KCLK", "4KCLK",
                   "8KCLK"]
SHEET_CORRECTIONS = [
    # XMEGA A manual (doc8077) and XMEGA AU manual (doc8331, 4.16.5): BODACT is bits 5:4 of
    # FUSEBYTE5; bits 3:2 of FUSEBYTE2 are reserved. avr-libc's A1 headers put it in FUSEBYTE2.
    (XMEGA_A1, ("move", "BODACT", "FUSEBYTE2", "FUSEBYTE5", 0x30),
     "XMEGA A manual doc8077 / AU manual doc8331 4.16.5: BODACT is FUSEBYTE5 bits 5:4"),
    # The watchdog fuses of FUSEBYTE1 reset to 0x00 (XMEGA A manual doc8077, AU manual doc8331
    # 4.16.2, B manual doc8291 4.15.2); their periods are 8 to 8K cycles for the values 0 to 10.
    (XMEGA_OLD, ("default", "FUSEBYTE1", 0x00),
     "XMEGA A manual doc8077 / AU doc8331 4.16.2 / B doc8291 4.15.2: FUSEBYTE1 initial value 0x00"),
    (XMEGA_OLD, ("values", "WDP", [(v, t) for v, t in enumerate(WATCHDOG_CYCLES)]),
     "XMEGA A manual doc8077: WDPER 0..10 select 8 to 8K watchdog cycles"),
    (XMEGA_OLD, ("values", "WDWP", [(v << 4, t) for v, t in enumerate(WATCHDOG_CYCLES)]),
     "XMEGA A manual doc8077: WDWPER 0..10 select 8 to 8K watchdog cycles"),
    # JTAG-capable XMEGA A parts leave the factory with JTAGEN programmed: the newest device
    # files give FUSEBYTE4 0xFE for the A1U, A3U, A3BU and A4U (avr-libc 27da3b57, 40e41496);
    # the A manual describes the same fuse for the older A parts.
    (XMEGA_JTAG, ("default", "FUSEBYTE4", 0xFE),
     "XMEGA A manual doc8077 FUSEBYTE4 as AU doc8331 4.16.4; newest AU device files: 0xFE"),
    # The XMEGA A manual's BOD levels (doc8077, Table 9-2) go from level 0 (111, 1.6 V) to
    # level 7 (000, 3.4 V); the A1 and A3 headers leave 000 out.
    (XMEGA_A1_A3, ("values", "BODLVL", [(0x00, "3V4")]),
     "XMEGA A manual doc8077 Table 9-2: BODLEVEL 000 is BOD level 7, 3.4 V"),
    # The XMEGA E manual's start-up time of FUSEBYTE4 (bits 3:2): 00 64 ms, 01 4 ms, 11 0 ms
    # (10 reserved), as on every XMEGA; the E5 headers name the bits without their values.
    (XMEGA_E5, ("values", "SUT", [(0x00, "64MS"), (0x04, "4MS"), (0x0C, "0MS")]),
     "XMEGA E manual FUSEBYTE4: start-up time 00 64 ms, 01 4 ms, 11 0 ms"),
]


def apply_corrections(lines, mcu):
    """The data sheet's word over the lines of one part; comment lines name each source."""
    out = list(lines)
    notes = []
    for parts, correction, source in SHEET_CORRECTIONS:
        if mcu not in parts:
            continue
        kind = correction[0]
        if kind == "default":
            _, byte, value = correction
            out = ["cfg %s %s 0x%02X" % (l.split()[1], l.split()[2], value)
                   if l.startswith("cfg %s " % byte) else l for l in out]
        elif kind == "move":
            _, field, source_byte, target, mask = correction
            moved, kept, byte = [], [], None
            for l in out:
                w = l.split()
                if w[0] in ("cfg", "lock"):
                    byte = w[1]
                    current = None
                if w[0] == "field":
                    current = w[1]
                if byte == source_byte and current == field and w[0] in ("field", "value"):
                    moved.append(l)
                else:
                    kept.append(l)
            if not moved:
                raise ValueError("%s: no field %s in %s" % (mcu, field, source_byte))
            old = int(moved[0].split()[2], 0)
            shift = ((mask & -mask).bit_length() - 1) - ((old & -old).bit_length() - 1)
            moved = ["field %s 0x%02X" % (field, mask)] + [
                "value 0x%02X %s" % (int(l.split()[1], 0) << shift if shift >= 0 else int(l.split()[1], 0) >> -shift,
                                     l.split()[2]) for l in moved[1:]]
            # after the target byte's last line
            at = max(i for i, l in enumerate(kept) if l.split()[0] in ("cfg", "field", "value")
                     and target_of(kept, i) == target)
            out = kept[:at + 1] + moved + kept[at + 1:]
        elif kind == "values":
            _, field, values = correction
            done = []
            for l in out:
                done.append(l)
                w = l.split()
                if w[0] == "field" and w[1] == field:
                    done += ["value 0x%02X %s" % (v, t) for v, t in values]
            out = done
        notes.append("# data sheet: %s" % source)
    return out, notes


def target_of(lines, index):
    """The byte a line at index belongs to."""
    for l in reversed(lines[:index + 1]):
        w = l.split()
        if w[0] in ("cfg", "lock"):
            return w[1]
    return None


def blob_id(path):
    """The file's version as git names it (the SHA-1 of its blob), 12 digits."""
    data = open(path, "rb").read()
    return hashlib.sha1(b"blob %d\0" % len(data) + data).hexdigest()[:12]


# Controllers without a file of their own here whose configuration bytes are those of a
# sibling of the same data sheet.
SIBLING_FACTS = {"ATtiny3224": "ATtiny1624", "ATtiny3226": "ATtiny1626", "ATtiny3227": "ATtiny1627",
                 "ATxmega64A4": "ATxmega16A4", "ATxmega128A4": "ATxmega16A4",
                 "ATxmega192A1": "ATxmega128A1", "ATxmega256A1": "ATxmega128A1",
                 "AVR8EA28": "AVR16EA28", "AVR8EA32": "AVR16EA32"}


def header_file(header):
    """The io header the preprocessor read, from its line markers."""
    m = re.search(r'^# \d+ "([^"]*/io[^"/.]+\.h)"', header, re.M)
    return m.group(1) if m else None


def modern_part(mcu, atdf_dirs, libc, libc_label):
    """The facts of one UPDI, TPI or PDI controller from the newest files at hand, each file
    named with its version, then the data sheet's corrections."""
    sources = []
    lines = []
    upstream = os.path.join(libc, "io%s.h" % mcu.lower().replace("atxmega", "x").replace("revd", "")
                            .replace("attiny", "tn").replace("atmega", "m")) if libc else None
    if upstream and not os.path.exists(upstream):
        upstream = None
    if mcu.startswith("ATxmega"):
        # the XMEGA headers of the maker's toolchain (Debian's avr-libc 2.0.0+Atmel3.6.2),
        # made from the device files, with the newer factory values of avr-libc's own headers
        header = mkavrcxf.read_io_header(mcu.replace("revD", ""))
        if not header:
            return []
        lines = xmega_extract(header, mcu)[1:]
        path = header_file(header)
        sources.append("header %s avr-libc-Atmel3.6.2 %s" % (os.path.basename(path), blob_id(path)))
        if upstream:
            with open(upstream, encoding="utf-8") as f:
                lines, changes = overlay_xmega_defaults(lines, f.read())
            sources.append("header %s %s %s%s" % (os.path.basename(upstream), libc_label, blob_id(upstream),
                                                  "".join(" (%s)" % c for c in changes)))
    elif dx_family(mcu):
        if not upstream:
            return []
        with open(upstream, encoding="utf-8") as f:
            lines = dx_extract(f.read(), mcu)[1:]
        sources.append("header %s %s %s" % (os.path.basename(upstream), libc_label, blob_id(upstream)))
    else:
        for label, folder in atdf_dirs:
            path = os.path.join(folder, mcu + ".atdf")
            if not os.path.exists(path):
                path = os.path.join(folder, mcu.lower() + ".atdf")
            if os.path.exists(path):
                lines = modern_extract(path, mcu)[1:]
                sources.append("atdf %s %s %s" % (os.path.basename(path), label, blob_id(path)))
                break
        if not lines:
            return []
        if upstream:
            with open(upstream, encoding="utf-8") as f:
                lines, changes = overlay_header(lines, f.read(), mcu)
            sources.append("header %s %s %s%s" % (os.path.basename(upstream), libc_label, blob_id(upstream),
                                                  "".join(" (%s)" % c for c in changes)))
    lines, notes = apply_corrections(lines, mcu)
    return ["part " + mcu] + ["# source %s" % s for s in sources] + notes + lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--atdf", action="append", required=True,
                    help="folder of .atdf files, as LABEL=DIR with the pack's version in LABEL; "
                         "the first folder that has a controller's file gives it")
    ap.add_argument("--mcu", action="append", default=[])
    ap.add_argument("--modern", action="store_true",
                    help="the UPDI, TPI and PDI controllers of /etc/avrdude.conf, into modernfacts.txt")
    ap.add_argument("--libc", help="folder of avr-libc's newest io headers (include/avr), as LABEL=DIR")
    ap.add_argument("-o", "--output")
    args = ap.parse_args()
    atdf_dirs = [tuple(a.split("=", 1)) if "=" in a else ("", a) for a in args.atdf]
    files = {os.path.basename(p)[:-5].lower(): p for p in glob.glob(os.path.join(atdf_dirs[0][1], "*.atdf"))}
    if args.modern:
        libc_label, libc = tuple(args.libc.split("=", 1)) if args.libc and "=" in args.libc else ("", args.libc)
        mcus = args.mcu or mkavrcxf.modern_part_names("/etc/avrdude.conf")
        out = ["# Configuration bytes and locks of the UPDI, TPI and PDI controllers, extracted by",
               "# mkdevicefacts.py --modern from the newest public device files and headers made from",
               "# them; see that script for the format. Each part names its files (kind, name, where",
               "# from, git blob id) and what the newer file or the data sheet changed."]
        for mcu in mcus:
            lines = modern_part(mcu, atdf_dirs, libc, libc_label)
            if not lines and mcu in SIBLING_FACTS:
                sibling = SIBLING_FACTS[mcu]
                lines = ["part " + mcu, "# the facts of the %s, of the same data sheet" % sibling]
                lines += modern_part(sibling, atdf_dirs, libc, libc_label)[1:]
            out += lines
        with open(args.output or os.path.join(HERE, "modernfacts.txt"), "w", encoding="ascii",
                  newline="\n") as f:
            f.write("\n".join(out) + "\n")
        return 0
    args.output = args.output or os.path.join(HERE, "devicefacts.txt")
    mcus = args.mcu
    if not mcus:
        text = open(os.path.join(ROOT, "resources", "avr.cxf"), encoding="ascii").read()
        mcus = re.findall(r'<AVRPART mcu="([^"]+)"', text)
    out = ["# Fuse and lock facts of the classic AVRs, extracted by mkdevicefacts.py from the",
           "# public device files; see that script for the format."]
    for mcu in mcus:
        path = files.get(mcu.lower())
        if not path:
            continue
        out += extract(path, mcu, mkavrcxf.read_io_header(HEADER_SIBLING.get(mcu, mcu)))
    with open(args.output, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
