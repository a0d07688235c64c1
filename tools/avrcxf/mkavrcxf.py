#!/usr/bin/env python3
"""Builds Zentrim's controller database (resources/avr.cxf) from two free sources:

- avrdude.conf: controller names, signatures, flash size and page size, EEPROM size,
  calibration bytes;
- avr-libc's io headers (read through `avr-gcc -mmcu=X -E -dD -CC`): fuse bytes, bit names
  and comments, factory defaults, which lock bits exist.

Every classic AVR that both know and that is programmed over ISP is written. Multi-bit
fields (CKSEL0..3, SUT0..1, BOOTSZ0..1, ...) become one setting per value, single bits a
toggle; bits whose change cuts off ISP access get a warning.

Run by hand:  python3 tools/avrcxf/mkavrcxf.py [--conf /etc/avrdude.conf] [--mcu NAME ...]
             [-o resources/avr.cxf]
Without -o the document goes to standard output.
"""
import argparse
import re
import subprocess
import sys

# ---------------------------------------------------------------- avrdude.conf


def parse_avrdude_conf(path):
    """Returns {id: part} for every part, with parents' values inherited."""
    text = open(path, encoding="utf-8", errors="replace").read()
    text = re.sub(r"#[^\n]*", "", text)
    parts = {}
    order = []
    pos = 0
    block_re = re.compile(r'^part(?:\s+parent\s+"([^"]+)")?\s*$', re.M)
    while True:
        m = block_re.search(text, pos)
        if not m:
            break
        start = m.end()
        end = re.compile(r"^;", re.M).search(text, start)
        if not end:
            break
        body = text[start:end.start()]
        pos = end.end()
        parent = m.group(1)
        part = {"fields": {}, "memories": {}}
        if parent and parent in parts:
            base = parts[parent]
            part["fields"] = dict(base["fields"])
            part["memories"] = {k: dict(v) for k, v in base["memories"].items()}
        # memories: memory "name" ... ;
        for mm in re.finditer(r'memory\s+"([^"]+)"(.*?)^\s*;', body, re.S | re.M):
            mem = part["memories"].setdefault(mm.group(1), {})
            for fm in re.finditer(r"(\w+)\s*=\s*([^;]*);", mm.group(2)):
                mem[fm.group(1)] = fm.group(2).strip()
        outer = re.sub(r'memory\s+"[^"]+".*?^\s*;', "", body, flags=re.S | re.M)
        for fm in re.finditer(r"(\w+)\s*=\s*([^;]*);", outer):
            part["fields"][fm.group(1)] = fm.group(2).strip()
        pid = part["fields"].get("id", "").strip('"')
        if pid:
            parts[pid] = part
            order.append(pid)
    return parts, order


def conf_int(text, default=0):
    try:
        return int(text, 0)
    except (TypeError, ValueError):
        return default


# ---------------------------------------------------------------- avr-libc headers

# Some headers write the bits with a cast, "(unsigned char)~_BV(3)", others as "~_BV(3)".
FUSE_DEF_RE = re.compile(
    r"^#define\s+FUSE_(\w+)\s+(?:\(unsigned char\)\s*)?~_BV\((\d)\)\s*(?:/\*(.*?)\*/)?", re.M)
DEFAULT_RE = re.compile(r"^#define\s+([LHE]?FUSE)_DEFAULT\s+(.*)$", re.M)


