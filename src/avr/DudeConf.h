#pragma once
// DudeConf: what the workflow needs to know of an avrdude.conf before it runs avrdude: the
// memories a part has, by the names avrdude's -U option takes ("flash", "lfuse", "lock",
// an alias a memory is also known by), a part's description, and the programming
// interfaces of a part and of a programmer. A part is found by its id or its description,
// without regard to case, as avrdude finds the part of its -p option; it has the memories
// of its parent part ("part parent"), those it adds, and not those it removes
// (memory "efuse" = NULL;).
//
// The entries are taken as avrdude takes them: an entry with the id of an earlier one of its
// kind replaces it and takes the place of the last entry read, so the last definition wins;
// a name is the first entry still in place, in that order, with it as id or description;
// a parent is the entry of that name in place where the child is read. The user's own file
// (userFile: avrdude.rc of the user's configuration folder, else ~/.avrduderc) is read
// after the system's, as avrdude reads it: its entries replace those of the same id.
//
// The file is read once. An entry asked for is looked up where its name stands in the text,
// and only that entry's lines are read; the whole file is indexed in one pass (ids,
// description, parent and where each entry's statements begin) only where such a look-up
// cannot be sure. A run shares one object for every question it asks.

#include "SFile.h"
#include "SString.h"
#include "SStringList.h"

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class DudeConf {
public:
    explicit DudeConf(std::string text);
    // The text of a file mapped into memory (held as long as the object lives).
    explicit DudeConf(std::unique_ptr<SFileView> file);
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "DudeConf"; }
    virtual ~DudeConf() = default;

    // The configuration file at path, with the user's file after it (userFile), read and
    // indexed once per process and shared; read again when either file changed. Null when
    // it cannot be read.
    static std::shared_ptr<const DudeConf> ofFile(const SString& path);
    // The user's configuration file that avrdude reads after the system's:
    // $XDG_CONFIG_HOME/avrdude/avrdude.rc ($HOME/.config without XDG_CONFIG_HOME) when it is
    // there, else $HOME/.avrduderc; "" when neither is there.
    static std::string userFile();
    std::string_view getText() const { return text; }

    // The memory names of the part in the order the file gives them; false when there is
    // no such part.
    bool memories(const SString& part, SStringList& out) const;
    // The description ("ATmega328P") of the part with that id ("m328p", any case); "" when
    // there is no part of that id.
    SString description(const SString& id) const;
    // The programming interfaces of a programmer (programmer true, found by any of its ids)
    // or of a part (by id or description), from its prog_modes or its parent's, without
    // "PM_": "ISP", "TPI", "UPDI", "PDI", ...; false when there is no such entry.
    // An entry whose lines say nothing of them gives true and no modes.
    bool modes(const SString& id, bool programmer, SStringList& out) const;
    // True when the programmer reaches the part over UPDI: both name UPDI among their modes.
    bool updiLine(const SString& programmer, const SString& part) const;
    // The line that refuses a programmer none of whose modes reaches the part, naming both
    // (by the names given), the part's interface and what would work: "Error: the
    // ATtiny1614 is programmed over UPDI; the STK500 v2 speaks ISP; use a UPDI programmer
    // such as SerialUPDI."; "" when they meet or the file does not say.
    SString interfaceProblem(const SString& programmer, const SString& part, const SString& programmerName,
                             const SString& partName) const;

    // The line that refuses a burn of the part when the file ends inside its entry, or inside
    // that of a parent it takes its memories from, or was cut shorter while it was read:
    // "Error: the avrdude configuration '...' ends inside the entry of the ATmega8: the file
    // is cut short. Nothing was burnt."; "" when the entry is whole or not there.
    SString cutProblem(const SString& part, const SString& partName) const;
    // The kind of port a programmer's entry asks for (its connection_type: "serial", "usb",
    // "parallel", "spi"), or that of its nearest parent that names one; "" when there is no
    // such programmer or none of them says.
    SString connection(const SString& programmer) const;
    // The read instruction of a part's memory ("0101.0000--xxxx.xxxx--xxxx.xxxx--xxoo.oooo"):
    // the part's own memory block's, else its nearest parent's; "" when the part has no such
    // memory or no block of it says.
    SString memoryRead(const SString& part, const SString& memory) const;

    // The same questions of a configuration text.
    static bool memoriesOf(const SString& text, const SString& part, SStringList& memories);
    static SString descriptionOf(const SString& text, const SString& id);
    static bool progModesOf(const SString& text, const SString& id, bool programmer, SStringList& modes);
    static bool isUpdiLine(const SString& text, const SString& programmer, const SString& part);
    static SString interfaceError(const SString& text, const SString& programmer, const SString& part,
                                  const SString& programmerName, const SString& partName);
    // That line from its pieces: the part is programmed over needed, the programmer speaks.
    static SString interfaceLine(const SString& partName, const SString& needed, const SString& programmerName,
                                 const SString& speaks);

    // One entry of the file ("part" or "programmer"), as the index holds it.
    struct Entry {
        bool programmer = false;
        std::string id;                  // the first id, as written
        std::vector<std::string> ids;    // every id, in lower case
        std::string desc;                // as written
        std::string parent;              // in lower case
        size_t body = 0;                 // where its statements begin in the text
        // Where the statements of the next entry of its kind with one of its ids begin (it
        // replaces this one from there on); npos when none follows.
        size_t replacedAt = std::string::npos;
        bool cut = false;                // the text ends inside its block
    };

    // How many entries the whole file holds (it is indexed for that).
    size_t entryCount() const { return index().size(); }

