#pragma once
// The array-list template of the class library: a heap array of slots with a count,
// insertion and removal that shift the slots, bounds-tested indexes whose errors name
// the class and the operation, and virtual compare operations for searching and sorting.
//
//   SValueArrayList<T>   the slot holds the value itself (int, pointers the list does not own)
//   SObjectArrayList<T>  the slot holds a heap T the list owns (created on insertion,
//                        deleted on removal)
//
// A list class derives from one of them, overrides getClassName/getClassNameStatic (the
// name appears in the index messages) and, where it searches or sorts by its own key,
// compareAt/compareItems.

#include "SString.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

// What getAt does with an index out of range.
enum class SListRange {
    BoxClamp,     // message box with the getAt text, then the element at the clamped index
    LogClamp,     // getAt text into the error protocol, then the element at the clamped index
    SilentSpare,  // no message: a spare default element the list keeps for this purpose
};

namespace SArrayListSupport {

// Growth rule of lists and maps: the array stays while it holds between n + 1 and
// 2n + 150 slots; otherwise it is reallocated to 1.5n + 101 slots. It grows by half again,
// not by a fixed step, so that a list filled one element at a time (the lines of a long
// run) is moved a few times in all, not once per hundred elements. Returns the slot count
// to allocate, or 0 when the present array may stay.
inline int slotsFor(int haveSlots, int n)
{
    if (haveSlots >= n + 1 && haveSlots <= 2LL * n + 150)
        return 0;
    const long long want = (long long)n + n / 2 + 101;
    return want > INT_MAX / 16 ? std::max(n + 1, INT_MAX / 16) : int(want);
}

// Operation names for reportRange.
enum class Op { InsertAt, GetAt, RemoveAt };

// Builds the list error text ("Fehler in der Liste: %s.insertAt(..)" ...) for the class,
// the requested index and the highest valid index; shows it in the "Fehler !" box or,
// with toProtocol, writes it into the error protocol.
void reportRange(Op op, const char* className, int index, int highest, bool toProtocol);

// The text alone (for tests and for lists that report elsewhere).
SString rangeText(Op op, const char* className, int index, int highest);

// Stops the program when an allocation failed (what: "list", "temp").
void checkAlloc(const void* p, const char* what, const char* className);

// -1, 0 or 1 for two values: by operator< both ways where the type has it, else equal or
// not (1). Pointers compare as unsigned addresses.
template <typename T>
int compareValues(const T& a, const T& b)
{
    if constexpr (std::is_pointer_v<T>) {
        auto ua = reinterpret_cast<std::uintptr_t>(a);
        auto ub = reinterpret_cast<std::uintptr_t>(b);
        return ua < ub ? -1 : (ub < ua ? 1 : 0);
    } else if constexpr (requires { a < b; }) {
        if (a < b)
            return -1;
        if (b < a)
            return 1;
        return 0;
    } else if constexpr (requires { a == b; }) {
        return a == b ? 0 : 1;
    } else {
        return 1;
    }
}

// Sorts the slots lo..hi in place: compareAt(index, pivot) gives -1, 0 or 1, d is 1 for
// ascending and -1 for descending order, pivotAt(index) copies the key a slot holds.
template <typename Slot, typename PivotAt, typename CompareAt>
void quickSort(Slot* list, int lo, int hi, int d, PivotAt pivotAt, CompareAt compareAt)
{
    auto pivot = pivotAt((lo + hi) / 2);
    int i = lo;
    int j = hi;
    while (j >= i) {
        while (compareAt(i, pivot) == -d)
            ++i;
        while (compareAt(j, pivot) == d)
            --j;
        if (i <= j) {
            std::swap(list[i], list[j]);
            ++i;
            --j;
        }
    }
    if (lo < j)
        quickSort(list, lo, j, d, pivotAt, compareAt);
    if (i < hi)
        quickSort(list, i, hi, d, pivotAt, compareAt);
}

// The first index from start whose element compares equal to value; -1 when none.
template <typename List, typename V>
int findFrom(List& list, const V& value, int start)
{
    for (int i = start < 0 ? 0 : start; i < list.getCount(); ++i)
        if (list.compareAt(i, value) == 0)
            return i;
    return -1;
}

// Removes every element that compares equal to value, from the back; how many.
template <typename List, typename V>
int removeEqual(List& list, const V& value)
{
    int n = 0;
    for (int i = list.getCount() - 1; i >= 0; --i)
        if (list.compareAt(i, value) == 0) {
            list.removeAt(i);
            ++n;
        }
    return n;
}

// Whether index lies in 0..highest; otherwise the list reports the operation (box).
template <typename List>
bool indexIn(List& list, Op op, int index, int highest)
{
    if (index >= 0 && index <= highest)
        return true;
    list.report(op, index, highest, false);
    return false;
}

// The slot getAt hands out for an index out of 0..count-1, after the report the range
// mode asks for: the nearest end, or -1 for the list's spare element.
template <typename List>
int slotOutOfRange(List& list, int index, int count, SListRange mode)
{
    if (mode != SListRange::SilentSpare)
        list.report(Op::GetAt, index, count - 1, mode == SListRange::LogClamp);
    if (count == 0 || mode == SListRange::SilentSpare)
        return -1;
    return index < 0 ? 0 : count - 1;
}

// Raw slot storage shared by both list kinds: malloc/realloc heap, growth rule above.
template <typename Slot>
class SlotArray {
    static_assert(std::is_trivially_copyable_v<Slot>, "slots are moved with memmove");

public:
    Slot* list = nullptr;
    int nCount = 0;
    int nSizeBytes = 0;

