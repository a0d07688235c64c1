// Our own small OLE layer: the interfaces an in-place embedded browser control and its
// container speak (client site, in-place site, storage, the embedded object, connection
// points, the in-place active object), the initialisation count per thread and a class
// table through which OleCreate makes objects (the browser layer registers its browser
// there). The identifiers are our own; nothing outside the program asks for them.
#pragma once

#include "Variant.h"
#include "WinTypes.h"

#include <functional>

// ---- Identifiers ------------------------------------------------------------------------------
#define ZENTRIM_OLE_GUID(n) {0x5A4F0000u + (n), 0x4F4C, 0x4500, {0x9A, 0x3C, 0x4F, 0x4C, 0x45, 0x00, 0x00, (n)}}
inline constexpr IID IID_IOleWindow = ZENTRIM_OLE_GUID(0x01);
inline constexpr IID IID_IOleClientSite = ZENTRIM_OLE_GUID(0x02);
inline constexpr IID IID_IOleInPlaceSite = ZENTRIM_OLE_GUID(0x03);
inline constexpr IID IID_IStorage = ZENTRIM_OLE_GUID(0x04);
inline constexpr IID IID_IOleObject = ZENTRIM_OLE_GUID(0x05);
inline constexpr IID IID_IOleInPlaceActiveObject = ZENTRIM_OLE_GUID(0x06);
inline constexpr IID IID_IConnectionPointContainer = ZENTRIM_OLE_GUID(0x07);
inline constexpr IID IID_IConnectionPoint = ZENTRIM_OLE_GUID(0x08);
inline constexpr IID IID_IWebBrowser2 = ZENTRIM_OLE_GUID(0x09);
inline constexpr IID DIID_DWebBrowserEvents2 = ZENTRIM_OLE_GUID(0x0A);
inline constexpr IID DIID_HTMLDocumentEvents2 = ZENTRIM_OLE_GUID(0x0B);
inline constexpr CLSID CLSID_WebBrowser = ZENTRIM_OLE_GUID(0x0C);
inline constexpr IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// ---- Values -----------------------------------------------------------------------------------
constexpr HRESULT OLE_E_NOCONNECTION = static_cast<HRESULT>(0x80040004u);
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);

constexpr DWORD OLERENDER_NONE = 0;
constexpr DWORD OLERENDER_DRAW = 1;
constexpr LONG OLEIVERB_PRIMARY = 0;
constexpr LONG OLEIVERB_SHOW = -1;
constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
constexpr DWORD OLECLOSE_NOSAVE = 1;

typedef DWORD OLECMDID;
typedef DWORD OLECMDEXECOPT;
constexpr OLECMDID OLECMDID_OPTICAL_ZOOM = 63;
constexpr OLECMDEXECOPT OLECMDEXECOPT_DODEFAULT = 0;
constexpr OLECMDEXECOPT OLECMDEXECOPT_DONTPROMPTUSER = 2;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct OLEINPLACEFRAMEINFO {
    UINT cb;
    BOOL fMDIApp;
    HWND hwndFrame;
    void* haccel;
    UINT cAccelEntries;
};

struct STATSTG;
struct IMoniker;
struct IOleContainer;
struct IStream;
struct IEnumSTATSTG;
struct IOleInPlaceFrame;
struct IOleInPlaceUIWindow;
typedef OLECHAR** SNB;

// ---- Interfaces -------------------------------------------------------------------------------
struct IOleWindow : IUnknown {
    virtual HRESULT GetWindow(HWND* phwnd) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL fEnterMode) = 0;

protected:
    ~IOleWindow() = default;
};

struct IOleClientSite : IUnknown {
    virtual HRESULT SaveObject() = 0;
    virtual HRESULT GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
    virtual HRESULT GetContainer(IOleContainer** ppContainer) = 0;
    virtual HRESULT ShowObject() = 0;
    virtual HRESULT OnShowWindow(BOOL fShow) = 0;
    virtual HRESULT RequestNewObjectLayout() = 0;

protected:
    ~IOleClientSite() = default;
};

struct IOleInPlaceSite : IOleWindow {
    virtual HRESULT CanInPlaceActivate() = 0;
    virtual HRESULT OnInPlaceActivate() = 0;
    virtual HRESULT OnUIActivate() = 0;
    virtual HRESULT GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT lprcPosRect,
                                     LPRECT lprcClipRect, OLEINPLACEFRAMEINFO* lpFrameInfo) = 0;
    virtual HRESULT Scroll(SIZE scrollExtant) = 0;
    virtual HRESULT OnUIDeactivate(BOOL fUndoable) = 0;
    virtual HRESULT OnInPlaceDeactivate() = 0;
    virtual HRESULT DiscardUndoState() = 0;
    virtual HRESULT DeactivateAndUndo() = 0;
    virtual HRESULT OnPosRectChange(LPCRECT lprcPosRect) = 0;

