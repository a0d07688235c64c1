#pragma once
// SFileFind: existence tests and directory searches by pattern ("*" and "?" in the last
// part of the path; "*.*" means every name), with each entry's name, size, times and kind,
// and lists of matching files and folders, optionally through subfolders.
// Names compare case-sensitively; entries are given in byte order of their names.

#include "SString.h"
#include "STime.h"
#include "WinTypes.h"

#include <string>
#include <vector>

class SStringList;

class SFileFind {
public:
    // Flags of list
    static constexpr int LIST_FILES = 0x0001;
    static constexpr int LIST_FOLDERS = 0x0002;
    static constexpr int LIST_DOTS = 0x0004;
    static constexpr int LIST_RELATIVE = 0x1000;
    static constexpr int LIST_UNIQUE = 0x2000;

    // Attribute bits as the C runtime gives them
    static constexpr DWORD ATTR_READONLY = 0x01;
    static constexpr DWORD ATTR_HIDDEN = 0x02;
    static constexpr DWORD ATTR_DIRECTORY = 0x10;
    static constexpr DWORD ATTR_ARCHIVE = 0x20;

    SFileFind() = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SFileFind"; }
    virtual ~SFileFind() = default;

    // A file or folder (or, with wildcards, anything matching) exists.
    static bool exists(const SString& path);

    bool findFirst(const SString& pattern);
    bool findNext();

    SString getName() const;
    SString getFullName() const;
    DWORD getAttributes() const;
    bool isDirectory() const;
    bool isDotEntry() const;
    bool isLink() const;
    int getSize() const;
    STime getWriteTime() const;
    STime getCreateTime() const;

    // Appends the matches to out; returns how many were appended (see the flags above).
    static int list(const SString& folder, SStringList& out, const SString& subfolderPattern,
                    const SString& pattern, int flags);

private:
    struct Entry {
        std::string name;   // cp1252
        DWORD attributes = 0;
        long long size = 0;
        time_t writeTime = 0;
        time_t createTime = 0;
        bool link = false;
    };

    void closeSearch();
    const Entry* current() const;

    int handle = 0;   // 0 before the first search, -1 after a failed one, 1 while searching
    std::vector<Entry> entries;
    size_t index = 0;
    SString pattern;
    SString folder;
};