    SlotArray() = default;
    SlotArray(const SlotArray&) = delete;
    SlotArray& operator=(const SlotArray&) = delete;
    ~SlotArray() { std::free(list); }

    int slots() const { return nSizeBytes / int(sizeof(Slot)); }

    // First array of n zeroed slots (the value lists start with 10).
    void allocateFirst(int n, const char* className)
    {
        if (n <= 0)
            return;
        list = static_cast<Slot*>(std::calloc(size_t(n), sizeof(Slot)));
        checkAlloc(list, "list", className);
        nSizeBytes = n * int(sizeof(Slot));
    }

    void applyGrowth(int n, const char* className)
    {
        int want = slotsFor(slots(), n);
        if (want == 0)
            return;
        auto* p = static_cast<Slot*>(std::realloc(list, size_t(want) * sizeof(Slot)));
        checkAlloc(p, "list", className);
        if (want > slots())
            std::memset(static_cast<void*>(p + slots()), 0, size_t(want - slots()) * sizeof(Slot));
        list = p;
        nSizeBytes = want * int(sizeof(Slot));
    }

    // Raises the count and opens a slot at index (0 <= index <= count).
    // The slots that move are counted before the allocation: the compiler cannot see that
    // the call leaves nCount alone, and would otherwise allow a negative count.
    void open(int index, const char* className)
    {
        const int moving = nCount - index;
        ++nCount;
        applyGrowth(nCount, className);
        if (moving > 0)
            std::memmove(static_cast<void*>(list + index + 1), list + index, size_t(moving) * sizeof(Slot));
    }

    // Exchanges two slots; nothing when an index is out of range.
    void swap(int i, int j)
    {
        if (i < 0 || j < 0 || i >= nCount || j >= nCount)
            return;
        std::swap(list[i], list[j]);
    }

    // Closes the slot at index (its content already released) and lowers the count.
    void close(int index, const char* className)
    {
        const int moving = nCount - 1 - index;
        if (moving > 0)
            std::memmove(static_cast<void*>(list + index), list + index + 1, size_t(moving) * sizeof(Slot));
        --nCount;
        list[nCount] = Slot{};
        applyGrowth(nCount, className);
    }
};

} // namespace SArrayListSupport

// ---------------------------------------------------------------------------------------
// Value list: the slot is the element (int, a pointer the list does not own).
template <typename T>
class SValueArrayList {
public:
    explicit SValueArrayList(SListRange range = SListRange::LogClamp, int firstSlots = 10)
        : rangeMode(range), firstSlots(firstSlots)
    {
        slots.allocateFirst(firstSlots, "SValueArrayList");
    }
    SValueArrayList(const SValueArrayList& other)
        : rangeMode(other.rangeMode), firstSlots(other.firstSlots)
    {
        slots.allocateFirst(firstSlots, "SValueArrayList");
        copyFrom(other);
    }
    SValueArrayList& operator=(const SValueArrayList& other)
    {
        if (this != &other) {
            removeAll();
            copyFrom(other);
        }
        return *this;
    }

    virtual const char* getClassName() const { return "SValueArrayList"; }
    static const char* getClassNameStatic() { return "SValueArrayList"; }
    virtual ~SValueArrayList() = default;

    // -1, 0, 1: element at index against a value, and two elements.
    virtual int compareAt(int index, T value)
    {
        return SArrayListSupport::compareValues<T>(slots.list[index], value);
    }
    virtual int compareItems(int i, int j)
    {
        return SArrayListSupport::compareValues<T>(slots.list[i], slots.list[j]);
    }
    // Called after every insertion and assignment with the index, after every removal
    // with -1.
    virtual void changed(int /*index*/) {}

