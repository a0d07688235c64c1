#include "SNullStorage.h"

// The out-pointers are cleared, so a caller that reads them anyway finds nothing.
HRESULT SNullStorage::QueryInterface(REFIID, void** ppvObject)
{
    if (ppvObject)
        *ppvObject = nullptr;
    return E_NOTIMPL;
}

HRESULT SNullStorage::CreateStream(const OLECHAR*, DWORD, DWORD, DWORD, IStream** ppstm)
{
    if (ppstm)
        *ppstm = nullptr;
    return E_NOTIMPL;
}

HRESULT SNullStorage::OpenStream(const OLECHAR*, void*, DWORD, DWORD, IStream** ppstm)
{
    if (ppstm)
        *ppstm = nullptr;
    return E_NOTIMPL;
}

HRESULT SNullStorage::CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage** ppstg)
{
    if (ppstg)
        *ppstg = nullptr;
    return E_NOTIMPL;
}

HRESULT SNullStorage::OpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, DWORD, IStorage** ppstg)
{
    if (ppstg)
        *ppstg = nullptr;
    return E_NOTIMPL;
}

HRESULT SNullStorage::EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** ppenum)
{
    if (ppenum)
        *ppenum = nullptr;
    return E_NOTIMPL;
}
