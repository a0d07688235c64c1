"""Our words and data-sheet facts for the fuse and lock settings of the classic AVRs.

mkavrcxf.py writes the settings of resources/avr.cxf from the device facts (devicefacts.txt)
and from this table: the sentences for single bits and lock modes, the short names of fields,
the brown-out wording, and the few facts the device files leave out (the full-swing crystal's
range, the internal RC and PLL frequencies). Every text exists in English and German; numbers
are written the same in both, only the words differ.
"""

# ---------------------------------------------------------------- brown-out levels


def bod_level(volts):
    return ("Brown-out at %s V" % volts, "Brown-out bei %s V" % volts)


BOD_OFF = ("Brown-out detection off", "Brown-out-Erkennung aus")

# Frequency range of the full-swing crystal oscillator (data sheets; the device files leave it
# out): 0.4-20 MHz, on the 16 MHz controllers 0.4-16 MHz.
FULL_SWING_RANGE = {name: "0.4-16MHz"
                    for name in ("ATmega640", "ATmega1280", "ATmega1281", "ATmega2560", "ATmega2561")}
FULL_SWING_DEFAULT = "0.4-20MHz"

# Frequency of the calibrated internal RC oscillator where the device files leave it out
# (data sheets); the radio controllers are left without.
RC_FREQUENCY = {name: "8MHz" for name in (
    "AT90CAN32", "AT90CAN64", "AT90CAN128", "AT90USB82", "AT90USB162", "AT90USB646", "AT90USB647",
    "AT90USB1286", "AT90USB1287", "ATmega8U2", "ATmega16U2", "ATmega32U2", "ATmega16U4", "ATmega32U4",
    "ATmega162", "ATmega164A", "ATmega164P", "ATmega164PA", "ATmega324A", "ATmega324P", "ATmega324PA",
    "ATmega644", "ATmega644A", "ATmega644P", "ATmega644PA", "ATmega1284", "ATmega1284P",
    "ATmega165", "ATmega165A", "ATmega165P", "ATmega165PA", "ATmega169", "ATmega169A", "ATmega169P", "ATmega169PA",
    "ATmega325", "ATmega325A", "ATmega325P", "ATmega325PA", "ATmega3250", "ATmega3250A", "ATmega3250P",
    "ATmega3250PA", "ATmega329", "ATmega329A", "ATmega329P", "ATmega329PA", "ATmega3290", "ATmega3290A",
    "ATmega3290P", "ATmega3290PA", "ATmega645", "ATmega645A", "ATmega645P", "ATmega6450", "ATmega6450A",
    "ATmega6450P", "ATmega649", "ATmega649A", "ATmega649P", "ATmega6490", "ATmega6490A", "ATmega6490P",
    "ATmega640", "ATmega1280", "ATmega1281", "ATmega2560", "ATmega2561")}
RC_FREQUENCY["ATtiny12"] = "1.2MHz"

# Frequency of the PLL clock where the device files leave it out (data sheets).
PLL_FREQUENCY = {name: "16MHz" for name in ("ATtiny25", "ATtiny45", "ATtiny85")}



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
    "TA0SEL": ("TA0SEL: reserved for factory tests, leave it unprogrammed",
               "TA0SEL: f\u00fcr Werkstests reserviert, nicht programmieren"),
    # programmed switches the detector off (ATmega328PB data sheet, extended fuse byte)
    "CFD": ("CFD: clock failure detection off (programmed switches it off)",
            "CFD: Taktausfall-Erkennung aus (programmiert schaltet sie ab)"),
    "HWBE": ("HWBE: a low level on the HWB pin during reset starts the boot loader",
             "HWBE: ein Low-Pegel am Pin HWB w\u00e4hrend des Resets startet den Bootloader"),
}

# A single bit whose meaning depends on the controller: (controller, bit) -> sentence for the
# programmed bit.
PART_BIT_TEXT = {
    # ATtiny22 data sheet: its clock fuse RCEN (avr-libc's CKSEL) programmed clocks the chip
    # from the internal RC oscillator, unprogrammed from an external clock.
    ("ATtiny22", "CKSEL"): ("RCEN: the internal RC oscillator clocks the chip; unprogrammed an external clock does",
                            "RCEN: der interne RC-Oszillator taktet den Chip; unprogrammiert ein externer Takt"),
}

# Short names of fields and bits: the bit cells' tool tips and the settings of controllers
# without facts ("Clock source: CKSEL = 0010").
FIELD_TEXT = {
    "CFD": ("Clock failure detection off", "Taktausfall-Erkennung aus"),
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
    "TA0SEL": ("Reserved for factory tests", "F\u00fcr Werkstests reserviert"),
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

# Clock sources inside the chip (the kinds of the device facts' "clock" values); every other
# kind needs a clock, crystal or resonator on the board.
INTERNAL_CLOCKS = {"rc", "pll", "ulp", "wd"}
# The warning of a clock source outside the chip on a controller that leaves the factory on its
# internal one: without it on the board the chip stands still and ISP cannot reach it.
CLOCK_WARNING = ("CKSEL selects a clock source outside the chip: without that clock or crystal on the board "
                 "the chip stands still and ISP no longer reaches it.",
                 "CKSEL w\u00e4hlt eine Taktquelle au\u00dferhalb des Chips: ohne diesen Takt oder Quarz auf der "
                 "Platine steht der Chip still und ISP erreicht ihn nicht mehr.")
# The lock bits that forbid programming (LB1 and LB2): every value but both unprogrammed locks.
LOCK_WARN_BITS = ("LB1", "LB2")
LOCK_WARNING = ("Programming LB1 or LB2 locks the memory: flash, EEPROM and fuses can no longer be programmed "
                "or verified until a chip erase.",
                "Mit LB1 oder LB2 ist der Speicher gesperrt: Flash, EEPROM und Fuses lassen sich bis zum "
                "L\u00f6schen des Chips nicht mehr programmieren oder pr\u00fcfen.")
