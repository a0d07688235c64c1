#!/usr/bin/env python3
"""Builds Zentrim's controller database (resources/avr.cxf) from two free sources and our own
fact tables:

- avrdude.conf: controller names, signatures, flash size and page size, EEPROM size,
  calibration bytes, and where the lock bits lie on controllers without device facts;
- avr-libc's io headers (read through `avr-gcc -mmcu=X -E -dD -CC`): which controllers the
  compiler knows; the fuse bytes, bit names, factory defaults and lock bits of the
  controllers without device facts;
- devicefacts.txt beside this script (made by mkdevicefacts.py from the public device
  files): fuse bytes, bit fields, factory defaults, lock layout and what every defined value
  selects, for every controller that has a device file;
- sheetfacts.txt beside this script: the same facts for the controllers without a device
  file, taken from their data sheets;
- fusefacts.py beside this script: our sentences and short names in English and German,
  and the few data-sheet facts the device files leave out.

Every classic AVR that both sources know and that is programmed over ISP is written. With
device facts each defined value of a field is one setting that says what it selects, and
values the device file does not define are not offered; a single bit is a sentence, ticked
when programmed. Without them a multi-bit field gets one setting per value written out
("CKSEL = 0010"). Bits whose change cuts off ISP access get a warning. Texts are written as
~~key~~German~~English literals, which the program resolves to the user's language.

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

# The same table where "facts" names the facts of one value.
facts_mod = facts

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
        part = {"fields": {}, "memories": {}, "parent": parent}
        if parent and parent in parts:
            base = parts[parent]
            part["fields"] = dict(base["fields"])
            part["memories"] = {k: dict(v) for k, v in base["memories"].items()}
        # memories: memory "name" ... ;
        for mm in re.finditer(r'memory\s+"([^"]+)"(.*?)^\s*;', body, re.S | re.M):
            mem = part["memories"].setdefault(mm.group(1), {})
            alias = re.search(r'alias\s+"([^"]+)"', mm.group(2))
            if alias:
                mem["alias"] = alias.group(1)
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


# Bit names without a short text in the fact table (reported on stderr when the database is
# written).
UNDESCRIBED = set()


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


def single_bit_text(name, mcu=None):
    """A single bit, ticked when programmed: its sentence, or its name and what it is for."""
    if (mcu, name) in facts.PART_BIT_TEXT:
        return facts.PART_BIT_TEXT[(mcu, name)]
    if name in facts.BIT_TEXT:
        return facts.BIT_TEXT[name]
    en, de = short_text(name)
    if en == name:
        return ("%s programmed" % name, "%s programmiert" % name)
    return ("%s: %s, programmed" % (name, en), "%s: %s, programmiert" % (name, de))


def fuse_settings(bits, mcu=None):
    """The settings of one fuse byte of a controller without device facts: [(mask, value,
    (English, German))]. Multi-bit fields get one setting per value written out bit by bit;
    single bits a sentence, ticked when programmed. bits: [(bit, name, comment)]."""
    groups = []   # (lowest bit, settings)
    fields = {}
    order = []
    for bit, name, _ in bits:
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
            groups.append((low, [(1 << bit, 0, single_bit_text(name, mcu))]))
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


# ---------------------------------------------------------------- device facts

DEVICE_FACTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "devicefacts.txt")
# The same facts, in the same format, for controllers without a device file, taken from their
# data sheets by hand (each part names its source there).
SHEET_FACTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sheetfacts.txt")


def read_device_facts(path=DEVICE_FACTS):
    """{controller: [(section, initial, [(field, mask, bit names, [(value, facts)])])]} from our
    table of device facts (format in mkdevicefacts.py)."""
    parts = {}
    if not os.path.exists(path):
        return parts
    current = None
    for line in open(path, encoding="ascii"):
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "part":
            current = parts.setdefault(words[1], [])
        elif words[0] == "byte":
            current.append((words[1], int(words[2], 0), []))
        elif words[0] == "field":
            current[-1][2].append((words[1], int(words[2], 0), words[3:], []))
        elif words[0] == "value":
            current[-1][2][-1][3].append((int(words[1], 0), words[2:]))
    return parts


def show_freq(freq):
    """'8MHz' -> ('8 MHz', '8 MHz'), '8-MHz' -> ('8 MHz and up', 'ab 8 MHz'), '-0.9MHz' -> up to."""
    if freq == "-":
        return None
    m = re.fullmatch(r"([0-9.]*)(-?)([0-9.]*)(MHz|kHz)", freq)
    low, dash, high, unit = m.groups()
    if not dash:
        return ("%s %s" % (low, unit),) * 2
    if not high:
        return ("%s %s and up" % (low, unit), "ab %s %s" % (low, unit))
    if not low:
        return ("up to %s %s" % (high, unit), "bis %s %s" % (high, unit))
    return ("%s-%s %s" % (low, high, unit),) * 2


def show_startup(counts, delay):
    """'6CK/14CK', '65ms' -> start-up from power-down, then what a reset adds:
    ('6 CK from power-down, after a reset 14 CK + 65 ms more', ...); '1KCK', '4.1ms' ->
    ('1K CK + 4.1 ms',) * 2; None when the facts give no time. A delay '4.2ms/5.8ms' is the one
    with BODLEVEL unprogrammed, then programmed (the older controllers time it by the
    brown-out level)."""
    pieces = [re.sub(r"^(\d+K?)CK$", r"\1 CK", c) for c in counts.split("/") if c != "-"]
    later = ("", "")
    delays = []
    if delay != "-":
        delays = [d.replace("ms", " ms") for d in delay.split("/")]
        if len(delays) > 1:
            later = (" (%s with BODLEVEL programmed)" % delays[1],
                     " (%s mit programmiertem BODLEVEL)" % delays[1])
    if len(pieces) == 2:
        # the data sheets' start-up from power-down and the delay a reset adds to it
        reset = " + ".join(pieces[1:] + delays[:1])
        return ("%s from power-down, after a reset %s more%s" % (pieces[0], reset, later[0]),
                "%s aus Power-down, nach einem Reset zus\u00e4tzlich %s%s" % (pieces[0], reset, later[1]))
    pieces += delays[:1]
    if not pieces:
        return None
    return " + ".join(pieces) + later[0], " + ".join(pieces) + later[1]


CLOCK_SOURCES = {
    "ext": ("External clock", "Externer Takt"),
    "rc": ("Internal RC oscillator", "Interner RC-Oszillator"),
    "wd": ("Internal watchdog oscillator", "Interner Watchdog-Oszillator"),
    "ulp": ("Internal ultra-low-power oscillator", "Interner Ultra-Low-Power-Oszillator"),
    "lfxtal": ("Low-frequency crystal 32.768 kHz", "Uhrenquarz 32.768 kHz"),
    "xtal": ("External crystal", "Externer Quarz"),
    "cres": ("External ceramic resonator", "Externer Keramikresonator"),
    "xtalres": ("External crystal or resonator", "Externer Quarz oder Resonator"),
    "xtalcres": ("External crystal or ceramic resonator", "Externer Quarz oder Keramikresonator"),
    "cresext": ("External ceramic resonator or external clock", "Externer Keramikresonator oder externer Takt"),
    "fsxtal": ("External full-swing crystal", "Externer Quarz mit vollem Hub"),
    "fsosc": ("External full-swing oscillator", "Externer Oszillator mit vollem Hub"),
    "extrc": ("External RC oscillator", "Externer RC-Oszillator"),
    "pll": ("PLL clock", "PLL-Takt"),
    "trx": ("Crystal oscillator of the radio transceiver", "Quarzoszillator des Funk-Transceivers"),
}
CLOCK_FLAGS = {
    "intcap": (", internal capacitors", ", interne Kondensatoren"),
    "tiny15mode": (" (ATtiny15 mode)", " (ATtiny15-Modus)"),
    "crystal": (" with a crystal", " mit Quarz"),
    "resonator": (" with a ceramic resonator", " mit Keramikresonator"),
    "pllin-xtal": (", also feeding the PLL", ", speist auch die PLL"),
    "pllin-ext": (", also feeding the PLL", ", speist auch die PLL"),
}
PLL_INPUT = {
    "pllin-xtal": (" divided by 4, fed by the external crystal", " durch 4 geteilt, gespeist vom externen Quarz"),
    "pllin-ext": (" divided by 4, fed by the external clock", " durch 4 geteilt, gespeist vom externen Takt"),
}
STARTUP_NOTES = {
    "bod": (" (brown-out detection on)", " (Brown-out-Erkennung an)"),
    "fastrise": (" (fast rising power)", " (schnell steigende Versorgung)"),
    "slowrise": (" (slowly rising power)", " (langsam steigende Versorgung)"),
}
POWER_RISE = {"rise-vquick": ("very quickly rising power", "sehr schnell steigende Versorgung"),
              "rise-quick": ("quickly rising power", "schnell steigende Versorgung"),
              "rise-slow": ("slowly rising power", "langsam steigende Versorgung")}


def clock_text(mcu, facts, ckopt):
    """A clock value in words: source, frequency, then the start-up time."""
    source, freq, counts, delay = facts[:4]
    flags = facts[4:]
    en, de = CLOCK_SOURCES[source]
    if source in ("fsxtal", "fsosc"):
        freq = facts_mod.FULL_SWING_RANGE.get(mcu, facts_mod.FULL_SWING_DEFAULT)
    elif source == "rc" and freq == "-":
        freq = facts_mod.RC_FREQUENCY.get(mcu, "-")
    elif source == "pll" and freq == "-" and not any(f in PLL_INPUT for f in flags):
        freq = facts_mod.PLL_FREQUENCY.get(mcu, "-")
    shown = show_freq(freq)
    if shown:
        en, de = en + " " + shown[0], de + " " + shown[1]
    if source == "xtalres" and ckopt:
        en, de = en + " (1 MHz and up with CKOPT)", de + " (ab 1 MHz mit CKOPT)"
    for flag in flags:
        if source == "pll" and flag in PLL_INPUT:
            en, de = en + PLL_INPUT[flag][0], de + PLL_INPUT[flag][1]
        elif flag in CLOCK_FLAGS:
            en, de = en + CLOCK_FLAGS[flag][0], de + CLOCK_FLAGS[flag][1]
    startup = show_startup(counts, delay)
    notes = [STARTUP_NOTES[f] for f in flags if f in STARTUP_NOTES]
    rise = [POWER_RISE[f] for f in flags if f in POWER_RISE]
    choice = [f[6:] for f in flags if f.startswith("choice")]
    # values that select the same are told apart by a number
    variant = (" (variant %s)" % choice[0], " (Variante %s)" % choice[0]) if choice else ("", "")
    if startup:
        return ("%s; start-up %s%s%s" % (en, startup[0], "".join(n[0] for n in notes), variant[0]),
                "%s; Anlaufzeit %s%s%s" % (de, startup[1], "".join(n[1] for n in notes), variant[1]))
    if rise:
        return ("%s; start-up for %s%s" % (en, rise[0][0], variant[0]),
                "%s; Anlaufzeit f\u00fcr %s%s" % (de, rise[0][1], variant[1]))
    if choice:
        return ("%s; start-up variant %s" % (en, choice[0]), "%s; Anlaufvariante %s" % (de, choice[0]))
    # no start-up time known: what the value is meant for
    return en + "".join(n[0] for n in notes), de + "".join(n[1] for n in notes)


LOCK_CODES = {"none": 0b11, "prog": 0b10, "progver": 0b00}
BLB_CODES = {"none": 0b11, "spm": 0b10, "lpm": 0b01, "both": 0b00}
BOD_MODES = {"sampled": ("sampled", "abgetastet"), "enabled": ("on", "an"), "disabled": ("off", "aus")}


def lock_text(field, facts):
    """The sentence of a lock mode, from the lock table of fusefacts.py."""
    kind, mode = facts
    code = (LOCK_CODES if kind == "lock" else BLB_CODES)[mode]
    for name, _, _, values in facts_mod.LOCK_FIELDS:
        if name == field:
            return dict(values)[code]
    raise ValueError("no lock sentences for %s" % field)


def value_text(mcu, field, facts, flash_bytes, ckopt):
    kind = facts[0]
    if kind == "clock":
        return clock_text(mcu, facts[1:], ckopt)
    if kind == "bod":
        return facts_mod.BOD_OFF if facts[1] == "off" else facts_mod.bod_level(facts[1])
    if kind == "boot":
        # The data sheets count the boot section in words; a linker takes its byte address.
        words = int(facts[1])
        start = flash_bytes // 2 - words
        return ("Boot size %d words, start word 0x%04X = byte 0x%04X" % (words, start, 2 * start),
                "Bootbereich %d W\u00f6rter, Start Wort 0x%04X = Byte 0x%04X" % (words, start, 2 * start))
    if kind == "startup":
        # a start-up time without a choice of clock source
        startup = show_startup(facts[1], facts[2])
        return ("Start-up %s" % startup[0], "Anlaufzeit %s" % startup[1])
    if kind in ("lock", "blb"):
        return lock_text(field, facts)
    if kind == "bodmode":
        en, de = short_text(field)
        mode = BOD_MODES[facts[1]]
        return ("%s: %s" % (en, mode[0]), "%s: %s" % (de, mode[1]))
    if kind == "ulp":
        freq = show_freq(facts[1])
        return ("Ultra-low-power oscillator %s" % freq[0], "Ultra-Low-Power-Oszillator %s" % freq[1])
    raise ValueError("%s: no words for %s" % (mcu, " ".join(facts)))


def start_up_bits(field, mask):
    """The start-up (SUT) bits of a clock field: above its CKSEL bits, which are the lowest
    four (two when the field has four bits), at most two; none in a field of CKSEL alone."""
    if "SUT" not in field.split("_"):
        return 0
    positions = [b for b in range(8) if mask >> b & 1]
    cksel = 4 if len(positions) > 4 else 2
    return sum(1 << b for b in positions[cksel:cksel + 2])


def device_settings(mcu, fields, flash_bytes, ckopt=False):
    """The settings of one byte from the device facts: each named value of a field one setting,
    a single bit without named values a sentence ticked when programmed. A brown-out enable bit
    and a one-bit level in the same byte form one choice, as they act together. Clock settings
    come by source, each with its start-up times; the other choices from the unprogrammed
    value down."""
    by_name = {f[0]: f for f in fields}
    settings = []
    combined = set()
    level = by_name.get("BODLEVEL")
    enable = by_name.get("BODEN")
    if level and enable and level[3] and bin(level[1]).count("1") == 1:
        combined = {"BODEN", "BODLEVEL"}
    for name, mask, bits, values in fields:
        if name in combined:
            if name == "BODLEVEL":
                continue
            # off first (the level left unprogrammed, then each other level), then on at each level
            lmask = level[1]
            for v, facts in sorted(level[3], key=lambda e: -e[0]):
                if v == lmask:
                    text = facts_mod.BOD_OFF
                else:
                    text = ("Brown-out detection off, level set to %s V" % facts[1],
                            "Brown-out-Erkennung aus, Schwelle auf %s V" % facts[1])
                settings.append((mask | lmask, v | mask, text))
            for v, facts in sorted(level[3], key=lambda e: -e[0]):
                settings.append((mask | lmask, v, facts_mod.bod_level(facts[1])))
            continue
        if values:
            if values[0][1][0] == "clock":
                # by source, each with its start-up times
                sut = start_up_bits(name, mask)
                order = sorted(values, key=lambda e: (e[0] & ~sut, e[0] & sut))
            elif values[0][1][0] in ("lock", "blb"):
                # in the order of the lock table's sentences
                ranks = [lock_text(name, facts) for _, facts in values]
                known = [text for field, _, _, entries in facts_mod.LOCK_FIELDS if field == name
                         for _, text in entries]
                order = [value for _, value in sorted(zip(ranks, values), key=lambda e: known.index(e[0]))]
            else:
                order = sorted(values, key=lambda e: -e[0])
            for v, facts in order:
                settings.append((mask, v, value_text(mcu, name, facts, flash_bytes, ckopt)))
        elif len(bits) == 1:
            settings.append((mask, 0, single_bit_text(name)))
        else:
            raise ValueError("%s: field %s has several bits but no named values" % (mcu, name))
    return settings


# ---------------------------------------------------------------- writing


def hexbyte(v):
    return "0x%02X" % v


def lock_layout(lock_bits, offset):
    """Lock bits of a controller without device facts: the fields of fusefacts.py from the given
    bit on. Returns ({bit: (name, tool tip)}, [(mask, value, text)])."""
    bits = {}
    settings = []
    bit = offset
    for _, names, title, values in facts.LOCK_FIELDS[:lock_bits // 2]:
        for k, name in enumerate(names):
            bits[bit + k] = (name, title)
        for v, text in values:
            settings.append((3 << bit, v << bit, text))
        bit += 2
    return bits, settings


def device_lock(mcu, lock_fields):
    """Lock bits from the device facts, in the same form as lock_layout."""
    titles = {name: title for name, _, title, _ in facts.LOCK_FIELDS}
    bits = {}
    for name, mask, names, _ in lock_fields:
        title = titles.get(name) or short_text(name)
        for k, bit in enumerate(b for b in range(8) if mask >> b & 1):
            bits[bit] = (names[k], title)
    return bits, device_settings(mcu, lock_fields, 0)


def clock_warnings(mcu, sections, device_fields):
    """[(section, mask, value)] of the clock selections outside the chip on a controller whose
    factory clock is inside it, as few mask/value pairs as cover them, none overlapping another:
    a pair may take in a value the device facts leave undefined, never one inside the chip. None without device
    facts, which alone say what a value selects."""
    out = []
    for section, _, default in sections:
        for name, mask, _, values in (device_fields or {}).get(section, []):
            if not values or values[0][1][0] != "clock" or default is None:
                continue
            kinds = {v: f[1] for v, f in values}
            if kinds.get(default & mask) not in facts.INTERNAL_CLOCKS:
                continue
            # a value a pair takes in is not taken in by another: one warning for each value
            taken = [v for v, kind in kinds.items() if kind in facts.INTERNAL_CLOCKS]
            outside = sorted(v for v, kind in kinds.items() if kind not in facts.INTERNAL_CLOCKS)
            every = [v for v in range(256) if v & ~mask == 0]
            pairs = []
            for v in outside:
                if any(v & m == value for m, value in pairs):
                    continue
                m = mask
                for bit in reversed(range(8)):
                    wider = m & ~(1 << bit)
                    if m >> bit & 1 and not any(t & wider == v & wider for t in taken):
                        m = wider
                pairs.append((m, v & m))
                taken += [x for x in every if x & m == v & m]
            out += [(section, m, value) for m, value in pairs]
    return out


def part_xml(desc, sig, flash, flash_page, eeprom, calibration, sections, lock, device_fields=None):
    """One controller. sections: [(section, [(bit, name, comment)], default)]; lock: None or
    ({bit: (name, tool tip)}, settings); device_fields: {section: fields} when the device facts
    give the settings."""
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
    if lock:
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
    for section, mask, value in clock_warnings(desc, sections, device_fields):
        w("<FuseWarning>%d,%s,%s,%s</FuseWarning>"
          % (index_of[section], hexbyte(mask), hexbyte(value), bilingual(facts.CLOCK_WARNING)))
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
        if device_fields is not None:
            ckopt = any(f[0] == "CKOPT" for fields in device_fields.values() for f in fields)
            settings = device_settings(desc, device_fields[section], flash, ckopt)
        else:
            settings = fuse_settings(bits, desc)
        w("<NMB_TEXT>%d</NMB_TEXT>" % len(settings))
        for i, (mask, value, text) in enumerate(settings, 1):
            w("<TEXT%d><MASK>%s</MASK><VALUE>%s</VALUE><TEXT>%s</TEXT></TEXT%d>"
              % (i, hexbyte(mask), hexbyte(value), bilingual(text), i))
        w("</%s>" % section)
    w("</FUSE>")
    w("<FUSEDEFAULT>")
    for section, _, default in sections:
        if default is not None:
            w("<%s>%s</%s>" % (section, hexbyte(default), section))
    w("</FUSEDEFAULT>")
    if lock:
        lock_bits, settings = lock
        w("<LOCKBIT>")
        top = max(lock_bits) + 1
        w("<NMB_LOCK_BITS>%d</NMB_LOCK_BITS>" % top)
        # a bit below the highest lock bit that is none gets an element without name
        for bit in range(top):
            name, title = lock_bits.get(bit, ("", None))
            w("<LOCKBIT%d><NAME>%s</NAME><TEXT>%s</TEXT><DEFAULT>1</DEFAULT></LOCKBIT%d>"
              % (bit, name, bilingual(title) if title else "", bit))
        w("<NMB_TEXT>%d</NMB_TEXT>" % len(settings))
        for i, (mask, value, text) in enumerate(settings, 1):
            w("<TEXT%d><MASK>%s</MASK><VALUE>%s</VALUE><TEXT>%s</TEXT></TEXT%d>"
              % (i, hexbyte(mask), hexbyte(value), bilingual(text), i))
        # Every value with LB1 or LB2 programmed forbids programming: the lock warns of it.
        lb = sum(1 << bit for bit, (name, _) in lock_bits.items() if name in facts.LOCK_WARN_BITS)
        if lb:
            w("<UNLOCKED>0xFF</UNLOCKED>")
            w("<LOCKWARNMASK>%s</LOCKWARNMASK>" % hexbyte(lb))
            w("<LOCKWARNING>%s</LOCKWARNING>" % bilingual(facts.LOCK_WARNING))
        w("</LOCKBIT>")
    w("</AVRPART>")
    return "\r\n".join(out)


def flash_page_size(flash):
    """The page size of page-programmed flash, 0 for flash written byte by byte."""
    if flash.get("paged", "no").strip() != "yes":
        return 0
    size = conf_int(flash.get("page_size"), 0)
    return size if size > 1 else 0


def lock_offset(memory):
    """The lowest lock bit of a controller in avrdude's configuration: the lowest bit its lock
    write command takes from the value ("i"); the older controllers keep them in bits 1 and 2."""
    command = memory.get("write", "").strip('"').replace(".", "")
    positions = [7 - k % 8 for k, c in enumerate(command.replace("--", "")) if c == "i"]
    return min(positions) if positions else 0


DEVICES = {}


def build(conf, only):
    DEVICES.update(read_device_facts())
    DEVICES.update(read_device_facts(SHEET_FACTS))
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
        # A controller avr-gcc does not know is programmed as its avrdude parent (the "R"
        # variants of a tinyAVR, the LGT8F parts): the parent's header, and its facts where it
        # has none of its own.
        parent = parts.get(part.get("parent") or "", {}).get("fields", {}).get("desc", "").strip('"')
        header = read_io_header(desc)
        device = DEVICES.get(desc)
        if header is None and parent:
            header = read_io_header(parent)
            device = device or DEVICES.get(parent)
        if header is None:
            continue
        sections, lock_bits = read_fuses(header)
        # without fuse bits in avr-libc's header the device facts alone give them
        if not sections and not device:
            continue
        device_fields = None
        if device:
            # The device facts give bytes, bits, defaults and settings.
            sections = []
            device_fields = {}
            lock = None
            for section, initial, fields in device:
                # a single fuse byte is written as the low byte, listed as FUSE
                section = "LOW" if section == "FUSE" else section
                if section == "LOCK":
                    lock = device_lock(desc, fields)
                    continue
                bits = [(bit, names[k], "") for name, mask, names, _ in fields
                        for k, bit in enumerate(b for b in range(8) if mask >> b & 1)]
                sections.append((section, sorted(bits), initial))
                device_fields[section] = fields
        else:
            lock = lock_layout(lock_bits, lock_offset(mems.get("lock", {}))) if lock_bits else None
        seen.add(desc.lower())
        chunks.append(part_xml(
            desc, "%02X%02X" % (conf_int(sig[1]), conf_int(sig[2])),
            conf_int(mems["flash"].get("size")),
            flash_page_size(mems["flash"]),
            conf_int(mems.get("eeprom", {}).get("size"), 0),
            conf_int(mems.get("calibration", {}).get("size"), 0),
            sections, lock, device_fields))
    chunks += build_folded(parts, only, seen)
    chunks += build_modern(conf, only, seen)
    return "<AVR>\r\n" + "\r\n".join(chunks) + "\r\n</AVR>\r\n"


# ---------------------------------------------------------------- UPDI, TPI and PDI parts

import modernwords as words  # noqa: E402  (our words for their configuration bytes)

MODERN_FACTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "modernfacts.txt")
MODERN_MODES = (("PM_UPDI", "UPDI"), ("PM_PDI", "PDI"), ("PM_TPI", "TPI"))
# Controllers avrdude.conf folds into another entry: (name, signature, avrdude's entry).
# AT90S2323 and ATtiny22 (data sheets: signatures 1E 91 02 and 1E 91 06) are programmed as
# avrdude's AT90S2343, whose commands they share.
DX_LOCK_KEY = {"NOLOCK": 0x5CC5C55C, "RWLOCK": 0xA33A3AA3}
FOLDED_PARTS = (("AT90S2323", "9102", "AT90S2343"), ("ATtiny22", "9106", "AT90S2343"))
# Factory values where avr-libc's header and the data sheet disagree: the AT90S2323 leaves the
# factory with SPIEN programmed (data sheet 1004, "Fuse Bits"; a chip that answers over ISP has
# it at 0), FSTRT unprogrammed; avr-libc says 0xFF.
FOLDED_DEFAULTS = {"AT90S2323": 0xDF}


def modern_interface(part):
    modes = part["fields"].get("prog_modes", "")
    for mode, name in MODERN_MODES:
        if mode in modes:
            return name
    return None


def modern_part_names(conf):
    """The UPDI, TPI and PDI controllers of avrdude.conf, in its order (family entries left out)."""
    parts, order = parse_avrdude_conf(conf)
    names = []
    for pid in order:
        desc = parts[pid]["fields"].get("desc", "").strip('"')
        if pid.startswith(".") or not desc or not modern_interface(parts[pid]):
            continue
        names.append(desc)
    return names


def read_modern_facts(path=MODERN_FACTS):
    """{controller: [item]}; an item is ("cfg"|"lock", name, offset or size, initial, fields),
    a field (name, mask, [(value, token)])."""
    parts = {}
    if not os.path.exists(path):
        return parts
    current = None
    for line in open(path, encoding="ascii"):
        w = line.split()
        if not w or w[0].startswith("#"):
            continue
        if w[0] == "part":
            current = parts.setdefault(w[1], [])
        elif w[0] in ("cfg", "lock"):
            current.append((w[0], w[1], int(w[2], 0), int(w[3], 0), []))
        elif w[0] == "field":
            current[-1][4].append((w[1], int(w[2], 0), []))
        elif w[0] == "value":
            current[-1][4][-1][2].append((int(w[1], 0), w[2]))
    return parts


def modern_value_text(desc, field, token):
    text = words.value_text(field, token)
    if text is None:
        UNDESCRIBED.add("%s=%s" % (field, token))
        return ("%s = %s" % (field, token),) * 2
    return text


def modern_settings(desc, interface, fields):
    """Settings of one configuration byte: each defined value of a field one setting; a single
    bit a sentence ticked when the state it names is set (programmed, 0, or for a function
    that is on at 1, the bit at 1)."""
    settings = []
    for name, mask, values in fields:
        if values:
            for v, token in sorted(values, key=lambda e: e[0]):
                settings.append((mask, v, modern_value_text(desc, name, token)))
        elif bin(mask).count("1") == 1:
            if interface == "PDI" and name in words.XMEGA_BIT_TEXT:
                settings.append((mask, 0, words.XMEGA_BIT_TEXT[name]))
            elif name in words.BIT_PROGRAMMED_TEXT:
                settings.append((mask, 0, words.BIT_PROGRAMMED_TEXT[name]))
            elif name in words.BIT_ON_TEXT:
                # on at 1: the box is ticked when the bit is 1, and its sentence says what
                # the tick does
                settings.append((mask, mask, words.BIT_ON_TEXT[name]))
            else:
                settings.append((mask, 0, single_bit_text(name)))
    return settings


def modern_warnings(desc, interface, index, fields):
    out = []
    for name, mask, values in fields:
        for v, token in values:
            if (name, token) == ("UPDIPINCFG", "GPIO"):
                out.append((index, mask, v, words.UPDI_PIN_WARNING))
                continue
            text = words.WARN_VALUES.get((name, token))
            if not text:
                continue
            # the megaAVR 0 and AVR Dx parts have a UPDI pin of their own
            if not desc.startswith(words.UPDI_ON_RESET_PIN) or interface != "UPDI":
                continue
            out.append((index, mask, v, text))
        if interface == "PDI" and name == "JTAGEN":
            out.append((index, mask, mask, words.XMEGA_JTAG_WARNING))
        if interface == "TPI" and name == "RSTDISBL":
            out.append((index, mask, 0, words.TPI_RSTDISBL_WARNING))
    return out


def modern_part_xml(desc, pid, interface, part, facts):
    mems = part["memories"]
    sig = part["fields"].get("signature", "").replace(",", " ").split()
    flash = mems.get("flash", {})
    eeprom = mems.get("eeprom", {})
    user = mems.get("userrow") or mems.get("usersig") or {}
    if "alias" in user:
        user = mems.get(user["alias"], {})
    # avrdude's configuration byte memories by offset: fuseN, its data-sheet alias, the byte
    # it lies at counted from the first
    fuse_mems = {}
    aliases = {}
    for name, mem in mems.items():
        if "alias" in mem:
            aliases.setdefault(mem["alias"], []).append(name)
    for name, mem in mems.items():
        if re.fullmatch(r"fuse\d?", name) and "size" in mem:
            number = int(name[4:]) if len(name) > 4 else 0
            fuse_mems[number] = name
    lock_mem = "lockbits" if "lockbits" in mems else "lock"
    lock_size = conf_int(mems.get(lock_mem, {}).get("size"), 1)

    out = []
    w = out.append
    w('<AVRPART mcu="%s" sig="%02X%02X" parseOnlyWhenUse="1">' % (desc, conf_int(sig[1]), conf_int(sig[2])))
    w("<ADMIN><PART_NAME>%s</PART_NAME><INTERFACE>%s</INTERFACE><DUDE_PART>%s</DUDE_PART></ADMIN>"
      % (desc, interface, pid))
    w("<PROG_FLASH>%d</PROG_FLASH>" % conf_int(flash.get("size")))
    if conf_int(flash.get("page_size"), 0) > 1:
        w("<PROG_FLASH_PAGE>%d</PROG_FLASH_PAGE>" % conf_int(flash.get("page_size")))
    w("<EEPROM>%d</EEPROM>" % conf_int(eeprom.get("size"), 0))
    if conf_int(eeprom.get("page_size"), 0) > 1:
        w("<EEPROM_PAGE>%d</EEPROM_PAGE>" % conf_int(eeprom.get("page_size")))
    if user:
        w("<USERROW>%d</USERROW>" % conf_int(user.get("size"), 0))
        w("<USERROW_PAGE>%d</USERROW_PAGE>" % conf_int(user.get("page_size"), 0))

    cfgs = [item for item in facts if item[0] == "cfg"]
    locks = [item for item in facts if item[0] == "lock"]
    if not locks and lock_size == 4:
        # the AVR DD and EA parts without a device file here: the 32-bit key of the AVR Dx
        # device files, which their data sheets give alike
        locks = [("lock", "KEY", 4, DX_LOCK_KEY["NOLOCK"],
                  [("KEY", 0xFFFFFFFF, sorted(((v, k) for k, v in DX_LOCK_KEY.items()), reverse=True))])]
    # the bytes: from the device facts, else avrdude's memories named by their alias
    if not cfgs:
        for number in sorted(fuse_mems):
            name = fuse_mems[number]
            named = [a for a in aliases.get(name, []) if not a.startswith("fuse")]
            # the data-sheet name: XMEGA's FUSEBYTEn, else avrdude's first alias
            title = ("FUSEBYTE%d" % number if interface == "PDI" else
                     named[0].upper() if named else ("FUSE" if name == "fuse" else name.upper()))
            cfgs.append(("cfg", title, number, None, []))
    bytes_out = []
    # bytes avrdude has no memory for (XMEGA E5 FUSEBYTE6, A4U FUSEBYTE0): shown, never read
    # nor written
    unreachable = []
    for _, title, offset, initial, fields in cfgs:
        name = fuse_mems.get(offset)
        if interface == "TPI":
            name = "fuse"
        if name is None:
            unreachable.append((title, "", "", offset, initial, fields))
            continue
        key = title.lower() if title.lower() in aliases.get(name, []) else name
        if interface == "TPI":
            # the one configuration byte of the TPI parts
            title = "CONFIG"
        bytes_out.append((title, key, name, offset, initial, fields))

    w("<PROGRAMMING>")
    w("<ISPInterface>")
    for index, (title, key, name, offset, initial, fields) in enumerate(bytes_out):
        for i, mask, value, text in modern_warnings(desc, interface, index, fields):
            w("<FuseWarning>%d,%s,%s,%s</FuseWarning>" % (i, hexbyte(mask), hexbyte(value), bilingual(text)))
    w("</ISPInterface>")
    w("</PROGRAMMING>")
    w("<FUSE>")
    w("<LIST>[%s]</LIST>" % ":".join(b[0] for b in bytes_out))
    if unreachable:
        w("<NOMEMORY>[%s]</NOMEMORY>" % ":".join(b[0] for b in unreachable))
    for title, key, name, offset, initial, fields in bytes_out + unreachable:
        w("<%s>" % title)
        w("<KEY>%s</KEY><MEMORY>%s</MEMORY><OFFSET>%d</OFFSET>" % (key, name, offset))
        w("<CAPTION>%s</CAPTION>" % bilingual(words.BYTE_TEXT.get(title, (title, title))))
        by_bit = {}
        for fname, mask, _ in fields:
            bits = [b for b in range(8) if mask >> b & 1]
            for k, b in enumerate(bits):
                by_bit[b] = (fname if len(bits) == 1 else "%s%d" % (fname, k), fname)
        if not fields:
            # a byte of its own meaning (a size or an end in blocks): its bits are the number
            for b in range(8):
                by_bit[b] = ("%s%d" % (title, b), title)
        w("<NMB_FUSE_BITS>8</NMB_FUSE_BITS>")
        for b in range(8):
            bit_default = 1 if initial is None else (initial >> b) & 1
            bname, fname = by_bit.get(b, ("", None))
            text = ""
            if fname:
                own = words.XMEGA_FIELD_TEXT.get(fname) if interface == "PDI" else None
                text = bilingual(own or words.FIELD_TEXT.get(fname) or words.BYTE_TEXT.get(fname) or (fname, fname))
            w("<FUSE%d><NAME>%s</NAME><TEXT>%s</TEXT><DEFAULT>%d</DEFAULT></FUSE%d>" % (b, bname, text, bit_default, b))
        settings = modern_settings(desc, interface, fields)
        w("<NMB_TEXT>%d</NMB_TEXT>" % len(settings))
        for i, (mask, value, text) in enumerate(settings, 1):
            w("<TEXT%d><MASK>%s</MASK><VALUE>%s</VALUE><TEXT>%s</TEXT></TEXT%d>"
              % (i, hexbyte(mask), hexbyte(value), bilingual(text), i))
        w("</%s>" % title)
    w("</FUSE>")
    w("<FUSEDEFAULT>")
    for title, key, name, offset, initial, fields in bytes_out + unreachable:
        if initial is not None:
            w("<%s>%s</%s>" % (title, hexbyte(initial), title))
    w("</FUSEDEFAULT>")
    if locks:
        _, lname, size, initial, fields = locks[0]
        if size == 1 and lock_size == 1:
            w("<LOCKBIT>")
            w("<MEMORY>%s</MEMORY><LOCKKIND>%s</LOCKKIND><UNLOCKED>%s</UNLOCKED>"
              % (lock_mem, "key" if interface == "UPDI" else "bits", hexbyte(initial)))
            lock_bits = {}
            for fname, mask, _ in fields:
                bits = [b for b in range(8) if mask >> b & 1]
                for k, b in enumerate(bits):
                    lock_bits[b] = ("%s%d" % (fname, k) if len(bits) > 1 else fname, fname)
            top = max(lock_bits) + 1 if lock_bits else 8
            w("<NMB_LOCK_BITS>%d</NMB_LOCK_BITS>" % top)
            for b in range(top):
                bname, fname = lock_bits.get(b, ("", None))
                text = bilingual(words.FIELD_TEXT.get(fname, (fname, fname))) if fname else ""
                w("<LOCKBIT%d><NAME>%s</NAME><TEXT>%s</TEXT><DEFAULT>%d</DEFAULT></LOCKBIT%d>"
                  % (b, bname, text, (initial >> b) & 1, b))
            settings = []
            for fname, mask, values in fields:
                for v, token in sorted(values, key=lambda e: -e[0]):
                    settings.append((mask, v, modern_value_text(desc, fname, token)))
            w("<NMB_TEXT>%d</NMB_TEXT>" % len(settings))
            for i, (mask, value, text) in enumerate(settings, 1):
                w("<TEXT%d><MASK>%s</MASK><VALUE>%s</VALUE><TEXT>%s</TEXT></TEXT%d>"
                  % (i, hexbyte(mask), hexbyte(value), bilingual(text), i))
            if interface == "PDI":
                # only LB locks the chip against the programmer; the boot lock bits limit the
                # program's own SPM and LPM
                lb = sum(mask for fname, mask, _ in fields if fname == "LB")
                w("<LOCKWARNING>%s</LOCKWARNING><LOCKWARNMASK>%s</LOCKWARNMASK>"
                  % (bilingual(words.XMEGA_LOCK_WARNING), hexbyte(lb)))
            else:
                w("<LOCKWARNING>%s</LOCKWARNING>" % bilingual(words.LOCK_WARNING))
            w("</LOCKBIT>")
        else:
            # the AVR Dx key: a number of several bytes, unlocked only at its one value
            w("<LOCKKEY><MEMORY>%s</MEMORY><SIZE>%d</SIZE><UNLOCKED>0x%0*X</UNLOCKED>"
              % (lock_mem, size, 2 * size, initial))
            for fname, mask, values in fields:
                for v, token in values:
                    w("<KEYVALUE><VALUE>0x%0*X</VALUE><TEXT>%s</TEXT></KEYVALUE>"
                      % (2 * size, v, bilingual(modern_value_text(desc, fname, token))))
            w("<LOCKWARNING>%s</LOCKWARNING>" % bilingual(words.LOCK_WARNING))
            w("</LOCKKEY>")
    elif lock_mem in mems:
        # no device facts: the lock as avrdude names it, unlocked at 0xFF (XMEGA's lock bits)
        w("<LOCKBIT><MEMORY>%s</MEMORY><LOCKKIND>bits</LOCKKIND><UNLOCKED>0xFF</UNLOCKED>" % lock_mem)
        w("<LOCKWARNING>%s</LOCKWARNING>" % bilingual(words.LOCK_WARNING))
        w("<NMB_LOCK_BITS>8</NMB_LOCK_BITS>")
        for b in range(8):
            w("<LOCKBIT%d><NAME></NAME><TEXT></TEXT><DEFAULT>1</DEFAULT></LOCKBIT%d>" % (b, b))
        w("<NMB_TEXT>0</NMB_TEXT>")
        w("</LOCKBIT>")
    w("</AVRPART>")
    return "\r\n".join(out)


def build_folded(parts, only, seen):
    """The controllers avrdude.conf folds into another entry, each with its own name,
    signature and fuse bits (avr-libc), and the avrdude entry that programs it."""
    chunks = []
    by_desc = {p["fields"].get("desc", "").strip('"'): p for p in parts.values()}
    for name, sig, host in FOLDED_PARTS:
        if name.lower() in seen or (only and name.lower() not in only) or host not in by_desc:
            continue
        header = read_io_header(name)
        sections, lock_bits = read_fuses(header) if header else (None, 0)
        if not sections:
            continue
        if name in FOLDED_DEFAULTS:
            section, bits, _ = sections[0]
            default = FOLDED_DEFAULTS[name]
            sections = [(section, bits, default)] + sections[1:]
        mems = by_desc[host]["memories"]
        lock = lock_layout(lock_bits, lock_offset(mems.get("lock", {}))) if lock_bits else None
        seen.add(name.lower())
        xml = part_xml(name, sig, conf_int(mems["flash"].get("size")), flash_page_size(mems["flash"]),
                       conf_int(mems.get("eeprom", {}).get("size"), 0),
                       conf_int(mems.get("calibration", {}).get("size"), 0), sections, lock)
        chunks.append(xml.replace("</PART_NAME></ADMIN>",
                                  "</PART_NAME><DUDE_PART>%s</DUDE_PART></ADMIN>" % host, 1))
    return chunks


def build_modern(conf, only, seen):
    facts = read_modern_facts()
    parts, order = parse_avrdude_conf(conf)
    chunks = []
    for pid in order:
        part = parts[pid]
        desc = part["fields"].get("desc", "").strip('"')
        interface = modern_interface(part)
        if pid.startswith(".") or not desc or not interface or desc.lower() in seen:
            continue
        if only and desc.lower() not in only:
            continue
        sig = part["fields"].get("signature", "").replace(",", " ").split()
        if len(sig) != 3 or "flash" not in part["memories"]:
            continue
        seen.add(desc.lower())
        chunks.append(modern_part_xml(desc, pid, interface, part, facts.get(desc, [])))
    return chunks


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--conf", default="/etc/avrdude.conf")
    ap.add_argument("--mcu", action="append", default=[], help="only these controllers")
    ap.add_argument("-o", "--output")
    args = ap.parse_args()
    only = {m.lower() for m in args.mcu}
    doc = build(args.conf, only)
    if UNDESCRIBED:
        sys.stderr.write("mkavrcxf: bits without a short text: %s\n" % " ".join(sorted(UNDESCRIBED)))
    if args.output:
        with open(args.output, "w", encoding="ascii", newline="") as f:
            f.write(doc)
    else:
        sys.stdout.write(doc)
    return 0


if __name__ == "__main__":
    sys.exit(main())
