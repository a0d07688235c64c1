"""What the fuse and lock settings of the classic AVRs select: our own table, written from the
controllers' data sheets and device files (facts only: masks, values and what a value selects).

mkavrcxf.py turns it into the setting texts of resources/avr.cxf. Every text exists in English
and German; numbers are written the same in both, only the words differ.

A clock scheme lists what CKSEL together with SUT selects; its value counts the field's bits in
the order of its bit names (CKSEL0 first), so on most controllers it equals the fuse byte's bits
0..5. A brown-out scheme lists the levels of its bits, a boot scheme only needs the smallest boot
section in words (each further step doubles it; the section ends at the end of the flash).
Combinations the data sheets call reserved are left out.
"""

# ---------------------------------------------------------------- clock sources

EXT_CLOCK = ("External clock", "Externer Takt")
RC_128K = ("Internal 128 kHz RC oscillator", "Interner 128-kHz-RC-Oszillator")
WD_128K = ("Internal 128 kHz watchdog oscillator", "Interner 128-kHz-Watchdog-Oszillator")
LOW_FREQ_CRYSTAL = ("Low-frequency crystal 32.768 kHz", "Uhrenquarz 32.768 kHz")
FULL_SWING = ("External full-swing crystal 0.4-20 MHz", "Externer Quarz mit vollem Hub 0.4-20 MHz")
PLL_16M = ("Internal PLL 16 MHz", "Interne PLL 16 MHz")
TINY15_RC = ("Internal RC oscillator 6.4 MHz (ATtiny15 mode)", "Interner RC-Oszillator 6.4 MHz (ATtiny15-Modus)")


def rc(frequency):
    return ("Internal RC oscillator " + frequency, "Interner RC-Oszillator " + frequency)


def crystal(low, high=None):
    if high is None:
        return ("External crystal %s MHz and up" % low, "Externer Quarz ab %s MHz" % low)
    return ("External crystal %s-%s MHz" % (low, high), "Externer Quarz %s-%s MHz" % (low, high))


def ext_rc(low, high):
    if low is None:
        return ("External RC oscillator up to %s MHz" % high, "Externer RC-Oszillator bis %s MHz" % high)
    return ("External RC oscillator %s-%s MHz" % (low, high), "Externer RC-Oszillator %s-%s MHz" % (low, high))


# A crystal whose range CKOPT widens (ATmega8 generation).
def ckopt_crystal(low, high):
    return ("External crystal %s-%s MHz (1 MHz and up with CKOPT)" % (low, high),
            "Externer Quarz %s-%s MHz (ab 1 MHz mit CKOPT)" % (low, high))


CKOPT_RESONATOR = ("External ceramic resonator 0.4-0.9 MHz (crystal 1 MHz and up with CKOPT)",
                   "Externer Keramikresonator 0.4-0.9 MHz (Quarz ab 1 MHz mit CKOPT)")

# ---------------------------------------------------------------- start-up times by SUT


def each_sut(cksel, source, times):
    """One entry per start-up time; times maps SUT to the start-up text."""
    return [(cksel, sut, source, time) for sut, time in times]


def crystal_range(cksel_high, source, times):
    """Crystals: CKSEL3..1 choose the range, CKSEL0 with SUT the start-up time;
    times is a list of ((CKSEL0, SUT), text)."""
    return [((cksel_high << 1) | ck0, sut, source, time) for (ck0, sut), time in times]


# Crystal start-up (CKSEL0, SUT) of the ATmega8 generation.
XTAL_OLD = [
    ((0, 0), "258 CK + 4 ms"), ((0, 1), "258 CK + 64 ms"), ((0, 2), "1K CK + 0 ms"),
    ((0, 3), "1K CK + 4 ms"), ((1, 0), "1K CK + 64 ms"), ((1, 1), "16K CK + 0 ms"),
    ((1, 2), "16K CK + 4 ms"), ((1, 3), "16K CK + 64 ms"),
]
# Crystal start-up (CKSEL0, SUT) of the later controllers.
XTAL = [
    ((0, 0), "258 CK + 14 CK + 4.1 ms"), ((0, 1), "258 CK + 14 CK + 65 ms"),
    ((0, 2), "1K CK + 14 CK + 0 ms"), ((0, 3), "1K CK + 14 CK + 4.1 ms"),
    ((1, 0), "1K CK + 14 CK + 65 ms"), ((1, 1), "16K CK + 14 CK + 0 ms"),
    ((1, 2), "16K CK + 14 CK + 4.1 ms"), ((1, 3), "16K CK + 14 CK + 65 ms"),
]
# The four crystal ranges CKSEL 1000..1111 of the later controllers.
XTAL_RANGES = [(0b100, crystal("0.4", "0.9")), (0b101, crystal("0.9", "3")),
               (0b110, crystal("3", "8")), (0b111, crystal("8"))]

