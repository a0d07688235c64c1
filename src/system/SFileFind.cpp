/*
 * Searches the file system for one path or for the names in one folder that match a pattern.
 * findFirst reads and sorts every match into a list before it returns, so no directory stays open
 * afterwards; findNext merely moves an index along that list and the getters read the entry it
 * stands on. A new search on the same object discards the former one. The static calls run on an
 * SFileFind of their own, and list calls itself for subfolders.
 */
#include "SFileFind.h"

#include "Cp1252.h"
#include "SFileSystem.h"
#include "SStringList.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace {

bool hasWildcard(const std::string& s)
{
    return s.find_first_of("*?") != std::string::npos;
}

}  // namespace

// True for a dangling link too, since fill falls back to what lstat says of the link itself.
bool SFileFind::exists(const SString& path)
{
    SFileFind find;
    return find.findFirst(path);
}

void SFileFind::closeSearch()
{
    entries.clear();
    index = 0;
}

const SFileFind::Entry* SFileFind::current() const
{
    // Before the first search and after a failed one there is no entry; the getters then give an
    // empty name, 0 or false.
    if (handle != 1 || index >= entries.size())
        return nullptr;
    return &entries[index];
}

bool SFileFind::findFirst(const SString& newPattern)
{
    closeSearch();
    pattern = newPattern;
    int sep = pattern.findLastChar('/');
    folder = SString();
    if (sep >= 0)
        folder.append(pattern.getBuffer(), sep == 0 ? 1 : sep);   // "/x" lies in "/"
    // Counts as failed until an entry is found, so each early return below leaves the object
    // without a current entry.
    handle = -1;
    if (pattern.isEmpty())
        return false;

    std::string all = pattern.toOs();
    std::string dir = sep >= 0 ? all.substr(0, all.rfind('/') == 0 ? 1 : all.rfind('/')) : std::string();
    std::string name = all.substr(all.rfind('/') == std::string::npos ? 0 : all.rfind('/') + 1);

    // Fills an entry from the file system; false when the path is gone.
    auto fill = [](const std::string& path, const std::string& shown, Entry& e) {
        struct stat lst;
        if (lstat(path.c_str(), &lst) != 0)
            return false;
        struct stat st = lst;
        e.link = S_ISLNK(lst.st_mode);
        // Size, times and kind are those of the link's target; only e.link tells that the name
        // itself is a link.
        if (e.link && stat(path.c_str(), &st) != 0)
            st = lst;   // a dangling link counts as a file
        // Kept reversibly, so the name opens again whatever its characters.
        e.name = cp1252::fromOs(shown);
        e.size = st.st_size;
        e.writeTime = st.st_mtime;
        // The write time stands in where the file system reports no birth time.
        e.createTime = st.st_mtime;
        struct statx sx;
        if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
            e.createTime = time_t(sx.stx_btime.tv_sec);
        e.attributes = S_ISDIR(st.st_mode) ? ATTR_DIRECTORY : ATTR_ARCHIVE;
        // Read-only means that nobody has a write bit: mode 0444 is, 0644 is not, whoever runs the
        // program.
        if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
            e.attributes |= ATTR_READONLY;
        if (shown.size() > 1 && shown[0] == '.' && shown != "..")
            e.attributes |= ATTR_HIDDEN;
        return true;
    };

    // Only the last part of the path is tested; a "*" in a folder's name is taken literally.
    if (!hasWildcard(name)) {
        // A plain path: the entry is the file or folder itself.
        std::string target = all;
        while (target.size() > 1 && target.back() == '/')
            target.pop_back();
        size_t cut = target.rfind('/');
        std::string shown = cut == std::string::npos ? target : target.substr(cut + 1);
        // For "/" nothing follows the slash, so the root is shown as "/".
        if (shown.empty())
            shown = target;
        Entry e;
        if (!fill(target, shown, e))
            return false;
        entries.push_back(e);
    } else {
        // To fnmatch "*.*" would demand a dot and miss a name such as "Makefile".
        if (name == "*.*")
            name = "*";
        DIR* d = opendir(dir.empty() ? "." : dir.c_str());
        if (!d)
            return false;
        std::string prefix = dir.empty() ? std::string() : (dir == "/" ? dir : dir + "/");
        while (dirent* de = readdir(d)) {
            // Without flags "*" also matches names with a leading dot, "." and ".." among them;
            // callers sort those out with isDotEntry.
            if (fnmatch(name.c_str(), de->d_name, 0) != 0)
                continue;
            Entry e;
            // A file deleted since readdir named it is left out.
            if (fill(prefix + de->d_name, de->d_name, e))
                entries.push_back(e);
        }
        closedir(d);
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
    }
    if (entries.empty())
        return false;
    handle = 1;
    index = 0;
    return true;
}

