"""Our words for the configuration bytes and locks of the UPDI, TPI and PDI controllers.

mkavrcxf.py writes their settings from modernfacts.txt (facts of the device files) and from
this table: what each byte and field is for, and what each defined value selects. Every text
exists in English and German; numbers are written the same in both.
"""
import re

# What a configuration byte holds (its title in the editor).
BYTE_TEXT = {
    "WDTCFG": ("Watchdog configuration", "Watchdog-Konfiguration"),
    "BODCFG": ("Brown-out detector configuration", "Brown-out-Konfiguration"),
    "OSCCFG": ("Oscillator configuration", "Oszillator-Konfiguration"),
    "TCD0CFG": ("Timer/counter D0 configuration", "Konfiguration von Timer/Counter D0"),
    "SYSCFG0": ("System configuration 0", "Systemkonfiguration 0"),
    "SYSCFG1": ("System configuration 1", "Systemkonfiguration 1"),
    "APPEND": ("End of the application code section, in blocks", "Ende des Anwendungscodes, in Bl\u00f6cken"),
    "BOOTEND": ("End of the boot section, in blocks", "Ende des Bootbereichs, in Bl\u00f6cken"),
    "CODESIZE": ("Size of the application code section, in blocks", "Gr\u00f6\u00dfe des Anwendungscodes, in Bl\u00f6cken"),
    "BOOTSIZE": ("Size of the boot section, in blocks", "Gr\u00f6\u00dfe des Bootbereichs, in Bl\u00f6cken"),
    "BYTE0": ("Configuration byte", "Konfigurationsbyte"),
    "CONFIG": ("Configuration byte", "Konfigurationsbyte"),
    "LOCKBIT": ("Lock byte", "Sperrbyte"),
    "FUSEBYTE0": ("JTAG user ID", "JTAG-Benutzerkennung"),
    "FUSEBYTE1": ("Watchdog configuration", "Watchdog-Konfiguration"),
    "FUSEBYTE2": ("Reset and brown-out configuration", "Reset- und Brown-out-Konfiguration"),
    "FUSEBYTE4": ("Start-up configuration", "Start-Konfiguration"),
    "FUSEBYTE5": ("Brown-out level and EEPROM", "Brown-out-Schwelle und EEPROM"),
    "FUSEBYTE6": ("Fault detection configuration", "Konfiguration der Fehlererkennung"),
    "KEY": ("Lock key", "Sperrschl\u00fcssel"),
}