SUT_6CK_OLD = [(0, "6 CK + 0 ms"), (1, "6 CK + 4 ms"), (2, "6 CK + 64 ms")]
SUT_6_14CK = [(0, "6 CK + 14 CK + 0 ms"), (1, "6 CK + 14 CK + 4.1 ms"), (2, "6 CK + 14 CK + 65 ms")]
SUT_6_14CK_64 = [(0, "6 CK + 14 CK + 0 ms"), (1, "6 CK + 14 CK + 4 ms"), (2, "6 CK + 14 CK + 64 ms")]
SUT_14CK = [(0, "14 CK + 0 ms"), (1, "14 CK + 4.1 ms"), (2, "14 CK + 65 ms")]
SUT_14CK_64 = [(0, "14 CK + 0 ms"), (1, "14 CK + 4 ms"), (2, "14 CK + 64 ms")]


def scheme_mega8():
    """ATmega8, 16, 32, 64, 128: four internal RC frequencies, external RC, CKOPT crystals."""
    entries = each_sut(0b0000, EXT_CLOCK, SUT_6CK_OLD)
    for cksel, mhz in ((0b0001, "1 MHz"), (0b0010, "2 MHz"), (0b0011, "4 MHz"), (0b0100, "8 MHz")):
        entries += each_sut(cksel, rc(mhz), SUT_6CK_OLD)
    ext_times = [(0, "18 CK + 0 ms"), (1, "18 CK + 4 ms"), (2, "18 CK + 64 ms"), (3, "6 CK + 4 ms")]
    for cksel, low, high in ((0b0101, None, "0.9"), (0b0110, "0.9", "3"), (0b0111, "3", "8"),
                             (0b1000, "8", "12")):
        entries += each_sut(cksel, ext_rc(low, high), ext_times)
    entries += each_sut(0b1001, LOW_FREQ_CRYSTAL,
                        [(0, "1K CK + 4 ms"), (1, "1K CK + 64 ms"), (2, "32K CK + 64 ms")])
    entries += crystal_range(0b101, CKOPT_RESONATOR, XTAL_OLD)
    entries += crystal_range(0b110, ckopt_crystal("0.9", "3"), XTAL_OLD)
    entries += crystal_range(0b111, ckopt_crystal("3", "8"), XTAL_OLD)
    return entries


def scheme_mega88():
    """ATmega48..328, 164..1284, 640..2561: RC 8 MHz, 128 kHz RC, watch crystal, full-swing
    and low-power crystals."""
    entries = each_sut(0b0000, EXT_CLOCK, SUT_6_14CK)
    entries += each_sut(0b0010, rc("8 MHz"), SUT_6_14CK)
    entries += each_sut(0b0011, RC_128K, SUT_6_14CK)
    for ck0, start in ((0, "1K CK"), (1, "32K CK")):
        for sut, delay in ((0, "0 ms"), (1, "4.1 ms"), (2, "65 ms")):
            entries.append((0b0100 | ck0, sut, LOW_FREQ_CRYSTAL, "%s + 14 CK + %s" % (start, delay)))
    entries += crystal_range(0b011, FULL_SWING, XTAL)
    for high, source in XTAL_RANGES:
        entries += crystal_range(high, source, XTAL)
    return entries


def scheme_tiny13():
    """ATtiny13(A): two CKSEL bits."""
    entries = each_sut(0b00, EXT_CLOCK, SUT_14CK_64)
    entries += each_sut(0b01, rc("4.8 MHz"), SUT_14CK_64)
    entries += each_sut(0b10, rc("9.6 MHz"), SUT_14CK_64)
    entries += each_sut(0b11, RC_128K, SUT_14CK_64)
    return entries


