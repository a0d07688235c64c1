#pragma once
// DudeConf: what the workflow needs to know of an avrdude.conf before it runs avrdude: the
// memories a part has, by the names avrdude's -U option takes ("flash", "lfuse", "lock",
// an alias a memory is also known by). A part is found by its id or its description,
// without regard to case, as avrdude finds the part of its -p option; it has the memories
// of its parent part ("part parent"), those it adds, and not those it removes
// (memory "efuse" = NULL;).

#include "SString.h"
#include "SStringList.h"

class DudeConf {
public:
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "DudeConf"; }
    virtual ~DudeConf() = default;

    // The memory names of the part in the configuration text, in the order the file gives
    // them; false when the text has no such part.
    static bool memoriesOf(const SString& text, const SString& part, SStringList& memories);
    // The description ("ATmega328P") of the part with that id ("m328p", any case); "" when
    // the text has no part of that id.
    static SString descriptionOf(const SString& text, const SString& id);
    // The programming interfaces of a programmer (programmer true, found by any of its ids)
    // or of a part (by id or description), from its prog_modes or its parent's, without
    // "PM_": "ISP", "TPI", "UPDI", "PDI", ...; false when the text has no such entry.
    // An entry whose line says nothing of them gives true and no modes.
    static bool progModesOf(const SString& text, const SString& id, bool programmer, SStringList& modes);
    // True when the programmer reaches the part over UPDI: both name UPDI among their modes.
    static bool isUpdiLine(const SString& text, const SString& programmer, const SString& part);
    // The line that refuses a programmer none of whose modes reaches the part, naming both
    // (by the names given), the part's interface and what would work: "Error: the
    // ATtiny1614 is programmed over UPDI; the STK500 v2 speaks ISP; use a UPDI programmer
    // such as SerialUPDI."; "" when they meet or the text does not say.
    static SString interfaceError(const SString& text, const SString& programmer, const SString& part,
                                  const SString& programmerName, const SString& partName);
    // That line from its pieces: the part is programmed over needed, the programmer speaks.
    static SString interfaceLine(const SString& partName, const SString& needed, const SString& programmerName,
                                 const SString& speaks);
};