# What a field is for (the bit cell's tool tip).
FIELD_TEXT = {
    "PERIOD": ("Watchdog time-out period", "Watchdog-Zeit"),
    "WINDOW": ("Watchdog window period", "Watchdog-Fensterzeit"),
    "SLEEP": ("Brown-out detector in sleep modes", "Brown-out-Erkennung im Schlaf"),
    "ACTIVE": ("Brown-out detector while active", "Brown-out-Erkennung im Betrieb"),
    "SAMPFREQ": ("Brown-out sampling rate", "Abtastrate der Brown-out-Erkennung"),
    "LVL": ("Brown-out level", "Brown-out-Schwelle"),
    "BODLEVEL": ("Brown-out level", "Brown-out-Schwelle"),
    "FREQSEL": ("Main oscillator frequency", "Frequenz des Hauptoszillators"),
    "OSCLOCK": ("Oscillator calibration locked", "Oszillator-Kalibrierung gesperrt"),
    "CLKSEL": ("Clock at start", "Takt beim Start"),
    "EESAVE": ("EEPROM kept at chip erase", "EEPROM bleibt beim L\u00f6schen erhalten"),
    "RSTPINCFG": ("Reset pin function", "Funktion des Reset-Pins"),
    "UPDIPINCFG": ("UPDI pin function", "Funktion des UPDI-Pins"),
    "OSCHFFRQ": ("Frequency of the high-frequency oscillator", "Frequenz des Hochfrequenz-Oszillators"),
    "CRCSRC": ("CRC check of the flash at start", "CRC-Pr\u00fcfung des Flash beim Start"),
    "CRCSEL": ("CRC kind", "CRC-Art"),
    "SUT": ("Start-up time", "Anlaufzeit"),
    "MVSYSCFG": ("Supply of the multi-voltage I/O", "Versorgung der Multi-Voltage-I/O"),
    "CMPA": ("Compare A output value at reset", "Ausgangswert Compare A nach Reset"),
    "CMPB": ("Compare B output value at reset", "Ausgangswert Compare B nach Reset"),
    "CMPC": ("Compare C output value at reset", "Ausgangswert Compare C nach Reset"),
    "CMPD": ("Compare D output value at reset", "Ausgangswert Compare D nach Reset"),
    "CMPAEN": ("Compare A output enabled", "Ausgang Compare A an"),
    "CMPBEN": ("Compare B output enabled", "Ausgang Compare B an"),
    "CMPCEN": ("Compare C output enabled", "Ausgang Compare C an"),
    "CMPDEN": ("Compare D output enabled", "Ausgang Compare D an"),
    "CKOUT": ("System clock output on a pin", "Systemtakt an einem Pin"),
    "WDTON": ("Watchdog always on", "Watchdog immer an"),
    "RSTDISBL": ("Reset pin as I/O", "Reset-Pin als I/O"),
    "SELFPROGEN": ("Self-programming", "Selbstprogrammierung"),
    "LB": ("Lock bits", "Sperrbits"),
    "JTAGUID": ("JTAG user ID", "JTAG-Benutzerkennung"),
    "WDPER": ("Watchdog time-out period", "Watchdog-Zeit"),
    "WDWPER": ("Watchdog window period", "Watchdog-Fensterzeit"),
    "WDP": ("Watchdog time-out period", "Watchdog-Zeit"),
    "WDWP": ("Watchdog window period", "Watchdog-Fensterzeit"),
    "JTAGUSERID": ("JTAG user ID", "JTAG-Benutzerkennung"),
    "USERID": ("User ID", "Benutzerkennung"),
    "TOUTDIS": ("Time-out disable", "Time-out abgeschaltet"),
    "BODPD": ("Brown-out detector in power-down", "Brown-out-Erkennung im Power-down"),
    "BODACT": ("Brown-out detector while active", "Brown-out-Erkennung im Betrieb"),
    "BODLVL": ("Brown-out level", "Brown-out-Schwelle"),
    "TOSCSEL": ("Pins of the 32 kHz crystal", "Pins des 32-kHz-Quarzes"),
    "BOOTRST": ("Reset vector", "Reset-Vektor"),
    "JTAGEN": ("JTAG interface", "JTAG-Schnittstelle"),
    "DVSDON": ("Spike detector", "Spike-Detektor"),
    "WDLOCK": ("Watchdog settings locked", "Watchdog-Einstellungen gesperrt"),
    "STARTUPTIME": ("Start-up time", "Anlaufzeit"),
    "VALUE": ("Port pin values after a fault", "Portpin-Werte nach einem Fehler"),
    "FDACT4": ("Fault action on timer/counter 4", "Fehleraktion an Timer/Counter 4"),
    "FDACT5": ("Fault action on timer/counter 5", "Fehleraktion an Timer/Counter 5"),
    "BLBAT": ("Lock bits of the application table", "Sperrbits der Anwendungstabelle"),
    "BLBA": ("Lock bits of the application section", "Sperrbits des Anwendungsbereichs"),
    "BLBB": ("Lock bits of the boot section", "Sperrbits des Bootbereichs"),
    "KEY": ("Lock key", "Sperrschl\u00fcssel"),
}