def scheme_tiny2313():
    """ATtiny2313(A), 4313: RC 4 or 8 MHz, watchdog oscillator, crystals."""
    entries = each_sut(0b0000, EXT_CLOCK, SUT_14CK)
    entries += each_sut(0b0010, rc("4 MHz"), SUT_14CK)
    entries += each_sut(0b0100, rc("8 MHz"), SUT_14CK)
    entries += each_sut(0b0110, WD_128K, SUT_14CK_64)
    for high, source in XTAL_RANGES:
        entries += crystal_range(high, source, XTAL)
    return entries


def scheme_tiny84(pll=False):
    """ATtiny24/44/84(A) and, with the PLL and the ATtiny15 mode, ATtiny25/45/85."""
    entries = each_sut(0b0000, EXT_CLOCK, SUT_6_14CK)
    if pll:
        entries += each_sut(0b0001, PLL_16M, [(0, "1K CK + 14 CK + 4 ms"), (1, "16K CK + 14 CK + 4 ms"),
                                              (2, "1K CK + 14 CK + 64 ms"), (3, "16K CK + 14 CK + 64 ms")])
    entries += each_sut(0b0010, rc("8 MHz"), SUT_6_14CK_64)
    if pll:
        entries += each_sut(0b0011, TINY15_RC, [(0, "6 CK + 14 CK + 64 ms"), (2, "6 CK + 14 CK + 4 ms"),
                                                (3, "1 CK + 14 CK + 0 ms")])
    entries += each_sut(0b0100, WD_128K, SUT_6_14CK_64)
    entries += each_sut(0b0110, LOW_FREQ_CRYSTAL, [(0, "1K CK + 14 CK + 0 ms"), (1, "1K CK + 14 CK + 4 ms"),
                                                   (2, "32K CK + 14 CK + 64 ms")])
    for high, source in XTAL_RANGES:
        entries += crystal_range(high, source, XTAL)
    return entries


def scheme_mega32u4():
    """ATmega16U4/32U4: RC 8 MHz, watch crystal with or without internal capacitors,
    low-power crystals."""
    sut_6ck = [(0, "6 CK + 0 ms"), (1, "6 CK + 4.1 ms"), (2, "6 CK + 65 ms")]
    entries = each_sut(0b0000, EXT_CLOCK, sut_6ck)
    entries += each_sut(0b0010, rc("8 MHz"), sut_6ck)
    with_caps = ("Low-frequency crystal 32.768 kHz, internal capacitors",
                 "Uhrenquarz 32.768 kHz, interne Kondensatoren")
    for cksel_high, source in ((0b010, LOW_FREQ_CRYSTAL), (0b011, with_caps)):
        for ck0, start in ((0, "1K CK"), (1, "32K CK")):
            for sut, delay in ((0, "0 ms"), (1, "4.1 ms"), (2, "65 ms")):
                entries.append(((cksel_high << 1) | ck0, sut, source, "%s + %s" % (start, delay)))
    xtal = [(key, text.replace(" + 14 CK", "")) for key, text in XTAL]
    for high, source in XTAL_RANGES:
        entries += crystal_range(high, source, xtal)
    return entries


# The bits of a clock field, lowest first: CKSEL0..3 and SUT0..1, or the same six bits named as
# one field SUT_CKSEL0..5 (as some headers do).
CKSEL_SUT6 = [["CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1"],
              ["SUT_CKSEL0", "SUT_CKSEL1", "SUT_CKSEL2", "SUT_CKSEL3", "SUT_CKSEL4", "SUT_CKSEL5"]]

# name: (alternative bit name lists of the field; number of CKSEL bits; entries)
CLOCK_SCHEMES = {
    "mega8": (CKSEL_SUT6, 4, scheme_mega8()),
    "mega88": (CKSEL_SUT6, 4, scheme_mega88()),
    "tiny13": ([["CKSEL0", "CKSEL1", "SUT0", "SUT1"]], 2, scheme_tiny13()),
    "tiny2313": (CKSEL_SUT6, 4, scheme_tiny2313()),
    "tiny84": (CKSEL_SUT6, 4, scheme_tiny84()),
    "tiny85": (CKSEL_SUT6, 4, scheme_tiny84(pll=True)),
    "mega32u4": (CKSEL_SUT6, 4, scheme_mega32u4()),
}