protected:
    ~IOleInPlaceSite() = default;
};

struct IStorage : IUnknown {
    virtual HRESULT CreateStream(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                                 IStream** ppstm) = 0;
    virtual HRESULT OpenStream(const OLECHAR* pwcsName, void* reserved1, DWORD grfMode, DWORD reserved2,
                               IStream** ppstm) = 0;
    virtual HRESULT CreateStorage(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                                  IStorage** ppstg) = 0;
    virtual HRESULT OpenStorage(const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                                DWORD reserved, IStorage** ppstg) = 0;
    virtual HRESULT CopyTo(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* pstgDest) = 0;
    virtual HRESULT MoveElementTo(const OLECHAR* pwcsName, IStorage* pstgDest, const OLECHAR* pwcsNewName,
                                  DWORD grfFlags) = 0;
    virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) = 0;
    virtual HRESULT DestroyElement(const OLECHAR* pwcsName) = 0;
    virtual HRESULT RenameElement(const OLECHAR* pwcsOldName, const OLECHAR* pwcsNewName) = 0;
    virtual HRESULT SetElementTimes(const OLECHAR* pwcsName, const FILETIME* pctime, const FILETIME* patime,
                                    const FILETIME* pmtime) = 0;
    virtual HRESULT SetClass(REFCLSID clsid) = 0;
    virtual HRESULT SetStateBits(DWORD grfStateBits, DWORD grfMask) = 0;
    virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;

protected:
    ~IStorage() = default;
};

// The embedded object: the part of the OLE object interface an in-place container uses.
struct IOleObject : IUnknown {
    virtual HRESULT SetClientSite(IOleClientSite* pClientSite) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** ppClientSite) = 0;
    virtual HRESULT SetHostNames(const OLECHAR* szContainerApp, const OLECHAR* szContainerObj) = 0;
    virtual HRESULT Close(DWORD dwSaveOption) = 0;
    virtual HRESULT DoVerb(LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                           LPCRECT lprcPosRect) = 0;

protected:
    ~IOleObject() = default;
};

struct IOleInPlaceActiveObject : IOleWindow {
    virtual HRESULT TranslateAccelerator(LPMSG lpmsg) = 0;
    virtual HRESULT OnFrameWindowActivate(BOOL fActivate) = 0;
    virtual HRESULT OnDocWindowActivate(BOOL fActivate) = 0;
    virtual HRESULT EnableModeless(BOOL fEnable) = 0;

protected:
    ~IOleInPlaceActiveObject() = default;
};

struct IConnectionPoint;

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
    virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
    virtual HRESULT Unadvise(DWORD dwCookie) = 0;

protected:
    ~IConnectionPoint() = default;
};

// The browser: the part of the web browser interface the control uses.
struct IWebBrowser2 : IDispatch {
    virtual HRESULT Navigate2(VARIANT* url, VARIANT* flags, VARIANT* targetFrameName, VARIANT* postData,
                              VARIANT* headers) = 0;
    virtual HRESULT GoBack() = 0;
    virtual HRESULT GoForward() = 0;
    virtual HRESULT GoHome() = 0;
    virtual HRESULT GoSearch() = 0;
    virtual HRESULT Refresh() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT get_Document(IDispatch** ppDisp) = 0;
    virtual HRESULT ExecWB(OLECMDID cmdID, OLECMDEXECOPT cmdexecopt, VARIANT* pvaIn, VARIANT* pvaOut) = 0;

protected:
    ~IWebBrowser2() = default;
};

// ---- Functions ----------------------------------------------------------------------------------
// Per thread: the first call gives S_OK, every further one S_FALSE (each is balanced by
// an OleUninitialize).
HRESULT OleInitialize(void* reserved);
void OleUninitialize();
// Whether the calling thread has initialised OLE.
bool oleIsInitialized();

// Makes an object of a registered class and asks it for riid; CO_E_NOTINITIALIZED when
// the thread has not initialised OLE, REGDB_E_CLASSNOTREG for an unknown class.
HRESULT OleCreate(REFCLSID rclsid, REFIID riid, DWORD renderopt, void* pFormatEtc, IOleClientSite* pClientSite,
                  IStorage* pStg, void** ppvObj);
HRESULT OleSetContainedObject(IUnknown* pUnknown, BOOL fContained);

namespace platform {

// (riid, client site, storage, out) -> HRESULT of the new object's QueryInterface.
using OleClassFactory = std::function<HRESULT(REFIID, IOleClientSite*, IStorage*, void**)>;
// Registers (or with an empty factory removes) the maker of a class.
void registerOleClass(REFCLSID clsid, OleClassFactory factory);

} // namespace platform
