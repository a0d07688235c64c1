#pragma once
// SFileIni: one INI-style settings file held in memory as a single text (lines separated by
// CR LF) and edited in place, so comments, blank lines, order and unused lines survive an
// edit. Lookups are text searches: a head "[name]" at the start of the text or after CR LF,
// a key line CR LF + key + "=" inside the section's body; the first head and the first key
// of a name win. Entry lists, section filters, imports and the masked file form live here
// as well.

#include "SString.h"
#include "SStringList.h"

#include <functional>
#include <string>
#include <vector>

class SMapStringToString;
class SMapStringToNum;
class SMapNumToString;

class SFileIni {
public:
    // Where an entry sits in the text (all -1 when not found); see findEntry.
    struct Location {
        int head = -1;         // the '[' of the head
        int bodyStart = -1;    // first position of the body
        int bodyEnd = -1;      // last position of the body (the text's length when it runs to the end)
        int keyStart = -1;
        int valueEnd = -1;     // last position of the value
        int valueStart = -1;
    };

    SFileIni();
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SFileIni"; }
    // Saves a changed file unless an error is recorded.
    virtual ~SFileIni();
    SFileIni(const SFileIni&) = delete;
    SFileIni& operator=(const SFileIni&) = delete;

    // ---- file ---------------------------------------------------------------------------------
    // Reads the whole file (created empty when create is set and it is missing): UTF-8 when
    // it is valid UTF-8, else single-byte cp1252 as older files are; a leading UTF-8
    // byte-order mark is passed over. A changed file held so
    // far is saved first. False, with the reason in the error text and no path, when the
    // file cannot be opened, is no regular file or is larger than the limit; the held text
    // then stays as it was.
    bool open(const SString& path, bool create = false, bool readOnly = false);
    // Opens an existing file as open does. A missing one is not made now: the text starts
    // empty, or as the file seedPath holds it (when given and readable), and the file is
    // made, with its missing folders, when the text is first saved.
    bool openOrStart(const SString& path, const SString& seedPath = "");
    // Holds the bytes of a file read elsewhere (a resource from the program's pack) under
    // name, decoded as open decodes a file, read-only: it is never saved.
    bool openText(const SString& name, const SString& bytes);
    // Creates or empties the file on disk at once; the held text stays in memory, unwritten.
    bool create(const SString& path);
    // Saves when asked, then forgets path, text and flags.
    void close(bool saveFirst = false);
    // Writes the whole text as UTF-8 (masked when it carries the mask header) through a
    // temporary file renamed over the old one, with the byte-order mark when the file
    // read began with one. False for no path, a read-only file, a
    // failed write, or something other than a regular file in the file's place.
    // Under a lock (the lock file ".<name>.lock" beside the file, mode 0600, this user's
    // only): when another process changed the file since it was read here, the changes made
    // here (values, sections) are laid over the file as it is now, so that the other
    // process's keys stay; the held text becomes that merge. When another process holds the
    // lock for more than a short wait, false with the error text saying the file is in use;
    // the changes stay held for the next save.
    bool save();

    // Files larger than this (bytes; 0: no limit) are not read by open.
    void setMaxFileSize(long long bytes) { maxFileSize = bytes; }

    bool isOpen() const { return !path.isEmpty(); }
    bool isChanged() const { return changed; }
    bool isReadOnly() const { return readOnly; }
    SString getPath() const { return path; }
    SString getText() const;
    // Empty after a successful open, create or save; else the text of the last failure.
    SString getErrorText() const { return errorText; }

    // ---- values -------------------------------------------------------------------------------
    // The value (translated like every SString assignment), or the default.
    SString getValue(const SString& section, const SString& key, const SString& defaultValue = "");
    int getIntValue(const SString& section, const SString& key, int defaultValue = 0);
    // Replaces, inserts or (empty value) deletes the key's line; creates a missing section.
    // CR and LF in a value become blanks; a key that is empty or holds CR, LF or "=", or
    // begins with "[", and a section name holding CR or LF, are not written.
    void setValue(const SString& section, const SString& key, const SString& value);
    void setIntValue(const SString& section, const SString& key, int value);
    bool renameSection(const SString& oldName, const SString& newName);

    // ---- sections -----------------------------------------------------------------------------
    // The body without its leading blank lines, ending in CR LF; "" when missing or empty.
    SString getSectionText(const SString& section);
    // Replaces (or appends) the body; true when the section existed.
    bool setSectionText(const SString& section, const SString& body);
    // Takes the section out, head and body; true when it was there.
    bool removeSection(const SString& section);
    // key=value lines ("; ..." comments skipped), keys and values trimmed. Returns the lines stored.
    int getSectionValues(const SString& section, SMapStringToString& map, bool clearFirst = true);
    int getSectionValues(const SString& section, SMapStringToNum& map, bool clearFirst = true);
    int getSectionValues(const SString& section, SMapNumToString& map, bool clearFirst = true);
    bool setSectionValues(const SString& section, const SMapStringToString& map);
    bool setSectionValues(const SString& section, const SMapStringToNum& map);

    // The next non-blank line from position, trimmed; "" when there is none. Advances position.
    static SString nextLine(const SString& text, int& position);
    // Finds a section (empty key) or a key in it; fills the location.
    bool findEntry(const SString& section, const SString& key, Location& location) const;

    // ---- entry lists ----------------------------------------------------------------------------
    // The section's non-blank lines; with values, split at the first "=" and trimmed.
    int getSectionLines(const SString& section, SStringList& names, SStringList* values = nullptr,
                        bool skipComments = true);
    // Most-recently-used list: the lines without the leading "maxEntries=" line.
    int getRecentEntries(const SString& section, SStringList& list);
    // Puts the entry first, drops older lines of the same entry (or its key), keeps the limit.
    void addRecentEntry(const SString& section, const SString& entry);
    void removeRecentEntry(const SString& section, const SString& entry);

    // ---- filters, copies, imports ---------------------------------------------------------------
    // Names (and trimmed bodies) of the sections a filter selects: items separated by "|",
    // each a name, "*", "name*", "*name", any of them negated by a leading "!".
    int findSections(SStringList& names, const SString& filter, SStringList* bodies = nullptr);
    void copySections(SFileIni& other, const SString& filter);
    void mergeSections(SFileIni& other, const SString& filter);
    // Runs the lines of the section "import" (kind=file,filter,mode); see the .cpp.
    bool importSections();

private:
    bool importSections(SStringList& chain);
    // Notes a change for a save that finds the file changed on disk (not while replaying).
    void note(std::function<void(SFileIni&)> edit);
    // Reads the file's bytes as they are on disk now; false when it is not there.
    bool readDisk(std::string& bytes) const;
    // Starts anew from the file's bytes on disk and lays the noted changes over them.
    void replayOver(const std::string& bytes, bool there);
    bool saveHeldFirst();
    // Decodes a file's bytes (masked, UTF-8 or cp1252, any line ends) into the held text.
    void hold(SString& content);

    SString errorText;
    bool changed = false;
    SString path;
    SString text;
    bool readOnly = false;
    bool byteOrderMark = false;   // the file began with one: it is written back
    bool notMadeYet = false;      // openOrStart found no file: made at the first save
    long long maxFileSize = 0;
    std::vector<std::function<void(SFileIni&)>> edits;   // changes since the last read or save
    bool replaying = false;
    std::string diskBytes;     // the file's bytes as read or written here last
    bool diskThere = false;    // ... and whether there was a file
};