# ---------------------------------------------------------------- brown-out levels


def bod_level(volts):
    return ("Brown-out at %s V" % volts, "Brown-out bei %s V" % volts)


BOD_OFF = ("Brown-out detection off", "Brown-out-Erkennung aus")

# name: (bit names, lowest first; [(value, text)])
BOD_SCHEMES = {
    "bod3": (["BODLEVEL0", "BODLEVEL1", "BODLEVEL2"],
             [(0b111, BOD_OFF), (0b110, bod_level("1.8")), (0b101, bod_level("2.7")), (0b100, bod_level("4.3"))]),
    "bod2": (["BODLEVEL0", "BODLEVEL1"],
             [(0b11, BOD_OFF), (0b10, bod_level("1.8")), (0b01, bod_level("2.7")), (0b00, bod_level("4.3"))]),
    "bod8": (["BODLEVEL0", "BODLEVEL1", "BODLEVEL2"],
             [(0b111, BOD_OFF), (0b110, bod_level("2.0")), (0b101, bod_level("2.2")), (0b100, bod_level("2.4")),
              (0b011, bod_level("2.6")), (0b010, bod_level("3.4")), (0b001, bod_level("3.5")),
              (0b000, bod_level("4.3"))]),
    # BODEN switches the detector, BODLEVEL chooses 2.7 V (unprogrammed) or 4.0 V.
    "boden": (["BODEN", "BODLEVEL"],
              [(0b11, BOD_OFF),
               (0b01, ("Brown-out detection off, level set to 4.0 V", "Brown-out-Erkennung aus, Schwelle auf 4.0 V")),
               (0b10, bod_level("2.7")), (0b00, bod_level("4.0"))]),
}

BOOT_FIELD = ["BOOTSZ0", "BOOTSZ1"]

# ---------------------------------------------------------------- the controllers

_MEGA8 = {"ATmega8": 128, "ATmega8A": 128, "ATmega16": 128, "ATmega16A": 128, "ATmega32": 256,
          "ATmega32A": 256, "ATmega64": 512, "ATmega64A": 512, "ATmega128": 512, "ATmega128A": 512}
_MEGA88 = {"ATmega48": None, "ATmega48A": None, "ATmega48P": None, "ATmega48PA": None,
           "ATmega88": 128, "ATmega88A": 128, "ATmega88P": 128, "ATmega88PA": 128,
           "ATmega168": 128, "ATmega168A": 128, "ATmega168P": 128, "ATmega168PA": 128,
           "ATmega328": 256, "ATmega328P": 256,
           "ATmega164A": 128, "ATmega164P": 128, "ATmega164PA": 128,
           "ATmega324A": 256, "ATmega324P": 256, "ATmega324PA": 256,
           "ATmega644": 512, "ATmega644A": 512, "ATmega644P": 512, "ATmega644PA": 512,
           "ATmega1284": 512, "ATmega1284P": 512,
           "ATmega640": 512, "ATmega1280": 512, "ATmega1281": 512, "ATmega2560": 512, "ATmega2561": 512}

# name: (clock scheme, brown-out scheme, smallest boot section in words or None)
PARTS = {}
PARTS.update({name: ("mega8", "boden", words) for name, words in _MEGA8.items()})
PARTS.update({name: ("mega88", "bod3", words) for name, words in _MEGA88.items()})
PARTS.update({name: ("tiny13", "bod2", None) for name in ("ATtiny13", "ATtiny13A")})
PARTS.update({name: ("tiny2313", "bod3", None) for name in ("ATtiny2313", "ATtiny2313A", "ATtiny4313")})
PARTS.update({name: ("tiny84", "bod3", None)
              for name in ("ATtiny24", "ATtiny24A", "ATtiny44", "ATtiny44A", "ATtiny84", "ATtiny84A")})
