#!/usr/bin/env python3
"""Builds Zentrim's controller database (resources/avr.cxf) from two free sources and our own
fact table:

- avrdude.conf: controller names, signatures, flash size and page size, EEPROM size,
  calibration bytes;
- avr-libc's io headers (read through `avr-gcc -mmcu=X -E -dD -CC`): fuse bytes, bit names,
  factory defaults, which lock bits exist;
- fusefacts.py beside this script: what the values of the clock, brown-out and boot-size
  fields select on the controllers it lists, sentences for the single bits and lock modes,
  in English and German.

Every classic AVR that both sources know and that is programmed over ISP is written. A field
the fact table knows gets one setting per value that says what it selects; a multi-bit field
without facts one setting per value written out ("CKSEL = 0010"); a single bit a sentence,
ticked when programmed. Bits whose change cuts off ISP access get a warning. Texts are written
as ~~key~~German~~English literals, which the program resolves to the user's language.

Run by hand:  python3 tools/avrcxf/mkavrcxf.py [--conf /etc/avrdude.conf] [--mcu NAME ...]
             [-o resources/avr.cxf]
Without -o the document goes to standard output.
"""
import argparse
import os
import re
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fusefacts as facts  # noqa: E402  (our fact table, beside this script)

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

# The characters SString's entity decoding turns back into cp1252 (the file stays ASCII).
ENTITIES = {"\u00e4": "&auml;", "\u00f6": "&ouml;", "\u00fc": "&uuml;", "\u00c4": "&Auml;",
            "\u00d6": "&Ouml;", "\u00dc": "&Uuml;", "\u00df": "&szlig;"}


def bilingual(text):
    """(English, German) as the text of a database entry: a ~~key~~German~~English literal,
    which the program resolves to the user's language when it takes the text."""
    en, de = text
    for char, entity in ENTITIES.items():
        de = de.replace(char, entity)
    for part in (en, de):
        if "~~" in part or re.search(r"[^\x20-\x7e]|[<>'\"\[\]]", part):
            raise ValueError("text not fit for the database: %r" % (part,))
    key = "cxf%08X" % (zlib.crc32(en.encode("ascii")) & 0xFFFFFFFF)
    return "~~%s~~%s~~%s" % (key, de, en)


# Bit names without a short text in the fact table, and controllers whose facts did not fit
# their bits (both reported on stderr when the database is written).
UNDESCRIBED = set()
MISFITS = []
SEEN = set()


def field_of(name):
    m = re.fullmatch(r"([A-Z_]*[A-Z])(\d)", name)
    return (m.group(1), int(m.group(2))) if m else (name, None)


def short_text(name):
    """What a bit or field is for, in a few words (the bit cell's tool tip); a name the table
    lacks stands for itself."""
    base, _ = field_of(name)
    for key in (name, base):
        if key in facts.FIELD_TEXT:
            return facts.FIELD_TEXT[key]
    UNDESCRIBED.add(name)
    return (name, name)


def readable_field(key, title, members, v):
    """A value of a field without facts, written out bit by bit: "Clock source: CKSEL = 0010"."""
    pattern = "".join(str(v >> k & 1) for k in reversed(range(len(members))))
    if title[0] == members[0][2]:
        return ("%s = %s" % (key, pattern), "%s = %s" % (key, pattern))
    return ("%s: %s = %s" % (title[0], key, pattern), "%s: %s = %s" % (title[1], key, pattern))


def single_bit_text(name):
    """A single bit, ticked when programmed: its sentence, or its name and what it is for."""
    if name in facts.BIT_TEXT:
        return facts.BIT_TEXT[name]
    en, de = short_text(name)
    if en == name:
        return ("%s programmed" % name, "%s programmiert" % name)
    return ("%s: %s, programmed" % (name, en), "%s: %s, programmiert" % (name, de))


