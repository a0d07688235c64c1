// SNullStorage: the storage handed to the browser at creation. It stores nothing: every
// operation answers E_NOTIMPL, but for SetClass (S_OK) and the reference count, which it
// does not keep (it lives as a member of its control).
#pragma once

#include "Ole.h"

class SNullStorage : public IStorage {
public:
    SNullStorage() = default;
    virtual ~SNullStorage() = default;

    HRESULT QueryInterface(REFIID, void** ppvObject) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateStream(const OLECHAR*, DWORD, DWORD, DWORD, IStream** ppstm) override;
    HRESULT OpenStream(const OLECHAR*, void*, DWORD, DWORD, IStream** ppstm) override;
    HRESULT CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage** ppstg) override;
    HRESULT OpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, DWORD, IStorage** ppstg) override;
    HRESULT CopyTo(DWORD, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
    HRESULT MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** ppenum) override;
    HRESULT DestroyElement(const OLECHAR*) override { return E_NOTIMPL; }
    HRESULT RenameElement(const OLECHAR*, const OLECHAR*) override { return E_NOTIMPL; }
    HRESULT SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*, const FILETIME*) override
    {
        return E_NOTIMPL;
    }
    HRESULT SetClass(REFCLSID) override { return S_OK; }
    HRESULT SetStateBits(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
};