PARTS.update({name: ("tiny85", "bod3", None) for name in ("ATtiny25", "ATtiny45", "ATtiny85")})
PARTS.update({"ATmega16U4": ("mega32u4", "bod8", 256), "ATmega32U4": ("mega32u4", "bod8", 256)})

# Factory defaults where the io headers disagree with the data sheets and device files
# (a wrong SUT or BOOTSZ bit): section -> byte.
DEFAULTS = {
    "ATmega16A": {"LOW": 0xE1},
    "ATmega164A": {"LOW": 0x62},
    "ATmega164P": {"LOW": 0x62},
    "ATmega324PA": {"LOW": 0x62},
    "ATmega644": {"LOW": 0x62},
    "ATmega644A": {"LOW": 0x62},
    "ATmega644P": {"LOW": 0x62},
    "ATmega644PA": {"LOW": 0x62},
    "ATmega1284P": {"LOW": 0x62, "HIGH": 0x99},
    "ATmega16U4": {"LOW": 0x52, "HIGH": 0x99, "EXTENDED": 0xFB},
    "ATmega32U4": {"LOW": 0x52, "HIGH": 0x99, "EXTENDED": 0xFB},
}

# Number of lock bits where the io headers claim boot lock bits of a controller without a
# boot section.
LOCK_BITS = {"ATmega48P": 2}

# ---------------------------------------------------------------- single bits, any controller

# What a programmed bit (value 0) does; the editor shows it as a box ticked when programmed.
BIT_TEXT = {
    "CKDIV8": ("CKDIV8: the system clock starts divided by 8",
               "CKDIV8: der Systemtakt startet durch 8 geteilt"),
    "CKOUT": ("CKOUT: the system clock is put out on the CLKO pin",
              "CKOUT: der Systemtakt wird am Pin CLKO ausgegeben"),
    "CKOPT": ("CKOPT: oscillator with full rail-to-rail swing, needed for crystals above 8 MHz",
              "CKOPT: Oszillator mit vollem Hub, n\u00f6tig f\u00fcr Quarze \u00fcber 8 MHz"),
    "EESAVE": ("EESAVE: the EEPROM keeps its contents when the chip is erased",
               "EESAVE: das EEPROM beh\u00e4lt seinen Inhalt, wenn der Chip gel\u00f6scht wird"),
    "WDTON": ("WDTON: the watchdog is always on, the program cannot stop it",
              "WDTON: der Watchdog ist immer an, das Programm kann ihn nicht anhalten"),
    "SPIEN": ("SPIEN: programming over ISP is allowed; without SPIEN only a high-voltage programmer reaches the chip",
              "SPIEN: Programmieren \u00fcber ISP ist erlaubt; ohne SPIEN erreicht nur ein Hochvolt-Programmer den Chip"),
    "DWEN": ("DWEN: debugWIRE on; the reset pin serves debugWIRE and ISP no longer works",
             "DWEN: debugWIRE an; der Reset-Pin dient debugWIRE und ISP geht nicht mehr"),
    "RSTDISBL": ("RSTDISBL: the reset pin becomes an I/O pin; ISP no longer works",
                 "RSTDISBL: der Reset-Pin wird ein I/O-Pin; ISP geht nicht mehr"),
    "RSTDSBL": ("RSTDSBL: the reset pin becomes an I/O pin; ISP no longer works",
                "RSTDSBL: der Reset-Pin wird ein I/O-Pin; ISP geht nicht mehr"),
    "BOOTRST": ("BOOTRST: after a reset the controller starts in the boot section, not at address 0",
                "BOOTRST: nach einem Reset startet der Controller im Bootbereich, nicht an Adresse 0"),
    "SELFPRGEN": ("SELFPRGEN: the program may write its own flash (SPM)",
                  "SELFPRGEN: das Programm darf seinen eigenen Flash beschreiben (SPM)"),
    "SPMEN": ("SPMEN: the program may write its own flash (SPM)",
              "SPMEN: das Programm darf seinen eigenen Flash beschreiben (SPM)"),
    "JTAGEN": ("JTAGEN: JTAG interface on; its pins are not free for I/O",
               "JTAGEN: JTAG-Schnittstelle an; ihre Pins sind nicht frei f\u00fcr I/O"),
    "OCDEN": ("OCDEN: on-chip debugging over JTAG on; the controller draws more current",
              "OCDEN: On-Chip-Debugging \u00fcber JTAG an; der Controller braucht mehr Strom"),
    "BODEN": ("BODEN: brown-out detection on", "BODEN: Brown-out-Erkennung an"),
    "M103C": ("M103C: ATmega103 compatibility mode", "M103C: ATmega103-Kompatibilit\u00e4tsmodus"),
    "M161C": ("M161C: ATmega161 compatibility mode", "M161C: ATmega161-Kompatibilit\u00e4tsmodus"),
    "S8515C": ("S8515C: AT90S8515 compatibility mode", "S8515C: AT90S8515-Kompatibilit\u00e4tsmodus"),
    "S8535C": ("S8535C: AT90S8535 compatibility mode", "S8535C: AT90S8535-Kompatibilit\u00e4tsmodus"),
    "HWBE": ("HWBE: a low level on the HWB pin during reset starts the boot loader",
             "HWBE: ein Low-Pegel am Pin HWB w\u00e4hrend des Resets startet den Bootloader"),
}

