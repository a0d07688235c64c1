#pragma once
// The array-map template of the class library: an array of entries {key, value}, each a
// separate heap object owned by the map, kept in insertion order or, once switched to
// sorted, in key order. Unsorted maps are searched one by one, sorted ones by bisection;
// find returns the index of a key or the one's complement of its insert position.
//
// No operation shows a message: absent keys give the map's default value, bad indexes a
// spare key or the default value, or change nothing. The default value is handed out as
// a fresh copy each time, so that writing through the pointer never changes what later
// absent lookups return.
//
// A map class derives from SArrayMap<K, V>, overrides getClassName/getClassNameStatic and,
// to order its keys differently, compareAt.

#include "SArrayList.h"
#include "SString.h"

#include <cstdlib>
#include <cstring>
#include <utility>

template <typename K, typename V>
class SArrayMap {
public:
    struct Entry {
        K* key;
        V* value;
    };

    SArrayMap() : defaultValue(), absentValue() {}
    explicit SArrayMap(const V& def) : defaultValue(def), absentValue(def) {}
    SArrayMap(const SArrayMap& other)
        : defaultValue(other.defaultValue), absentValue(other.defaultValue), bSorted(other.bSorted)
    {
        copyFrom(other);
    }
    SArrayMap& operator=(const SArrayMap& other)
    {
        if (this != &other) {
            removeAll();
            bSorted = other.bSorted;
            copyFrom(other);
        }
        return *this;
    }

    virtual const char* getClassName() const { return "SArrayMap"; }
    static const char* getClassNameStatic() { return "SArrayMap"; }
    virtual ~SArrayMap()
    {
        for (int i = 0; i < entries.nCount; ++i)
            release(i);
        delete pSpareKey;
    }

    // -1, 0, 1: the key of the entry at index against key (operator< both ways).
    virtual int compareAt(int index, const K& key) const
    {
        return SArrayListSupport::compareValues<K>(*entries.list[index].key, key);
    }

    // Index of key, or ~(insert position) when absent.
    int find(const K& key) const
    {
        if (!bSorted) {
            for (int i = 0; i < entries.nCount; ++i)
                if (*entries.list[i].key == key)
                    return i;
            return ~entries.nCount;
        }
        int lo = 0;
        int hi = entries.nCount - 1;
        int mid = 0;
        int c = 0;
        while (lo <= hi) {
            mid = lo + (hi - lo + 1) / 2;
            c = compareAt(mid, key);
            if (c < 0)
                lo = mid + 1;
            else if (c > 0)
                hi = mid - 1;
            else
                return mid;
        }
        return ~(c < 0 ? mid + 1 : mid);
    }
    bool hasKey(const K& key) const { return find(key) >= 0; }

    // 0: a present key got the new value; 1: a new entry was inserted.
    int setAt(const K& key, const V& value)
    {
        int i = find(key);
        if (i >= 0) {
            V copy(value);   // the value may be the entry's own
            *entries.list[i].value = copy;
            return 0;
        }
        insertEntry(~i, key, value);
        return 1;
    }
    int set(const K& key, const V& value) { return setAt(key, value); }

    // Pointer to the key's value. Absent: with create a new entry holding an empty value,
    // otherwise a copy of the default value.
    V* getValue(const K& key, bool create = false)
    {
        int i = find(key);
        if (i >= 0)
            return entries.list[i].value;
        if (create) {
            int pos = insertEntry(~i, key, V());
            return entries.list[pos].value;
        }
        return absent();
    }
    V* operator[](const K& key) { return getValue(key, false); }
    V* getOrCreate(const K& key) { return getValue(key, true); }
    bool lookup(const K& key, V& out) const
    {
        int i = find(key);
        if (i < 0)
            return false;
        out = *entries.list[i].value;
        return true;
    }

    int getCount() const { return entries.nCount; }
    bool getAt(int index, K& keyOut, V& valueOut) const
    {
        if (!valid(index))
            return false;
        keyOut = *entries.list[index].key;
        valueOut = *entries.list[index].value;
        return true;
    }
    // The key itself (the caller may change it); out of range an empty spare key.
    K* getKeyAt(int index)
    {
        if (valid(index))
            return entries.list[index].key;
        if (!pSpareKey)
            pSpareKey = new K();
        else
            *pSpareKey = K();
        return pSpareKey;
    }
    V* getValueAt(int index)
    {
        if (valid(index))
            return entries.list[index].value;
        return absent();
    }
    const V& getDefaultValue() const { return defaultValue; }

