#include "SOleSite.h"

#include "SIEControl.h"

HRESULT SOleSite::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IOleClientSite) {
        *ppvObject = clientFace();
        return S_OK;
    }
    if (riid == IID_IOleInPlaceSite) {
        *ppvObject = inPlaceFace();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

HRESULT SOleSite::GetMoniker(DWORD, DWORD, IMoniker** ppmk)
{
    if (ppmk)
        *ppmk = nullptr;
    return E_NOTIMPL;
}

HRESULT SOleSite::GetContainer(IOleContainer** ppContainer)
{
    if (ppContainer)
        *ppContainer = nullptr;
    return E_NOTIMPL;
}

HRESULT SOleSite::GetWindow(HWND* phwnd)
{
    if (!phwnd)
        return E_POINTER;
    SWindow* parent = owner ? owner->getParent() : nullptr;
    *phwnd = parent ? parent->getHandle() : nullptr;
    return S_OK;
}

HRESULT SOleSite::GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT lprcPosRect,
                                   LPRECT lprcClipRect, OLEINPLACEFRAMEINFO* lpFrameInfo)
{
    if (ppFrame)
        *ppFrame = nullptr;
    if (ppDoc)
        *ppDoc = nullptr;
    RECT area{0, 0, 0, 0};
    if (owner)
        area = RECT{owner->rect.x, owner->rect.y, owner->rect.getRight(), owner->rect.getBottom()};
    if (lprcPosRect)
        *lprcPosRect = area;
    if (lprcClipRect)
        *lprcClipRect = area;
    if (lpFrameInfo) {
        lpFrameInfo->cb = 20;
        lpFrameInfo->fMDIApp = FALSE;
        lpFrameInfo->hwndFrame = owner ? owner->getHandle() : nullptr;   // null during the first activation
        lpFrameInfo->haccel = nullptr;
        lpFrameInfo->cAccelEntries = 0;
    }
    return S_OK;
}