# Short names of fields and bits: the bit cells' tool tips and the settings of controllers
# without facts ("Clock source: CKSEL = 0010").
FIELD_TEXT = {
    "CKSEL": ("Clock source", "Taktquelle"),
    "SUT": ("Start-up time", "Anlaufzeit"),
    "SUT_CKSEL": ("Clock source and start-up time", "Taktquelle und Anlaufzeit"),
    "CKDIV8": ("Clock divided by 8", "Takt durch 8 geteilt"),
    "CKOUT": ("Clock output", "Taktausgang"),
    "CKOPT": ("Oscillator with full swing", "Oszillator mit vollem Hub"),
    "BODLEVEL": ("Brown-out level", "Brown-out-Schwelle"),
    "BODEN": ("Brown-out detection", "Brown-out-Erkennung"),
    "BOOTSZ": ("Boot section size", "Gr\u00f6\u00dfe des Bootbereichs"),
    "BOOTRST": ("Reset into the boot section", "Reset in den Bootbereich"),
    "EESAVE": ("EEPROM kept on chip erase", "EEPROM bleibt beim L\u00f6schen"),
    "WDTON": ("Watchdog always on", "Watchdog immer an"),
    "SPIEN": ("Programming over ISP", "Programmieren \u00fcber ISP"),
    "DWEN": ("debugWIRE", "debugWIRE"),
    "RSTDISBL": ("Reset pin as I/O", "Reset-Pin als I/O"),
    "JTAGEN": ("JTAG interface", "JTAG-Schnittstelle"),
    "OCDEN": ("On-chip debugging", "On-Chip-Debugging"),
    "SELFPRGEN": ("Self-programming", "Selbstprogrammierung"),
    "SPMEN": ("Self-programming", "Selbstprogrammierung"),
    "M103C": ("ATmega103 compatibility", "ATmega103-Kompatibilit\u00e4t"),
    "M161C": ("ATmega161 compatibility", "ATmega161-Kompatibilit\u00e4t"),
    "S8515C": ("AT90S8515 compatibility", "AT90S8515-Kompatibilit\u00e4t"),
    "S8535C": ("AT90S8535 compatibility", "AT90S8535-Kompatibilit\u00e4t"),
    "HWBE": ("Boot loader start by the HWB pin", "Bootloader-Start \u00fcber Pin HWB"),
    "CKSEL_SUT": ("Clock source and start-up time", "Taktquelle und Anlaufzeit"),
    "BODACT": ("Brown-out detection while active", "Brown-out-Erkennung im Betrieb"),
    "BODPD": ("Brown-out detection in sleep", "Brown-out-Erkennung im Schlaf"),
    "ULPOSCSEL": ("Frequency of the ultra-low-power oscillator", "Frequenz des Ultra-Low-Power-Oszillators"),
    "FSTRT": ("Short start-up time", "Kurze Anlaufzeit"),
    "PLLCK": ("PLL as system clock", "PLL als Systemtakt"),
    "RCEN": ("Internal RC oscillator as clock", "Interner RC-Oszillator als Takt"),
    "RSTDSBL": ("Reset pin as I/O", "Reset-Pin als I/O"),
    "PSCRB": ("PSC reset behaviour", "Reset-Verhalten des PSC"),
    "PSC0RB": ("PSC0 reset behaviour", "Reset-Verhalten des PSC0"),
    "PSC1RB": ("PSC1 reset behaviour", "Reset-Verhalten des PSC1"),
    "PSC2RB": ("PSC2 reset behaviour", "Reset-Verhalten des PSC2"),
    "PSCRV": ("Reset level of the PSC outputs", "Reset-Pegel der PSC-Ausg\u00e4nge"),
    "PSCRVA": ("Reset level of the PSC outputs A", "Reset-Pegel der PSC-Ausg\u00e4nge A"),
    "PSCRVB": ("Reset level of the PSC outputs B", "Reset-Pegel der PSC-Ausg\u00e4nge B"),
    "RESERVED": ("Reserved, leave unprogrammed", "Reserviert, nicht programmieren"),
}

