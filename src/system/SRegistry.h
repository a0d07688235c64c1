#pragma once
// SRegistry: one open registry key, its values and subkeys read into maps or single
// texts. The keys live in the program's own store (RegistryStore.h); roots are the
// predefined keys (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, ...).

#include "RegistryStore.h"
#include "SMapStringToString.h"
#include "SString.h"

class SRegistry {
public:
    SRegistry() = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SRegistry"; }
    virtual ~SRegistry();

    SRegistry(const SRegistry&) = delete;
    SRegistry& operator=(const SRegistry&) = delete;

    // Both close an open key first; lastError keeps the result code. True on success.
    bool open(HKEY root, const SString& subKey, REGSAM access = KEY_READ);
    bool create(HKEY root, const SString& subKey, REGSAM access = KEY_ALL_ACCESS,
                DWORD options = REG_OPTION_NON_VOLATILE);
    void close();
    bool isOpen() const { return key != nullptr; }
    LONG getLastError() const { return lastError; }

    // A text (REG_SZ, REG_EXPAND_SZ, up to its first 0 byte) or a REG_DWORD in decimal.
    bool getValue(const SString& name, SString& value);
    // Stores the text as REG_SZ.
    bool setValue(const SString& name, const SString& text);
    // Adds every value of the key (a REG_MULTI_SZ as name_1, name_2, ...); returns by how
    // much the map's count grew.
    int getValues(SMapStringToString& values);
    // Empties the map, then adds every subkey's name with its class name; returns the count.
    int getSubKeys(SMapStringToString& keys);

private:
    LONG lastError = 0;
    HKEY key = nullptr;
};