# Single bits (no named values): the sentence when the bit is 1, for the fields whose
# function is on at 1; the TPI parts' bits act when programmed (0).
BIT_ON_TEXT = {
    "OSCLOCK": ("Oscillator calibration locked", "Oszillator-Kalibrierung gesperrt"),
    "EESAVE": ("EEPROM is kept at a chip erase", "EEPROM bleibt beim Chip-L\u00f6schen erhalten"),
    "CMPA": ("Compare A output high after reset", "Compare A nach Reset high"),
    "CMPB": ("Compare B output high after reset", "Compare B nach Reset high"),
    "CMPC": ("Compare C output high after reset", "Compare C nach Reset high"),
    "CMPD": ("Compare D output high after reset", "Compare D nach Reset high"),
    "CMPAEN": ("Compare A output enabled after reset", "Ausgang Compare A nach Reset an"),
    "CMPBEN": ("Compare B output enabled after reset", "Ausgang Compare B nach Reset an"),
    "CMPCEN": ("Compare C output enabled after reset", "Ausgang Compare C nach Reset an"),
    "CMPDEN": ("Compare D output enabled after reset", "Ausgang Compare D nach Reset an"),
}
# Tool tips of XMEGA bits whose name means something else on the other parts.
XMEGA_FIELD_TEXT = {"RSTDISBL": ("External reset off", "Externer Reset aus")}
# The XMEGA parts' bits act when programmed (0), EESAVE included.
XMEGA_BIT_TEXT = {
    "JTAGEN": ("JTAG interface on", "JTAG-Schnittstelle an"),
    "WDLOCK": ("Watchdog settings locked", "Watchdog-Einstellungen gesperrt"),
    "RSTDISBL": ("External reset off", "Externer Reset aus"),
    "EESAVE": ("EEPROM is kept at a chip erase", "EEPROM bleibt beim Chip-L\u00f6schen erhalten"),
    "TOSCSEL": ("32 kHz crystal on pins of its own", "32-kHz-Quarz an eigenen Pins"),
    "DVSDON": ("Spike detector on", "Spike-Detektor an"),
    "FDACT4": ("Fault on timer/counter 4 sets the port pins", "Fehler an Timer/Counter 4 setzt die Portpins"),
    "FDACT5": ("Fault on timer/counter 5 sets the port pins", "Fehler an Timer/Counter 5 setzt die Portpins"),
}
BIT_PROGRAMMED_TEXT = {
    "CKOUT": ("System clock output on pin CLKO", "Systemtakt an Pin CLKO"),
    "WDTON": ("Watchdog always on", "Watchdog immer an"),
    "RSTDISBL": ("Reset pin is a GPIO: TPI programming then needs 12 V on the reset pin",
                 "Reset-Pin ist GPIO: TPI-Programmierung braucht dann 12 V am Reset-Pin"),
    "SELFPROGEN": ("Self-programming allowed", "Selbstprogrammierung erlaubt"),
    # factory value 1: the time-out is off; ticked (0) switches it on
    "TOUTDIS": ("TOUTDIS programmed: the time-out is on (the factory value 1 leaves it off)",
                "TOUTDIS programmiert: der Time-out ist an (der Werkswert 1 l\u00e4sst ihn aus)"),
}

MODES = {
    "CONTINUOUS": ("on", "an"), "CONTINOUSLY": ("on", "an"), "INSAMPLEDMODE": ("sampled", "abgetastet"),
    "DIS": ("off", "aus"), "DISABLE": ("off", "aus"), "DISABLED": ("off", "aus"),
    "ENABLED": ("on", "an"), "ENABLE": ("on", "an"),
    "SAMPLED": ("sampled", "abgetastet"), "SAMPLE": ("sampled", "abgetastet"),
    "ENWAKE": ("on, wake-up waits until the detector is ready",
               "an, Aufwachen wartet auf den Detektor"),
    "ENABLEWAIT": ("on, wake-up waits until the detector is ready",
                   "an, Aufwachen wartet auf den Detektor"),
}