# ---------------------------------------------------------------- lock bits, any controller

# (field, bit names lowest first, tool tip, [(value, text)])
LOCK_FIELDS = [
    ("LB", ["LB1", "LB2"], ("Memory lock", "Speichersperre"), [
        (0b11, ("No memory lock", "Keine Speichersperre")),
        (0b10, ("Flash, EEPROM and fuses can no longer be programmed",
                "Flash, EEPROM und Fuses lassen sich nicht mehr programmieren")),
        (0b00, ("Flash, EEPROM and fuses can no longer be programmed, flash and EEPROM no longer be read",
                "Flash, EEPROM und Fuses lassen sich nicht mehr programmieren, Flash und EEPROM nicht mehr lesen")),
    ]),
    ("BLB0", ["BLB01", "BLB02"], ("Protection of the application section", "Schutz des Anwendungsbereichs"), [
        (0b11, ("Application section: SPM and LPM without restriction",
                "Anwendungsbereich: SPM und LPM ohne Einschr\u00e4nkung")),
        (0b10, ("Application section: SPM may not write to it",
                "Anwendungsbereich: SPM darf ihn nicht beschreiben")),
        (0b00, ("Application section: SPM may not write to it, LPM in the boot section may not read it",
                "Anwendungsbereich: SPM darf ihn nicht beschreiben, LPM im Bootbereich ihn nicht lesen")),
        (0b01, ("Application section: LPM in the boot section may not read it",
                "Anwendungsbereich: LPM im Bootbereich darf ihn nicht lesen")),
    ]),
    ("BLB1", ["BLB11", "BLB12"], ("Protection of the boot section", "Schutz des Bootbereichs"), [
        (0b11, ("Boot section: SPM and LPM without restriction",
                "Bootbereich: SPM und LPM ohne Einschr\u00e4nkung")),
        (0b10, ("Boot section: SPM may not write to it",
                "Bootbereich: SPM darf ihn nicht beschreiben")),
        (0b00, ("Boot section: SPM may not write to it, LPM in the application section may not read it",
                "Bootbereich: SPM darf ihn nicht beschreiben, LPM im Anwendungsbereich ihn nicht lesen")),
        (0b01, ("Boot section: LPM in the application section may not read it",
                "Bootbereich: LPM im Anwendungsbereich darf ihn nicht lesen")),
    ]),
]

# Bits whose change locks ISP out: name -> (value that does it, warning); a warning has no
# comma, the database separates its fields with them.
WARN_BITS = {
    "SPIEN": (1, ("Unprogramming SPIEN switches ISP off: only a high-voltage programmer reaches the chip then.",
                  "Ohne SPIEN ist ISP aus: dann erreicht nur noch ein Hochvolt-Programmer den Chip.")),
    "RSTDISBL": (0, ("Programming RSTDISBL turns the reset pin into I/O: ISP no longer works.",
                     "Mit RSTDISBL wird der Reset-Pin ein I/O-Pin: ISP geht nicht mehr.")),
    "DWEN": (0, ("Programming DWEN switches debugWIRE on: ISP no longer works until it is off again.",
                 "Mit DWEN ist debugWIRE an: ISP geht erst wieder nach dem Abschalten.")),
}