    void removeKey(const K& key)
    {
        int i = find(key);
        if (i >= 0)
            removeAt(i);
    }
    void removeAt(int index)
    {
        if (!valid(index))
            return;
        release(index);
        entries.close(index, "SArrayMap");
    }
    void removeAll()
    {
        for (int i = 0; i < entries.nCount; ++i)
            release(i);
        entries.nCount = 0;
        entries.applyGrowth(0, "SArrayMap");
    }
    void swap(int i, int j)
    {
        if (!valid(i) || !valid(j))
            return;
        std::swap(entries.list[i], entries.list[j]);
    }
    void sort(int direction = 1)
    {
        if (entries.nCount < 2)
            return;
        quickSort(0, entries.nCount - 1, direction);
    }
    void setSorted(bool sorted)
    {
        bSorted = sorted;
        if (sorted)
            sort(1);
    }
    bool isSorted() const { return bSorted; }
    // set of every entry of other; returns how many keys were new.
    int merge(const SArrayMap& other)
    {
        if (&other == this)
            return 0;
        int added = 0;
        for (int i = 0; i < other.entries.nCount; ++i)
            added += set(*other.entries.list[i].key, *other.entries.list[i].value);
        return added;
    }

protected:
    bool valid(int index) const { return index >= 0 && index < entries.nCount; }
    V* absent()
    {
        absentValue = defaultValue;
        return &absentValue;
    }
    int insertEntry(int pos, const K& key, const V& value)
    {
        Entry e{new K(key), new V(value)};
        SArrayListSupport::checkAlloc(e.key, "temp", "SArrayMap");
        SArrayListSupport::checkAlloc(e.value, "temp", "SArrayMap");
        entries.open(pos, "SArrayMap");
        entries.list[pos] = e;
        return pos;
    }
    void release(int index)
    {
        delete entries.list[index].key;
        delete entries.list[index].value;
        entries.list[index] = Entry{nullptr, nullptr};
    }
    void copyFrom(const SArrayMap& other)
    {
        for (int i = 0; i < other.entries.nCount; ++i)
            insertEntry(entries.nCount, *other.entries.list[i].key, *other.entries.list[i].value);
    }
    void quickSort(int lo, int hi, int d)
    {
        SArrayListSupport::quickSort(
            entries.list, lo, hi, d, [this](int i) { return K(*entries.list[i].key); },
            [this](int i, const K& pivot) { return compareAt(i, pivot); });
    }

    // Text forms of keys and values for toText/parse of the concrete maps.
    static void appendText(SString& out, const SString& v) { out += v; }
    static void appendText(SString& out, int v) { out += v; }
    static void fromText(const SString& text, SString& out) { out = text; }
    static void fromText(const SString& text, int& out) { out = text.toInt(); }

    // Every entry as key, keyValueSeparator, value, joined by entrySeparator.
    SString entriesToText(const SString& keyValueSeparator, const SString& entrySeparator) const
    {
        SString result;
        for (int i = 0; i < entries.nCount; ++i) {
            if (i > 0)
                result += entrySeparator;
            appendText(result, *entries.list[i].key);
            result += keyValueSeparator;
            appendText(result, *entries.list[i].value);
        }
        return result;
    }

    // Fills the map from text. An entry without a key/value separator is a key with an
    // empty value, or, with strict set, ends the parse with -1 (the entries read before
    // it stay). Returns the number of entries read.
    int parseEntries(const SString& text, const SString& entrySeparator,
                     const SString& keyValueSeparator, bool clearFirst, bool strict)
    {
        if (clearFirst)
            removeAll();
        int length = text.getLength();
        int entryLength = entrySeparator.getLength();
        int kvLength = keyValueSeparator.getLength();
        int pos = 0;
        int n = 0;
        for (;;) {
            int e = entryLength > 0 ? text.find(entrySeparator, pos, false) : -1;
            bool more = e >= 0;
            if (!more)
                e = length;
            int k = kvLength > 0 ? text.find(keyValueSeparator, pos, false) : -1;
            if (k < 0)
                k = length;
            K key{};
            V value{};
            if (k >= e) {
                if (strict)
                    return -1;
                fromText(text.mid(pos, e - pos), key);
            } else {
                fromText(text.mid(pos, k - pos), key);
                int v = k + kvLength;
                fromText(v < e ? text.mid(v, e - v) : SString(), value);
            }
            set(key, value);
            ++n;
            if (!more)
                break;
            pos = e + entryLength;
        }
        return n;
    }

    V defaultValue;
    V absentValue;
    SArrayListSupport::SlotArray<Entry> entries;
    bool bSorted = false;
    K* pSpareKey = nullptr;
};
