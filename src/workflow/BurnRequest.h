#pragma once
// BurnRequest: what one burn will do, made in one place by one function (make) from the
// settings and what the command line chose, for the window and the batch road alike. make
// settles the rules a burn's settings follow, once: the controller as the list spells it,
// avrdude's programmer as avrdude.conf spells its id, the card "Other programmer" (the
// setting board then names avrdude's programmer itself, boardSonst says where it came
// from), an ELF flash file's EEPROM data, fuse and lock bytes (where the command line gave
// none of its own), and a UPDI, TPI or PDI part's bytes by name in the part's order. The
// settled values go back into the settings, where the burn's ways read them; the request
// holds them as one value the Worker burns (Worker::burn) and a test can compare.

#include "PartFamily.h"
#include "SString.h"

#include <functional>
#include <vector>

class Worker;
class ZentrimConfig;

// What the command line chose that loading the flash file must not take away again.
struct CommandLineChoices {
    // Fuse values given on the command line (-fl, -fh, -fe, -l, -F).
    bool keepFuses = false;
    // The command line named an EEPROM file: an ELF flash file's EEPROM data does not replace it.
    bool keepEeprom = false;
    // The check boxes of the bytes the command line gave (";chkFuseLow;chkLock;").
    SString fuseChecks = ";";
    // Without -burn: the files and fuse values the command line gave, which are not taken
    // ("-f=blink.hex, -fl=E4"); empty when it gave none.
    SString notTaken;
};

struct BurnRequest {
    // A classic fuse or lock byte as chosen (kFuseBytes' order).
    struct Fuse {
        bool chosen = false;
        SString value;   // two hexadecimal digits, as typed
        bool operator==(const Fuse& other) const { return chosen == other.chosen && value == other.value; }
    };

    SString board;         // the board list's key; avrdude's programmer id for "Other programmer"
    bool otherProgrammer = false;
    SString programmer;    // avrdude's programmer of "Other programmer" (progSonst)
    SString port;
    SString mcu;           // as the controller list spells it
    PartFamily part;       // the controller's family: a UPDI, TPI or PDI part's bytes go by name
    bool writeFlash = false;
    SString flashFile;
    bool writeEeprom = false;
    SString eepromFile;
    bool writeFuses = false;
    Fuse fuses[4];         // lfuse, hfuse, efuse, lock
    SString namedBytes;    // "bodcfg=0x54;lock=0xC5": the part's own in its order, then others
    bool chipErase = false;
    // Production: the counter, where and how the number goes, the lot's last number, the log.
    bool serial = false;
    SString counterFile;
    SString serialPlace;
    SString serialFormat;
    SString serialLast;
    bool log = false;
    SString logFile;
    SString lot;
    SString operatorName;
    // What the command line gave: -ps, -l, -F (text form), and the choices above.
    SString givenProgrammer;
    SString givenLock;
    SString givenNamed;
    CommandLineChoices given;

    bool operator==(const BurnRequest& other) const;
    // Every field as "name=value" lines, for a test's message and the debug log.
    SString text() const;

    // Settles the rules above in the Worker's settings and makes the request of what they
    // then hold, with what the command line gave (the Worker keeps -ps, -l, -F and -ce).
    // takeElfFile: the flash file has just been chosen (the batch road, whose command line
    // chose it), so an ELF file's EEPROM data and bytes are taken; the window took them when
    // the file was chosen on its page (elfFileChoice) and the user may have changed them since.
    static BurnRequest make(Worker& worker, const CommandLineChoices& given, bool takeElfFile);

    // The card "Other programmer": board "sonst", or a board that came from it, names
    // avrdude's programmer (progSonst) and boardSonst says so; any other board does not.
    // The settings are read and written through get and set (the page goes through its own).
    static void settleBoard(const std::function<SString(const char* key)>& get,
                            const std::function<void(const char* key, const SString& value)>& set);

    // What an ELF flash file brings: its EEPROM data (most programs have none: an empty EEPROM
    // image would stop the burn), and its fuse and lock bytes where the command line gave none.
    struct ElfByte {
        const char* check;
        const char* field;
        SString value;
    };
    struct ElfFileChoice {
        bool takeEeprom = false;    // the ELF file becomes the EEPROM file, ticked
        bool untickEeprom = false;  // the EEPROM file is an ELF chosen before: not this program's
        std::vector<ElfByte> bytes;
    };
    // currentEeprom: the EEPROM file chosen now. Not an ELF file: nothing.
    static ElfFileChoice elfFileChoice(const SString& path, const CommandLineChoices& given, const SString& currentEeprom);
    // The fuse and lock bytes of an ELF flash file that are taken; a byte the command line
    // gave wins over the file's byte of the same name (the run names the bytes replaced).
    static std::vector<ElfByte> elfBytesTaken(const SString& path, const CommandLineChoices& given);
    // Whether an ELF flash file brings EEPROM data.
    static bool elfHasEeprom(const SString& path);
    // The named configuration bytes as the Files page gives them back: the part's own in its
    // order, each as its field shows it, then those the part lacks as they were given; ""
    // for a text that is no such list.
    static SString inPartOrder(const PartFamily& part, const SString& text);
};