    int getCount() const { return slots.nCount; }
    T* getData() { return slots.list; }
    const T* getData() const { return slots.list; }

    int insertAt(int index)
    {
        if (!SArrayListSupport::indexIn(*this, SArrayListSupport::Op::InsertAt, index, slots.nCount))
            return -1;
        slots.open(index, "SValueArrayList");
        slots.list[index] = T{};
        changed(index);
        return index;
    }
    int insertAt(int index, T value)
    {
        int r = insertAt(index);
        if (r < 0)
            return r;
        return setAt(index, value) ? index : -2;
    }
    int addNew() { return insertAt(slots.nCount); }
    int add(T value, bool unique = false)
    {
        if (unique) {
            int found = find(value, 0);
            if (found >= 0)
                return found;
        }
        return insertAt(slots.nCount, value);
    }
    int find(T value, int start = 0) { return SArrayListSupport::findFrom(*this, value, start); }

    // The slot itself; a bad index reports (see SListRange) and gives the slot at the
    // clamped index, or, in an empty list, a zeroed spare slot.
    T& getAt(int index)
    {
        if (index >= 0 && index < slots.nCount)
            return slots.list[index];
        int at = SArrayListSupport::slotOutOfRange(*this, index, slots.nCount, rangeMode);
        if (at >= 0)
            return slots.list[at];
        spare = T{};
        return spare;
    }
    T& operator[](int index) { return getAt(index); }

    bool setAt(int index, T value)
    {
        if (!SArrayListSupport::indexIn(*this, SArrayListSupport::Op::GetAt, index, slots.nCount - 1))
            return false;
        slots.list[index] = value;
        changed(index);
        return true;
    }
    void removeAt(int index)
    {
        if (!SArrayListSupport::indexIn(*this, SArrayListSupport::Op::RemoveAt, index, slots.nCount - 1))
            return;
        slots.close(index, "SValueArrayList");
        changed(-1);
    }
    void removeAll()
    {
        while (slots.nCount > 0)
            removeAt(slots.nCount - 1);
        changed(-1);
    }
    int removeValue(T value) { return SArrayListSupport::removeEqual(*this, value); }
    void sort(int direction = 1)
    {
        if (slots.nCount >= 2)
            quickSort(0, slots.nCount - 1, direction);
    }
    void swap(int i, int j) { slots.swap(i, j); }
    int addAll(const SValueArrayList& other, bool unique = false)
    {
        int n = 0;
        int count = other.getCount();
        for (int i = 0; i < count; ++i) {
            int before = slots.nCount;
            add(other.slots.list[i], unique);
            if (slots.nCount > before)
                ++n;
        }
        return n;
    }

    // Reports a bad index for an operation: in a box, or with toProtocol into the error
    // protocol.
    void report(SArrayListSupport::Op op, int index, int highest, bool toProtocol)
    {
        SArrayListSupport::reportRange(op, getClassName(), index, highest, toProtocol);
    }

protected:
    void copyFrom(const SValueArrayList& other)
    {
        for (int i = 0; i < other.slots.nCount; ++i)
            insertAt(slots.nCount, other.slots.list[i]);
    }
    void quickSort(int lo, int hi, int d)
    {
        SArrayListSupport::quickSort(
            slots.list, lo, hi, d, [this](int i) { return slots.list[i]; },
            [this](int i, T pivot) { return compareAt(i, pivot); });
    }

    SArrayListSupport::SlotArray<T> slots;
    SListRange rangeMode;
    int firstSlots;
    T spare{};
};

// ---------------------------------------------------------------------------------------
// Object list: the slot points to a heap T owned by the list.
template <typename T>
class SObjectArrayList {
public:
    explicit SObjectArrayList(SListRange range = SListRange::BoxClamp, int firstSlots = 10)
        : rangeMode(range), firstSlots(firstSlots)
    {
        slots.allocateFirst(firstSlots, "SObjectArrayList");
    }
    SObjectArrayList(const SObjectArrayList& other)
        : rangeMode(other.rangeMode), firstSlots(other.firstSlots)
    {
        slots.allocateFirst(firstSlots, "SObjectArrayList");
        copyFrom(other);
    }
    SObjectArrayList& operator=(const SObjectArrayList& other)
    {
        if (this != &other) {
            removeAll();
            copyFrom(other);
        }
        return *this;
    }

    virtual const char* getClassName() const { return "SObjectArrayList"; }
    static const char* getClassNameStatic() { return "SObjectArrayList"; }
    virtual ~SObjectArrayList()
    {
        for (int i = 0; i < slots.nCount; ++i)
            delete slots.list[i];
        delete pSpare;
    }

