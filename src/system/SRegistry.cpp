/*
 * Holds one registry key handle and copies what lies under it into texts and maps. open and create
 * replace the handle, and the reading and writing methods need it: without one they show an error
 * box and return false or 0. Values arrive as raw bytes in a block that is enlarged when the value
 * does not fit; textOf and numberText turn them into text according to their type.
 */
#include "SRegistry.h"

#include "SError.h"
#include "SMem.h"

#include <cstring>

namespace {

void notOpen(const SString& text)
{
    SError::instance().messageBox(text, 0, SError::kCaption, MB_ICONERROR);
}

// The bytes up to the first 0 byte, or all of them when there is none.
SString textOf(const uint8_t* data, DWORD size)
{
    // The search is limited to size, so data stored without a 0 byte is not read past its end.
    const void* zero = std::memchr(data, 0, size);
    DWORD length = zero ? static_cast<DWORD>(static_cast<const uint8_t*>(zero) - data) : size;
    SString text;
    text.append(reinterpret_cast<const char*>(data), static_cast<int>(length));
    return text;
}

// Puts the number together from its lowest byte up, independent of the machine's byte order: 10 27
// 00 00 (hex) gives "10000". Reads four bytes, so the caller must provide at least that many.
SString numberText(const uint8_t* data)
{
    uint32_t n = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                 (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
    SString text;
    text.format("%u", n);
    return text;
}

}  // namespace

SRegistry::~SRegistry()
{
    close();
}

bool SRegistry::open(HKEY root, const SString& subKey, REGSAM access)
{
    close();
    // The handle goes into a local first, so key stays null and isOpen() false when the call
    // fails.
    HKEY opened = nullptr;
    lastError = RegOpenKeyExA(root, subKey.getBuffer(), 0, access, &opened);
    if (lastError == 0)
        key = opened;
    return lastError == 0;
}

// The call's report on whether the key was new is not asked for, so a caller cannot tell a created
// key from one that existed.
bool SRegistry::create(HKEY root, const SString& subKey, REGSAM access, DWORD options)
{
    close();
    HKEY opened = nullptr;
    lastError = RegCreateKeyExA(root, subKey.getBuffer(), 0, nullptr, options, access, nullptr, &opened, nullptr);
    if (lastError == 0)
        key = opened;
    return lastError == 0;
}

void SRegistry::close()
{
    if (key)
        RegCloseKey(key);
    key = nullptr;
}

bool SRegistry::getValue(const SString& name, SString& value)
{
    if (!key) {
        SString text = "Fehler: Zugriff auf nicht ge\xF6" "ffneten RegistryKey (valueName=";
        text.append(name);
        text += ")";
        notOpen(text);
        return false;
    }
    SMem data(100);
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.getSize());
    // size goes in as the room in the block and comes back as the length of the value. A value of
    // 250 bytes fails here with ERROR_MORE_DATA and size 250; the loop enlarges the block to that
    // and asks again.
    LONG rc = RegQueryValueExA(key, name.getBuffer(), nullptr, &type, data.getBuffer(), &size);
    // The value may grow between the calls; ask again while it does.
    for (int tries = 0; rc == static_cast<LONG>(ERROR_MORE_DATA) && tries < 4; ++tries) {
        if (!data.setSize(size))
            return false;
        data.setZero();
        size = static_cast<DWORD>(data.getSize());
        rc = RegQueryValueExA(key, name.getBuffer(), nullptr, &type, data.getBuffer(), &size);
    }
    if (rc != 0)
        return false;
    // Variables inside a REG_EXPAND_SZ text are returned as they stand, not replaced.
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        value = textOf(data.getBuffer(), size);
        return true;
    }
    if (type == REG_DWORD) {
        // numberText reads four bytes whatever the length of the stored value.
        if (data.getSize() < 4)
            data.setSize(4);
        value = numberText(data.getBuffer());
        return true;
    }
    // The value exists but has another type, such as REG_BINARY; value is left as it was.
    return false;
}

// lastError is not updated here: it keeps the result of the last open or create.
bool SRegistry::setValue(const SString& name, const SString& text)
{
    if (!key) {
        SString message = "Fehler: Zugriff auf nicht ge\xF6" "ffneten RegistryKey (valueName=";
        message.append(name);
        message += ")";
        notOpen(message);
        return false;
    }
    // The text with its terminating 0, as REG_SZ data is stored.
    return RegSetValueExA(key, name.getBuffer(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.getBuffer()),
                          static_cast<DWORD>(text.getLength() + 1)) == 0;
}