def field_settings(by_name, names, entries):
    """Settings of a field made of the named bits (lowest first); entries are (value, text)
    with the value counted in field bits. None when the byte lacks one of the bits."""
    if not all(n in by_name for n in names):
        return None
    mask = 0
    for n in names:
        mask |= 1 << by_name[n]
    settings = []
    for v, text in entries:
        value = 0
        for k, n in enumerate(names):
            if v >> k & 1:
                value |= 1 << by_name[n]
        settings.append((mask, value, text))
    return settings


def clock_settings(by_name, scheme):
    """(bit names, settings) of the clock field, or (None, None) when the byte lacks its bits."""
    alternatives, cksel_bits, entries = facts.CLOCK_SCHEMES[scheme]
    texts = []
    for cksel, sut, source, startup in entries:
        en, de = source
        texts.append((cksel | sut << cksel_bits,
                      ("%s; start-up %s" % (en, startup), "%s; Anlaufzeit %s" % (de, startup))))
    for names in alternatives:
        settings = field_settings(by_name, names, texts)
        if settings:
            return names, settings
    return None, None


def boot_settings(by_name, smallest, flash_bytes):
    """BOOTSZ: 11 the smallest section, each step down doubles it; it ends at the flash's end."""
    words = flash_bytes // 2
    entries = []
    for v in (0b11, 0b10, 0b01, 0b00):
        size = smallest << (3 - v)
        if size >= words:
            return None
        start = "0x%04X" % (words - size)
        entries.append((v, ("Boot size %d words, start %s" % (size, start),
                            "Bootbereich %d W\u00f6rter, Start %s" % (size, start))))
    return field_settings(by_name, facts.BOOT_FIELD, entries)