    virtual int compareAt(int index, const T& value)
    {
        return SArrayListSupport::compareValues<T>(*slots.list[index], value);
    }
    virtual int compareItems(int i, int j)
    {
        return SArrayListSupport::compareValues<T>(*slots.list[i], *slots.list[j]);
    }
    virtual void changed(int /*index*/) {}

    int getCount() const { return slots.nCount; }
    T** getData() { return slots.list; }
    T* const* getData() const { return slots.list; }

    int insertAt(int index)
    {
        if (!SArrayListSupport::indexIn(*this, SArrayListSupport::Op::InsertAt, index, slots.nCount))
            return -1;
        T* element = new T();
        SArrayListSupport::checkAlloc(element, "temp", "SObjectArrayList");
        slots.open(index, "SObjectArrayList");
        slots.list[index] = element;
        changed(index);
        return index;
    }
    int insertAt(int index, const T& value)
    {
        // The value may live in this list: copy it before the slots move.
        T copy(value);
        int r = insertAt(index);
        if (r < 0)
            return r;
        return setAt(index, copy) ? index : -2;
    }
    int addNew() { return insertAt(slots.nCount); }
    int add(const T& value, bool unique = false)
    {
        if (unique) {
            int found = find(value, 0);
            if (found >= 0)
                return found;
        }
        return insertAt(slots.nCount, value);
    }
    int find(const T& value, int start = 0) { return SArrayListSupport::findFrom(*this, value, start); }

    // The element; a bad index reports (see SListRange) and gives the element at the
    // clamped index, or the list's spare default element (reset on every use) when the
    // list is empty or reports silently.
    T& getAt(int index)
    {
        if (index >= 0 && index < slots.nCount)
            return *slots.list[index];
        int at = SArrayListSupport::slotOutOfRange(*this, index, slots.nCount, rangeMode);
        return at >= 0 ? *slots.list[at] : spareElement();
    }
    T& operator[](int index) { return getAt(index); }

    bool setAt(int index, const T& value)
    {
        if (!SArrayListSupport::indexIn(*this, SArrayListSupport::Op::GetAt, index, slots.nCount - 1))
            return false;
        *slots.list[index] = value;
        changed(index);
        return true;
    }
    void removeAt(int index)
    {
        if (!SArrayListSupport::indexIn(*this, SArrayListSupport::Op::RemoveAt, index, slots.nCount - 1))
            return;
        delete slots.list[index];
        slots.list[index] = nullptr;
        slots.close(index, "SObjectArrayList");
        changed(-1);
    }
    void removeAll()
    {
        while (slots.nCount > 0)
            removeAt(slots.nCount - 1);
        changed(-1);
    }
    int removeValue(const T& value)
    {
        T copy(value);   // the value may live in this list
        return SArrayListSupport::removeEqual(*this, copy);
    }
    void sort(int direction = 1)
    {
        if (slots.nCount >= 2)
            quickSort(0, slots.nCount - 1, direction);
    }
    void swap(int i, int j) { slots.swap(i, j); }
    int addAll(const SObjectArrayList& other, bool unique = false)
    {
        int n = 0;
        int count = other.getCount();
        for (int i = 0; i < count; ++i) {
            int before = slots.nCount;
            add(*other.slots.list[i], unique);
            if (slots.nCount > before)
                ++n;
        }
        return n;
    }

    // True when p is the spare element handed out for a bad index.
    bool isSpare(const T* p) const { return p && p == pSpare; }

    // Reports a bad index for an operation: in a box, or with toProtocol into the error
    // protocol.
    void report(SArrayListSupport::Op op, int index, int highest, bool toProtocol)
    {
        SArrayListSupport::reportRange(op, getClassName(), index, highest, toProtocol);
    }

protected:
    T& spareElement()
    {
        if (!pSpare) {
            pSpare = new T();
            SArrayListSupport::checkAlloc(pSpare, "temp", "SObjectArrayList");
        } else {
            *pSpare = T();
        }
        return *pSpare;
    }
    void copyFrom(const SObjectArrayList& other)
    {
        for (int i = 0; i < other.slots.nCount; ++i)
            insertAt(slots.nCount, *other.slots.list[i]);
    }
    void quickSort(int lo, int hi, int d)
    {
        SArrayListSupport::quickSort(
            slots.list, lo, hi, d, [this](int i) { return T(*slots.list[i]); },
            [this](int i, const T& pivot) { return compareAt(i, pivot); });
    }

    SArrayListSupport::SlotArray<T*> slots;
    SListRange rangeMode;
    int firstSlots;
    T* pSpare = nullptr;
};
