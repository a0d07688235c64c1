#include "Ole.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

thread_local int initCount = 0;

struct ClassEntry {
    CLSID clsid;
    platform::OleClassFactory factory;
};

std::mutex classLock;

std::vector<ClassEntry>& classes()
{
    static std::vector<ClassEntry> table;
    return table;
}

} // namespace

HRESULT OleInitialize(void*)
{
    return initCount++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize()
{
    if (initCount > 0)
        initCount--;
}

bool oleIsInitialized()
{
    return initCount > 0;
}

HRESULT OleCreate(REFCLSID rclsid, REFIID riid, DWORD, void*, IOleClientSite* pClientSite, IStorage* pStg,
                  void** ppvObj)
{
    if (!ppvObj)
        return E_POINTER;
    *ppvObj = nullptr;
    if (!oleIsInitialized())
        return CO_E_NOTINITIALIZED;
    platform::OleClassFactory factory;
    {
        std::lock_guard<std::mutex> guard(classLock);
        for (const ClassEntry& entry : classes())
            if (entry.clsid == rclsid)
                factory = entry.factory;
    }
    if (!factory)
        return REGDB_E_CLASSNOTREG;
    return factory(riid, pClientSite, pStg, ppvObj);
}

HRESULT OleSetContainedObject(IUnknown* pUnknown, BOOL)
{
    return pUnknown ? S_OK : E_INVALIDARG;
}

namespace platform {

void registerOleClass(REFCLSID clsid, OleClassFactory factory)
{
    std::lock_guard<std::mutex> guard(classLock);
    std::vector<ClassEntry>& table = classes();
    for (size_t i = 0; i < table.size(); i++) {
        if (table[i].clsid == clsid) {
            if (factory)
                table[i].factory = std::move(factory);
            else
                table.erase(table.begin() + static_cast<long>(i));
            return;
        }
    }
    if (factory)
        table.push_back({clsid, std::move(factory)});
}

} // namespace platform