bool SFileFind::findNext()
{
    // At the last entry the index stays, so the getters go on giving that entry after false was
    // returned.
    if (handle != 1 || index + 1 >= entries.size())
        return false;
    ++index;
    return true;
}

SString SFileFind::getName() const
{
    const Entry* e = current();
    return e ? rawCopy(e->name) : SString();
}

SString SFileFind::getFullName() const
{
    const Entry* e = current();
    if (!e)
        return SString();
    SString full;
    if (!folder.isEmpty()) {
        full.append(folder);
        if (full.getAt(full.getLength() - 1) != '/')
            full += '/';
    }
    full.append(e->name.data(), int(e->name.size()));
    return SFileSystem::getFullPath(full);
}

DWORD SFileFind::getAttributes() const
{
    const Entry* e = current();
    return e ? e->attributes : 0;
}

bool SFileFind::isDirectory() const
{
    return (getAttributes() & ATTR_DIRECTORY) != 0;
}

bool SFileFind::isDotEntry() const
{
    const Entry* e = current();
    return e && (e->name == "." || e->name == "..");
}

bool SFileFind::isLink() const
{
    const Entry* e = current();
    return e && e->link;
}

int SFileFind::getSize() const
{
    const Entry* e = current();
    if (!e)
        return 0;
    // Sizes beyond int are capped: a file of 3 GB gives 2147483647.
    return e->size > INT_MAX ? INT_MAX : int(e->size);
}

STime SFileFind::getWriteTime() const
{
    const Entry* e = current();
    return STime(e ? e->writeTime : 0);
}

STime SFileFind::getCreateTime() const
{
    const Entry* e = current();
    return STime(e ? e->createTime : 0);
}

// Adds the matches in the folder itself first, then those of each subfolder, depth first. The
// subfolder pattern applies anew at every level, so a folder that does not match it hides
// everything below it.
int SFileFind::list(const SString& folder, SStringList& out, const SString& subfolderPattern,
                    const SString& pattern, int flags)
{
    // Marks where this call's names begin: the count returned and the trimming for LIST_RELATIVE
    // both leave earlier names in out alone.
    int before = out.getCount();
    SString base(folder);
    if (base.isEmpty() || base.getAt(base.getLength() - 1) != '/')
        base += '/';

    SFileFind find;
    SString search(base);
    search += pattern;
    for (bool found = find.findFirst(search); found; found = find.findNext()) {
        // Dot entries are tested first because they are directories too and would otherwise come
        // in with LIST_FOLDERS.
        bool wanted = find.isDotEntry() ? (flags & LIST_DOTS) != 0
                      : find.isDirectory() ? (flags & LIST_FOLDERS) != 0
                                           : (flags & LIST_FILES) != 0;
        if (!wanted)
            continue;
        if (find.isDotEntry()) {
            // "." and ".." keep their names below the folder rather than resolving to it.
            SString dots = SFileSystem::getFullPath(base);
            dots.append(find.getName());
            out.add(dots, (flags & LIST_UNIQUE) != 0);
        } else {
            out.add(find.getFullName(), (flags & LIST_UNIQUE) != 0);
        }
    }

    if (!subfolderPattern.isEmpty()) {
        SString subSearch(base);
        subSearch += subfolderPattern;
        for (bool found = find.findFirst(subSearch); found; found = find.findNext()) {
            // Linked folders are not followed: a link back up would never end.
            if (!find.isDirectory() || find.isDotEntry() || find.isLink())
                continue;
            SString sub(base);
            sub += find.getName();
            // Deeper calls keep their names absolute, so that the outermost one can cut its own
            // folder from all of them: under "/data", "/data/a/b.txt" becomes "a/b.txt", not
            // "b.txt".
            list(sub, out, subfolderPattern, pattern, flags & ~LIST_RELATIVE);
        }
    }

    if (flags & LIST_RELATIVE) {
        // Names are absolute; cut the folder's own absolute path and its separator.
        SString prefix = SFileSystem::getFullPath(folder);
        if (prefix.isEmpty() || prefix.getAt(prefix.getLength() - 1) != '/')
            prefix += '/';
        for (int i = before; i < out.getCount(); ++i) {
            SString& name = out.getAt(i);
            if (name.startsWith(prefix))
                name.removeAt(0, prefix.getLength());
        }
    }
    return out.getCount() - before;
}