private:
    // The entry of the kind named wanted (in lower case) as avrdude finds it once the text up
    // to before (a position in the text; npos: all of it) is read: of the entries not
    // replaced by then, the first in the text (a replacement stands where it is written).
    const Entry* find(const std::string& wanted, bool programmer, size_t before = std::string::npos) const;
    // find through the places the name stands in the text: false when that cannot be sure
    // (the index must answer then); found null when the file has no such entry.
    bool findWhereNamed(const std::string& wanted, bool programmer, size_t before, const Entry*& found) const;
    // Whether an entry of the kind with the id (in lower case) begins after from and before
    // before; -1 when the places the id stands cannot tell.
    int namedAgain(const std::string& id, bool programmer, size_t from, size_t before) const;
public:
    // Where every '"' of the text stands, in order, and how far each is from the next one: a
    // name of n bytes can only stand between two quotes n + 1 apart.
    struct Quotes {
        static constexpr unsigned char kFar = 255;
        std::span<const size_t> places() const { return {placeRoom.get(), count}; }
        // gaps()[i]: places()[i + 1] - places()[i], or kFar when that is kFar or more.
        std::span<const unsigned char> gaps() const { return {gapRoom.get() + 1, count > 0 ? count - 1 : 0}; }

        // Room for the quotes as they are found; their gaps once all are (gapRoom[i]: how far
        // placeRoom[i] is from the quote before).
        std::unique_ptr<size_t[]> placeRoom;
        std::unique_ptr<unsigned char[]> gapRoom;
        size_t count = 0;
        size_t room = 0;
    };

    // The entries read where a name stands, by where their kind word begins: each with where
    // its block ends.
    class Heads {
    public:
        bool take(size_t start, Entry& entry, size_t& end) const;
        void keep(size_t start, const Entry& entry, size_t end);

    private:
        mutable std::mutex lock;
        std::map<size_t, std::pair<Entry, size_t>> read;
    };

private:
    // The quotes of the text, found once when first needed.
    const Quotes& quotes() const;
    // Every entry of the file, indexed once when first needed.
    const std::vector<Entry>& index() const;
    // A statement's value (key = value ;) as the entry of that name or its nearest parent says
    // it: at the entry's top (memory empty) or in its block of that memory. A memory removed
    // (memory "x" = NULL;) says "" on its parents' behalf.
    SString saidByEntry(const SString& id, bool programmer, const std::string& memory, std::string_view key) const;
    // modes as read from the entries (modes keeps each answer).
    bool readModes(const SString& id, bool programmer, SStringList& out) const;

    SString source;                     // the file the text ends with (ofFile), for the reason
    std::string owned;                  // the text when it was given
    std::unique_ptr<SFileView> file;    // the file when it is mapped
    std::string_view text;
    mutable std::mutex lock;
    mutable std::vector<Entry> entries;
    mutable bool indexed = false;
    mutable std::once_flag quotesFound;
    mutable Quotes quotePlaces;
    mutable Heads heads;
    // The entries found without the index, by kind and name (stable addresses).
    mutable std::deque<std::pair<std::string, Entry>> looked;
    // The answers of modes, by kind and name: whether there is such an entry, and its modes.
    mutable std::map<std::string, std::pair<bool, std::vector<std::string>>> modesFound;
};