VALUE_TEXT = {
    ("RSTPINCFG", "GPIO"): ("Reset pin is a GPIO", "Reset-Pin ist GPIO"),
    ("RSTPINCFG", "UPDI"): ("Pin is the UPDI programming pin", "Pin ist der UPDI-Programmierpin"),
    ("RSTPINCFG", "RST"): ("Pin is the reset input", "Pin ist der Reset-Eingang"),
    ("RSTPINCFG", "PDIRST"): ("UPDI keeps its pin; the reset input is the alternative reset pin",
                              "UPDI bleibt an seinem Pin; der Reset-Eingang ist der alternative Reset-Pin"),
    ("RSTPINCFG", "NONE"): ("No external reset: the pin is a GPIO", "Kein externer Reset: Der Pin ist GPIO"),
    ("RSTPINCFG", "RESET"): ("Pin is the reset input", "Pin ist der Reset-Eingang"),
    ("UPDIPINCFG", "UPDI"): ("UPDI pin serves programming", "UPDI-Pin dient dem Programmieren"),
    ("UPDIPINCFG", "GPIO"): ("UPDI pin is a GPIO: UPDI programming is then only possible with a high-voltage programmer",
                             "UPDI-Pin ist GPIO: UPDI-Programmierung ist dann nur mit einem Hochvolt-Programmer m\u00f6glich"),
    ("CRCSRC", "FLASH"): ("CRC check of the whole flash", "CRC-Pr\u00fcfung des ganzen Flash"),
    ("CRCSRC", "BOOT"): ("CRC check of the boot section", "CRC-Pr\u00fcfung des Bootbereichs"),
    ("CRCSRC", "BOOTAPP"): ("CRC check of the boot and application code sections",
                            "CRC-Pr\u00fcfung von Bootbereich und Anwendungscode"),
    ("CRCSRC", "NOCRC"): ("No CRC check at start", "Keine CRC-Pr\u00fcfung beim Start"),
    ("CRCSEL", "CRC16"): ("CRC16 (CCITT)", "CRC16 (CCITT)"),
    ("CRCSEL", "CRC32"): ("CRC32 (IEEE 802.3)", "CRC32 (IEEE 802.3)"),
    ("CLKSEL", "OSCHF"): ("Internal high-frequency oscillator", "Interner Hochfrequenz-Oszillator"),
    ("CLKSEL", "OSC32K"): ("Internal 32.768 kHz oscillator", "Interner 32.768-kHz-Oszillator"),
    ("MVSYSCFG", "DUAL"): ("Multi-voltage I/O from its own supply VDDIO2",
                           "Multi-Voltage-I/O aus eigener Versorgung VDDIO2"),
    ("MVSYSCFG", "SINGLE"): ("Multi-voltage I/O from VDD", "Multi-Voltage-I/O aus VDD"),
    ("BODLEVEL", "DISABLED"): ("Brown-out detection off", "Brown-out-Erkennung aus"),
    ("LB", "NOLOCK"): ("Not locked", "Nicht gesperrt"),
    ("LB", "RWLOCK"): ("Locked: flash and EEPROM can be neither read nor written",
                       "Gesperrt: Flash und EEPROM weder lesbar noch beschreibbar"),
    ("KEY", "NOLOCK"): ("Not locked", "Nicht gesperrt"),
    ("KEY", "RWLOCK"): ("Locked: flash and EEPROM can be neither read nor written",
                        "Gesperrt: Flash und EEPROM weder lesbar noch beschreibbar"),
    ("LB", "NO_LOCK"): ("Not locked", "Nicht gesperrt"),
    ("LB", "WLOCK"): ("Flash and EEPROM can no longer be written", "Flash und EEPROM nicht mehr beschreibbar"),
    ("BOOTRST", "BOOTLDR"): ("Reset starts the boot loader", "Reset startet den Bootloader"),
    ("BOOTRST", "APPLICATION"): ("Reset starts the application at 0", "Reset startet die Anwendung bei 0"),
    ("TOSCSEL", "ALTERNATE"): ("32 kHz crystal on pins of its own", "32-kHz-Quarz an eigenen Pins"),
    ("TOSCSEL", "XTAL"): ("32 kHz crystal on the XTAL1/XTAL2 pins", "32-kHz-Quarz an den Pins XTAL1/XTAL2"),
    ("LB", "PROG_DISABLED"): ("Further programming disabled", "Weiteres Programmieren gesperrt"),
    ("LB", "PROG_VER_DISABLED"): ("Programming and verifying disabled",
                                  "Programmieren und Verifizieren gesperrt"),
}


