// SOleSite: the container side of the embedded browser, as a client site (first face)
// and an in-place site (second face) of one object. It tells the browser where it lives:
// the parent window, the control's rectangle and the control's window. It counts no
// references; it lives and dies as a member of its control.
#pragma once

#include "Ole.h"

class SIEControl;

class SOleSite : public IOleClientSite, public IOleInPlaceSite {
public:
    explicit SOleSite(SIEControl* owner) : owner(owner) {}
    SOleSite(const SOleSite&) = delete;
    SOleSite& operator=(const SOleSite&) = delete;
    virtual ~SOleSite() = default;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    // IOleClientSite
    HRESULT SaveObject() override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker** ppmk) override;
    HRESULT GetContainer(IOleContainer** ppContainer) override;
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return E_NOTIMPL; }
    HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow
    HRESULT GetWindow(HWND* phwnd) override;
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT CanInPlaceActivate() override { return S_OK; }
    HRESULT OnInPlaceActivate() override { return S_OK; }
    HRESULT OnUIActivate() override { return S_OK; }
    HRESULT GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT lprcPosRect,
                             LPRECT lprcClipRect, OLEINPLACEFRAMEINFO* lpFrameInfo) override;
    HRESULT Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT OnInPlaceDeactivate() override { return S_OK; }
    HRESULT DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT DeactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT OnPosRectChange(LPCRECT) override { return S_OK; }

    IOleClientSite* clientFace() { return static_cast<IOleClientSite*>(this); }
    IOleInPlaceSite* inPlaceFace() { return static_cast<IOleInPlaceSite*>(this); }
    SIEControl* getOwner() const { return owner; }

private:
    SIEControl* owner;
};