def fuse_settings(bits, part, flash_bytes, applied):
    """The settings of one fuse byte: [(mask, value, (English, German))]. Fields the fact table
    knows for this controller say what each value selects; multi-bit fields without facts get
    one setting per value written out bit by bit; single bits a sentence, ticked when programmed.
    bits: [(bit, name, comment)]; applied collects the fact fields used ("clock", "bod", "boot")."""
    by_name = {name: bit for bit, name, _ in bits}
    groups = []   # (lowest bit, settings)
    used = set()
    known = facts.PARTS.get(part)
    if known:
        clock, bod, boot_words = known
        candidates = [("clock",) + clock_settings(by_name, clock),
                      ("bod", facts.BOD_SCHEMES[bod][0], field_settings(by_name, *facts.BOD_SCHEMES[bod]))]
        if boot_words:
            candidates.append(("boot", facts.BOOT_FIELD, boot_settings(by_name, boot_words, flash_bytes)))
        for field, names, settings in candidates:
            if settings:
                groups.append((min(by_name[n] for n in names), settings))
                used.update(names)
                applied.add(field)

    fields = {}
    order = []
    for bit, name, _ in bits:
        if name in used:
            continue
        base, index = field_of(name)
        key = base if index is not None else name
        if key not in fields:
            fields[key] = []
            order.append(key)
        fields[key].append((index if index is not None else 0, bit, name))
    for key in order:
        members = sorted(fields[key])
        low = min(bit for _, bit, _ in members)
        if len(members) == 1:
            _, bit, name = members[0]
            groups.append((low, [(1 << bit, 0, single_bit_text(name))]))
            continue
        mask = 0
        for _, bit, _ in members:
            mask |= 1 << bit
        title = short_text(members[0][2])
        settings = []
        for v in range(2 ** len(members)):
            value = 0
            for k, (_, bit, _) in enumerate(members):
                if v >> k & 1:
                    value |= 1 << bit
            settings.append((mask, value, readable_field(key, title, members, v)))
        groups.append((low, settings))
    groups.sort(key=lambda g: g[0])
    return [s for _, settings in groups for s in settings]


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
            if name in facts.WARN_BITS:
                value, text = facts.WARN_BITS[name]
                if "," in "".join(text):
                    raise ValueError("a warning must not contain a comma: %r" % (text,))
                w("<FuseWarning>%d,%s,%s,%s</FuseWarning>"
                  % (index_of[section], hexbyte(1 << bit), hexbyte(value << bit), bilingual(text)))
    w("</ISPInterface>")
    if calibration:
        w("<OscCal>")
        for j in range(calibration):
            w("<OCEntry>%d,%s</OCEntry>"
              % (j, bilingual(("calibration byte %d" % j, "Kalibrierbyte %d" % j))))
        w("</OscCal>")
    w("</PROGRAMMING>")
    single = len(sections) == 1
    w("<FUSE>")
    w("<LIST>[%s]</LIST>" % ("FUSE" if single else ":".join(s[0] for s in sections)))
    applied = set()
    for section, bits, default in sections:
        w("<%s>" % section)
        # FUSEn is bit n of the byte; a bit the controller does not use below its
        # highest one gets an element without name (it reads as 1, unprogrammed).
        by_bit = {bit: name for bit, name, _ in bits}
        top = max(by_bit) + 1 if by_bit else 0
        w("<NMB_FUSE_BITS>%d</NMB_FUSE_BITS>" % top)
        for bit in range(top):
            bit_default = 1 if default is None else (default >> bit) & 1
            name = by_bit.get(bit, "")
            text = bilingual(short_text(name)) if name else ""
            w("<FUSE%d><NAME>%s</NAME><TEXT>%s</TEXT><DEFAULT>%d</DEFAULT></FUSE%d>"
              % (bit, name, text, bit_default, bit))
        settings = fuse_settings(bits, desc, flash, applied)
        w("<NMB_TEXT>%d</NMB_TEXT>" % len(settings))
        for i, (mask, value, text) in enumerate(settings, 1):
            w("<TEXT%d><MASK>%s</MASK><VALUE>%s</VALUE><TEXT>%s</TEXT></TEXT%d>"
              % (i, hexbyte(mask), hexbyte(value), bilingual(text), i))
        w("</%s>" % section)
    w("</FUSE>")
    known = facts.PARTS.get(desc)
    if known:
        expected = {"clock", "bod"} | ({"boot"} if known[2] else set())
        for field in sorted(expected - applied):
            MISFITS.append("%s: the %s facts do not fit its fuse bits" % (desc, field))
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
        for _, names, title, values in facts.LOCK_FIELDS[:lock_bits // 2]:
            for k, name in enumerate(names):
                w("<LOCKBIT%d><NAME>%s</NAME><TEXT>%s</TEXT><DEFAULT>1</DEFAULT></LOCKBIT%d>"
                  % (bit + k, name, bilingual(title), bit + k))
            for v, text in values:
                settings.append((3 << bit, v << bit, text))
            bit += 2
        w("<NMB_TEXT>%d</NMB_TEXT>" % len(settings))
        for i, (mask, value, text) in enumerate(settings, 1):
            w("<TEXT%d><MASK>%s</MASK><VALUE>%s</VALUE><TEXT>%s</TEXT></TEXT%d>"
              % (i, hexbyte(mask), hexbyte(value), bilingual(text), i))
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
        lock_bits = facts.LOCK_BITS.get(desc, lock_bits)
        corrected = facts.DEFAULTS.get(desc, {})
        sections = [(section, bits, corrected.get(section, default)) for section, bits, default in sections]
        seen.add(desc.lower())
        SEEN.add(desc)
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
    only = {m.lower() for m in args.mcu}
    doc = build(args.conf, only)
    for line in MISFITS:
        sys.stderr.write("mkavrcxf: %s\n" % line)
    if UNDESCRIBED:
        sys.stderr.write("mkavrcxf: bits without a short text: %s\n" % " ".join(sorted(UNDESCRIBED)))
    missing = sorted(set(facts.PARTS) - SEEN) if not only else []
    if missing:
        sys.stderr.write("mkavrcxf: controllers of the fact table not written: %s\n" % " ".join(missing))
    if args.output:
        with open(args.output, "w", encoding="ascii", newline="") as f:
            f.write(doc)
    else:
        sys.stdout.write(doc)
    return 0


if __name__ == "__main__":
    sys.exit(main())