# The watchdog fields of the XMEGA parts (the tinyAVR and megaAVR 0/1/2 and AVR Dx/Ex name
# theirs PERIOD and WINDOW).
XMEGA_WATCHDOG_FIELDS = ("WDPER", "WDWPER", "WDP", "WDWP")


def cycles(token):
    """'8CLK' -> 8, '1KCLK' -> 1024."""
    m = re.fullmatch(r"(\d+)(K?)CLK", token)
    return int(m.group(1)) * (1024 if m.group(2) else 1) if m else None


def value_text(field, token):
    """What a defined value selects, in English and German; None when we have no words."""
    if (field, token) in VALUE_TEXT:
        return VALUE_TEXT[(field, token)]
    title = FIELD_TEXT.get(field, (field, field))
    if field in ("PERIOD", "WINDOW", "WDPER", "WDWPER", "WDP", "WDWP"):
        if token == "OFF":
            return ("%s: off" % title[0], "%s: aus" % title[1])
        n = cycles(token)
        if n is None:
            return None
        if field in XMEGA_WATCHDOG_FIELDS:
            # the XMEGA manuals name each period by its cycles of the 1 kHz ULP clock and its
            # time: "4K CLK", 4 s
            count = token[:-3]
            seconds = {128: "0.125 s", 256: "0.25 s", 512: "0.5 s"}.get(n)
            time = seconds or ("%d ms" % n if n < 1000 else "%d s" % (n // 1024))
            return ("%s: %s cycles (%s)" % (title[0], count, time), "%s: %s Takte (%s)" % (title[1], count, time))
        # the watchdog counts a 1.024 kHz clock: one cycle is about a millisecond
        ms = "%d ms" % n if n < 1000 else "%.1f s" % (n / 1000.0)
        return ("%s: %d cycles (about %s)" % (title[0], n, ms),
                "%s: %d Takte (etwa %s)" % (title[1], n, ms))
    if field in ("BLBAT", "BLBA", "BLBB"):
        section = {"BLBAT": ("application table", "Anwendungstabelle"),
                   "BLBA": ("application section", "Anwendungsbereich"),
                   "BLBB": ("boot section", "Bootbereich")}[field]
        access = {"NOLOCK": ("not locked", "nicht gesperrt"),
                  "WLOCK": ("not writable by the program", "vom Programm nicht beschreibbar"),
                  "RLOCK": ("not readable by the program", "vom Programm nicht lesbar"),
                  "RWLOCK": ("neither readable nor writable by the program",
                             "vom Programm weder les- noch beschreibbar")}.get(token)
        if access:
            return ("%s: %s" % (section[0][0].upper() + section[0][1:], access[0]),
                    "%s: %s" % (section[1], access[1]))
    if field in ("SLEEP", "ACTIVE", "BODPD", "BODACT") and token in MODES:
        mode = MODES[token]
        return ("%s: %s" % (title[0], mode[0]), "%s: %s" % (title[1], mode[1]))
    if field in ("LVL", "BODLEVEL", "BODLVL"):
        m = re.fullmatch(r"(?:(\d)V(\d)|(\d+(?:\.\d+)?)V)(_ERASE)?", token)
        if m:
            volts = m.group(3) or "%s.%s" % (m.group(1), m.group(2))
            if m.group(4):
                return ("Brown-out level %s V, only during a chip erase; otherwise off" % volts,
                        "Brown-out-Schwelle %s V, nur w\u00e4hrend eines Chip-L\u00f6schens; sonst aus" % volts)
            return ("Brown-out level %s V" % volts, "Brown-out-Schwelle %s V" % volts)
    if field == "SAMPFREQ":
        m = re.fullmatch(r"(\d+)(K?)HZ", token)
        if m:
            rate = m.group(1) + (" kHz" if m.group(2) else " Hz")
            return ("Brown-out sampled at %s" % rate, "Brown-out-Abtastung mit %s" % rate)
    if field == "FREQSEL":
        m = re.fullmatch(r"(\d+)MHZ", token)
        if m:
            return ("Main oscillator %s MHz" % m.group(1), "Hauptoszillator %s MHz" % m.group(1))
    if field == "OSCHFFRQ":
        m = re.fullmatch(r"(\d+)M", token)
        if m:
            return ("High-frequency oscillator %s MHz" % m.group(1), "Hochfrequenz-Oszillator %s MHz" % m.group(1))
    if field in ("SUT", "STARTUPTIME"):
        m = re.fullmatch(r"(\d+)MS", token)
        if m:
            return ("Start-up time %s ms" % m.group(1), "Anlaufzeit %s ms" % m.group(1))
    return None


# Settings that cut off programming: (field, token) or (field, None) for a single bit in
# the state named; the warning shown before such a value is written.
WARN_VALUES = {
    ("RSTPINCFG", "GPIO"): ("With the reset pin as GPIO UPDI programming is only possible with a high-voltage programmer.",
                            "Mit dem Reset-Pin als GPIO ist UPDI-Programmierung nur noch mit einem Hochvolt-Programmer m\u00f6glich."),
    ("RSTPINCFG", "RST"): ("With the pin as reset input UPDI programming is only possible with a high-voltage programmer.",
                           "Mit dem Pin als Reset-Eingang ist UPDI-Programmierung nur noch mit einem Hochvolt-Programmer m\u00f6glich."),
}
# The UPDI pin as GPIO cuts off UPDI on every part that has the choice (AVR DD, EA).
UPDI_PIN_WARNING = ("With the UPDI pin as GPIO UPDI programming is only possible with a high-voltage programmer.",
                    "Mit dem UPDI-Pin als GPIO ist UPDI-Programmierung nur noch mit einem Hochvolt-Programmer m\u00f6glich.")
# The same for the megaAVR 0 and AVR Dx parts, whose UPDI pin is a pin of its own: their
# reset pin may be a GPIO without cutting off UPDI.
UPDI_ON_RESET_PIN = ("ATtiny",)

# The XMEGA lock byte: only the bits LB lock the chip against the programmer; the boot lock
# bits (BLBAT, BLBA, BLBB) only limit the program's own SPM and LPM, and warn of nothing.
XMEGA_LOCK_WARNING = ("Lock bits LB: flash and EEPROM are then locked against the programmer; only a chip erase unlocks them.",
                      "Sperrbits LB: Flash und EEPROM sind dann f\u00fcr den Programmer gesperrt; nur ein Chip-L\u00f6schen hebt das auf.")
LOCK_WARNING = ("Any value but the unlocked one locks the chip: it can then only be erased as a whole.",
                "Jeder Wert au\u00dfer dem entsperrten sperrt den Chip: Er ist dann nur noch als Ganzes l\u00f6schbar.")
XMEGA_JTAG_WARNING = ("With JTAGEN unprogrammed the JTAG interface is off: the chip is then reached over PDI only.",
                      "Mit unprogrammiertem JTAGEN ist die JTAG-Schnittstelle aus: Der Chip ist dann nur noch \u00fcber PDI erreichbar.")
TPI_RSTDISBL_WARNING = ("With RSTDISBL programmed the reset pin is a GPIO: TPI then needs 12 V on the reset pin.",
                        "Mit programmiertem RSTDISBL ist der Reset-Pin ein GPIO: TPI braucht dann 12 V am Reset-Pin.")