int SRegistry::getValues(SMapStringToString& values)
{
    if (!key) {
        notOpen("Fehler: Zugriff auf nicht ge\xF6" "ffneten RegistryKey");
        return 0;
    }
    int before = values.getCount();
    SMem nameBlock(1024);
    SMem dataBlock(1024);
    int retries = 0;
    for (DWORD index = 0;;) {
        // Both blocks are cleared in each round, so that a short value is not followed by bytes of
        // the one before, and a number with fewer than four bytes is filled up with zeros.
        nameBlock.setZero();
        dataBlock.setZero();
        // The call overwrites both sizes, so they are set to the full room again before each one.
        DWORD nameSize = static_cast<DWORD>(nameBlock.getSize());
        DWORD dataSize = static_cast<DWORD>(dataBlock.getSize());
        DWORD type = 0;
        LONG rc = RegEnumValueA(key, index, reinterpret_cast<char*>(nameBlock.getBuffer()), &nameSize, nullptr,
                                &type, dataBlock.getBuffer(), &dataSize);
        if (rc == static_cast<LONG>(ERROR_NO_MORE_ITEMS))
            break;
        if (rc == static_cast<LONG>(ERROR_MORE_DATA) && retries < 4) {
            // A value longer than the blocks: grow them and read the same value again.
            ++retries;
            // The name's length comes without its terminating 0, hence the one byte more.
            if (nameSize + 1 > static_cast<DWORD>(nameBlock.getSize()))
                nameBlock.setSize(nameSize + 1);
            if (dataSize > static_cast<DWORD>(dataBlock.getSize()))
                dataBlock.setSize(dataSize);
            continue;
        }
        if (rc != 0)
            break;   // any other failure would repeat for ever
        // The four retries count per value, so several long values in one key can each have the
        // blocks enlarged.
        retries = 0;
        ++index;
        if (dataSize > static_cast<DWORD>(dataBlock.getSize()))
            dataSize = static_cast<DWORD>(dataBlock.getSize());

        SString name = textOf(nameBlock.getBuffer(), nameSize);
        const uint8_t* data = dataBlock.getBuffer();
        switch (type) {
        case REG_DWORD:
            values.set(name, numberText(data));
            break;
        case REG_SZ:
        case REG_EXPAND_SZ:
        case REG_NONE:
            values.set(name, textOf(data, dataSize));
            break;
        case REG_MULTI_SZ: {
            // The strings, each ended by a 0 byte, up to the first empty one; a last string
            // without its 0 byte counts as well.
            DWORD pos = 0;
            // With name "x" and the bytes "ab", 0, "cd", 0, 0 this sets x_1 = "ab" and moves pos
            // to 3, sets x_2 = "cd" and moves pos to 6, where the empty part ends the loop.
            for (int n = 1; pos < dataSize; ++n) {
                SString part = textOf(data + pos, dataSize - pos);
                if (part.isEmpty())
                    break;
                SString partKey = name;
                partKey.appendFormat("_%d", n);
                values.set(partKey, part);
                pos += static_cast<DWORD>(part.getLength()) + 1;
            }
            break;
        }
        // Other types, binary data for instance, do not get into the map; index has already moved
        // on.
        default:
            break;
        }
    }
    return values.getCount() - before;
}

int SRegistry::getSubKeys(SMapStringToString& keys)
{
    // Emptied before the key is tested, so the map holds no old entries after a failure either.
    keys.removeAll();
    if (!key) {
        notOpen("Fehler: Zugriff auf nicht ge\xF6" "ffneten RegistryKey");
        return 0;
    }
    char name[1024];
    char className[1024];
    for (DWORD index = 0;; ++index) {
        // Both sizes are input and output of the call and must offer the full arrays again for
        // each subkey.
        DWORD nameSize = sizeof(name);
        DWORD classSize = sizeof(className);
        std::memset(name, 0, sizeof(name));
        std::memset(className, 0, sizeof(className));
        LONG rc = RegEnumKeyExA(key, index, name, &nameSize, nullptr, className, &classSize, nullptr);
        if (rc != 0)
            break;   // ERROR_NO_MORE_ITEMS, or a failure that would repeat for ever
        keys.set(SString(name), SString(className));
    }
    return keys.getCount();
}