def read_io_header(mcu):
    """Runs the preprocessor for one controller; None when avr-gcc does not know it."""
    try:
        out = subprocess.run(
            ["avr-gcc", "-mmcu=" + mcu.lower(), "-E", "-dD", "-CC", "-x", "c", "-",
             "-include", "avr/io.h"],
            input="", capture_output=True, text=True, errors="replace", timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if out.returncode != 0:
        return None
    return out.stdout


def eval_default(expr, bits):
    """Evaluates an xFUSE_DEFAULT expression such as (FUSE_SUT0 & FUSE_CKSEL3)."""
    expr = re.sub(r"/\*.*?\*/", "", expr).strip()

    def name_value(m):
        name = m.group(1)
        if name not in bits:
            raise ValueError(name)
        return "(0xFF & ~(1 << %d))" % bits[name]
    py = re.sub(r"FUSE_(\w+)", name_value, expr)
    py = py.replace("(unsigned char)", "")
    if not re.fullmatch(r"[0-9xXa-fA-F()&|~<> +]*", py):
        raise ValueError(expr)
    return eval(py) & 0xFF  # only digits and operators reach here


def read_fuses(header):
    """Returns (bytes, lock_bits): bytes is a list of (section, [(bit, name, comment)], default)."""
    m = re.search(r"^#define\s+FUSE_MEMORY_SIZE\s+(\d+)", header, re.M)
    if not m:
        return None, 0
    count = int(m.group(1))
    tail = header[m.end():]
    stop = re.search(r"^#define\s+SIGNATURE_0", tail, re.M)
    if stop:
        tail = tail[:stop.start()]
    sections = []
    pending = []
    bit_of = {}
    events = []
    for fm in FUSE_DEF_RE.finditer(tail):
        events.append((fm.start(), "bit", fm))
    for dm in DEFAULT_RE.finditer(tail):
        events.append((dm.start(), "default", dm))
    events.sort(key=lambda e: e[0])
    names = {"LFUSE": "LOW", "HFUSE": "HIGH", "EFUSE": "EXTENDED", "FUSE": "LOW"}
    for _, kind, mt in events:
        if kind == "bit":
            name, bit, comment = mt.group(1), int(mt.group(2)), (mt.group(3) or "").strip()
            bit_of[name] = bit
            pending.append((bit, name, comment))
        else:
            section = names[mt.group(1)]
            try:
                default = eval_default(mt.group(2), bit_of)
            except (ValueError, SyntaxError):
                default = None
            sections.append((section, sorted(pending), default))
            pending = []
            bit_of = {}
    if not sections or len(sections) != count:
        return None, 0
    lock_bits = 0
    if re.search(r"^#define\s+__LOCK_BITS_EXIST", header, re.M):
        lock_bits = 2
        if re.search(r"^#define\s+__BOOT_LOCK_BITS_0_EXIST", header, re.M):
            lock_bits = 4
            if re.search(r"^#define\s+__BOOT_LOCK_BITS_1_EXIST", header, re.M):
                lock_bits = 6
    return sections, lock_bits


# ---------------------------------------------------------------- our texts

# Short descriptions of the well-known fields, ours.
FIELD_TEXT = {
    "CKSEL": "Clock source",
    "SUT_CKSEL": "Clock source and start-up time",
    "SUT": "Start-up time",
    "CKDIV8": "Divide clock by 8",
    "CKOUT": "Clock output on CLKO pin",
    "CKOPT": "Oscillator option: full rail-to-rail swing",
    "BODLEVEL": "Brown-out detection level",
    "BODEN": "Brown-out detection enabled",
    "BOOTSZ": "Boot section size",
    "BOOTRST": "Reset vector in boot section",
    "EESAVE": "EEPROM kept through chip erase",
    "WDTON": "Watchdog timer always on",
    "SPIEN": "Serial programming (ISP) enabled",
    "DWEN": "debugWIRE enabled",
    "RSTDISBL": "Reset pin disabled (becomes I/O)",
    "JTAGEN": "JTAG interface enabled",
    "OCDEN": "On-chip debugging enabled",
    "SELFPRGEN": "Self-programming enabled",
    "SPMEN": "Self-programming enabled",
    "M103C": "ATmega103 compatibility mode",
    "M161C": "ATmega161 compatibility mode",
}

# Bits whose change cuts off ISP access: name -> dangerous bit value.
WARN_BITS = {
    "SPIEN": (1, "Unprogramming SPIEN disables serial programming: the controller can no longer be programmed over ISP."),
    "RSTDISBL": (0, "Programming RSTDISBL turns the reset pin into I/O: the controller can no longer be programmed over ISP."),
    "DWEN": (0, "Programming DWEN enables debugWIRE: ISP stops working until debugWIRE is switched off again."),
}

LOCK_FIELDS = [
    ("LB", ["LB1", "LB2"], {
        0b11: "No memory lock",
        0b10: "Further programming of flash and EEPROM disabled",
        0b01: "Reserved lock mode",
        0b00: "Further programming and verification disabled",
    }, "Memory lock"),
    ("BLB0", ["BLB01", "BLB02"], {
        0b11: "Application section: no restriction for SPM and LPM",
        0b10: "Application section: SPM may not write to it",
        0b01: "Application section: LPM from the boot section may not read it",
        0b00: "Application section: SPM may not write, LPM from boot section may not read",
    }, "Boot lock for the application section"),
    ("BLB1", ["BLB11", "BLB12"], {
        0b11: "Boot section: no restriction for SPM and LPM",
        0b10: "Boot section: SPM may not write to it",
        0b01: "Boot section: LPM from the application section may not read it",
        0b00: "Boot section: SPM may not write, LPM from application section may not read",
    }, "Boot lock for the boot section"),
]

SAFE_TEXT_RE = re.compile(r"[^A-Za-z0-9 ,.:;()/=+'_-]")


def clean(text):
    """Texts stay plain ASCII without brackets, markup or entities."""
    return SAFE_TEXT_RE.sub("", text).strip()


def field_of(name):
    m = re.fullmatch(r"([A-Z_]*[A-Z])(\d)", name)
    return (m.group(1), int(m.group(2))) if m else (name, None)


def describe(name, comment):
    base, _ = field_of(name)
    if name in FIELD_TEXT:
        return FIELD_TEXT[name]
    if base in FIELD_TEXT:
        return FIELD_TEXT[base]
    return clean(comment) or name


def fuse_settings(bits):
    """One setting per value of a multi-bit field, one toggle per single bit.
    bits: [(bit, name, comment)]; returns [(mask, value, text)]."""
    groups = {}
    order = []
    for bit, name, comment in bits:
        base, index = field_of(name)
        key = base if index is not None else name
        if key not in groups:
            groups[key] = []
            order.append(key)
        groups[key].append((index if index is not None else 0, bit, name, comment))
    settings = []
    for key in order:
        members = sorted(groups[key])
        if len(members) == 1:
            _, bit, name, comment = members[0]
            settings.append((1 << bit, 0, "%s (%s=0)" % (describe(name, comment), name)))
            continue
        mask = 0
        for _, bit, _, _ in members:
            mask |= 1 << bit
        text = describe(members[0][2], members[0][3])
        n = len(members)
        for v in range(2 ** n):
            value = 0
            for k, (_, bit, _, _) in enumerate(members):
                if v >> k & 1:
                    value |= 1 << bit
            pattern = format(v, "0%db" % n)
            settings.append((mask, value, "%s: %s=%s" % (text, key, pattern)))
    return settings


# ---------------------------------------------------------------- writing


def hexbyte(v):
    return "0x%02X" % v


def part_xml(desc, sig, flash, flash_page, eeprom, calibration, sections, lock_bits):
    out = []
    w = out.append
    # parseOnlyWhenUse: the reader keeps a part as text until one of its elements is
    # asked for, so loading the database builds only the parts in use.
    w('<AVRPART mcu="%s" sig="%s" parseOnlyWhenUse="1">' % (desc, sig))
    w("<ADMIN><PART_NAME>%s</PART_NAME></ADMIN>" % desc)
    w("<PROG_FLASH>%d</PROG_FLASH>" % flash)
    # Written only for page-programmed flash: a programmer that loads words one by one
    # must commit each page of this many bytes.
    if flash_page:
        w("<PROG_FLASH_PAGE>%d</PROG_FLASH_PAGE>" % flash_page)
    w("<EEPROM>%d</EEPROM>" % eeprom)
    w("<PROGRAMMING>")
    w("<ISPInterface>")
    w("<FuseReadMask>%s</FuseReadMask>" % ",".join(["0xFF"] * len(sections)))
    w("<FuseProgMask>%s</FuseProgMask>" % ",".join(["0xFF"] * len(sections)))
    if lock_bits:
        w("<LockReadMask>0xFF</LockReadMask>")
        w("<LockProgMask>0xFF</LockProgMask>")
    index_of = {"LOW": 0, "HIGH": 1, "EXTENDED": 2}
    for section, bits, _ in sections:
        for bit, name, _ in bits:
            if name in WARN_BITS:
                value, text = WARN_BITS[name]
                w("<FuseWarning>%d,%s,%s,%s</FuseWarning>"
                  % (index_of[section], hexbyte(1 << bit), hexbyte(value << bit), text))
    w("</ISPInterface>")
    if calibration:
        w("<OscCal>")
        for j in range(calibration):
            w("<OCEntry>%d,calibration byte %d</OCEntry>" % (j, j))
        w("</OscCal>")
    w("</PROGRAMMING>")
    single = len(sections) == 1
    w("<FUSE>")
    w("<LIST>[%s]</LIST>" % ("FUSE" if single else ":".join(s[0] for s in sections)))
    for section, bits, default in sections:
        w("<%s>" % section)
        # FUSEn is bit n of the byte; a bit the controller does not use below its
        # highest one gets an element without name (it reads as 1, unprogrammed).
        by_bit = {bit: (name, comment) for bit, name, comment in bits}
        top = max(by_bit) + 1 if by_bit else 0
        w("<NMB_FUSE_BITS>%d</NMB_FUSE_BITS>" % top)
        for bit in range(top):
            bit_default = 1 if default is None else (default >> bit) & 1
            name, comment = by_bit.get(bit, ("", None))
            text = describe(name, comment) if name else ""
            w("<FUSE%d><NAME>%s</NAME><TEXT>%s</TEXT><DEFAULT>%d</DEFAULT></FUSE%d>"
              % (bit, name, text, bit_default, bit))
        settings = fuse_settings(bits)
        w("<NMB_TEXT>%d</NMB_TEXT>" % len(settings))
        for i, (mask, value, text) in enumerate(settings, 1):
            w("<TEXT%d><MASK>%s</MASK><VALUE>%s</VALUE><TEXT>%s</TEXT></TEXT%d>"
              % (i, hexbyte(mask), hexbyte(value), text, i))
        w("</%s>" % section)
    w("</FUSE>")
    w("<FUSEDEFAULT>")
    for section, _, default in sections:
        if default is not None:
            w("<%s>%s</%s>" % (section, hexbyte(default), section))
    w("</FUSEDEFAULT>")
    if lock_bits:
        w("<LOCKBIT>")
        w("<NMB_LOCK_BITS>%d</NMB_LOCK_BITS>" % lock_bits)
        settings = []
        bit = 0
        for key, names, values, title in LOCK_FIELDS[:lock_bits // 2]:
            for k, name in enumerate(names):
                w("<LOCKBIT%d><NAME>%s</NAME><TEXT>%s</TEXT><DEFAULT>1</DEFAULT></LOCKBIT%d>"
                  % (bit + k, name, title, bit + k))
            mask = 3 << bit
            for v in (0b11, 0b10, 0b01, 0b00):
                settings.append((mask, v << bit, "%s: %s=%s" % (values[v], key, format(v, "02b"))))
            bit += 2
        w("<NMB_TEXT>%d</NMB_TEXT>" % len(settings))
        for i, (mask, value, text) in enumerate(settings, 1):
            w("<TEXT%d><MASK>%s</MASK><VALUE>%s</VALUE><TEXT>%s</TEXT></TEXT%d>"
              % (i, hexbyte(mask), hexbyte(value), text, i))
        w("</LOCKBIT>")
    w("</AVRPART>")
    return "\r\n".join(out)


def flash_page_size(flash):
    """The page size of page-programmed flash, 0 for flash written byte by byte."""
    if flash.get("paged", "no").strip() != "yes":
        return 0
    size = conf_int(flash.get("page_size"), 0)
    return size if size > 1 else 0


def build(conf, only):
    parts, order = parse_avrdude_conf(conf)
    seen = set()
    chunks = []
    for pid in order:
        part = parts[pid]
        f = part["fields"]
        desc = f.get("desc", "").strip('"')
        if not desc or desc.lower() in seen:
            continue
        if only and desc.lower() not in only:
            continue
        modes = f.get("prog_modes", "")
        if "PM_ISP" not in modes or "PM_UPDI" in modes or "PM_PDI" in modes:
            continue
        sig = f.get("signature", "").replace(",", " ").split()
        if len(sig) != 3 or conf_int(sig[0]) != 0x1E:
            continue
        mems = part["memories"]
        if "flash" not in mems or not ({"lfuse", "fuse"} & set(mems)):
            continue
        header = read_io_header(desc)
        if header is None:
            continue
        sections, lock_bits = read_fuses(header)
        if not sections:
            continue
        seen.add(desc.lower())
        chunks.append(part_xml(
            desc, "%02X%02X" % (conf_int(sig[1]), conf_int(sig[2])),
            conf_int(mems["flash"].get("size")),
            flash_page_size(mems["flash"]),
            conf_int(mems.get("eeprom", {}).get("size"), 0),
            conf_int(mems.get("calibration", {}).get("size"), 0),
            sections, lock_bits))
    return "<AVR>\r\n" + "\r\n".join(chunks) + "\r\n</AVR>\r\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--conf", default="/etc/avrdude.conf")
    ap.add_argument("--mcu", action="append", default=[], help="only these controllers")
    ap.add_argument("-o", "--output")
    args = ap.parse_args()
    doc = build(args.conf, {m.lower() for m in args.mcu})
    if args.output:
        with open(args.output, "w", encoding="ascii", newline="") as f:
            f.write(doc)
    else:
        sys.stdout.write(doc)
    return 0


if __name__ == "__main__":
    sys.exit(main())
