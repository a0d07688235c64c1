#include "SWebBrowserEvents2.h"

#include "SDebug.h"

namespace {

// The answer of a handler into the Cancel argument (the last one, element 0), when that
// is a flag given by reference.
void setCancel(DISPPARAMS* params, int answer)
{
    VARIANT& cancel = params->rgvarg[0];
    if (cancel.vt == (VT_BYREF | VT_BOOL) && cancel.pboolVal)
        *cancel.pboolVal = answer ? VARIANT_TRUE : VARIANT_FALSE;
}

bool hasArgs(const DISPPARAMS* params, UINT count)
{
    return params && params->cArgs == count && (count == 0 || params->rgvarg);
}

} // namespace

HRESULT SWebBrowserEvents2::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject && riid == DIID_DWebBrowserEvents2) {
        *ppvObject = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    return SIDispatch::QueryInterface(riid, ppvObject);
}

int SWebBrowserEvents2::onBeforeNavigate2(IDispatch*, const SString& url, const SString&, const SVariant&,
                                          const SString&)
{
    SDebug::instance().print(SString("SWebBrowserEvents2::onBeforeNavigate2(..) url=") + url);
    return 0;
}

// p: the call's arguments; argument(p, n) the n-th from the front.
const SWebBrowserEvents2::Event SWebBrowserEvents2::kEvents[] = {
    {DISPID_BEFORENAVIGATE2, 7,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         if (p->rgvarg[0].vt != (VT_BYREF | VT_BOOL))
             return E_INVALIDARG;
         const VARIANT* postData = argument(p, 4);
         SVariant post = postData ? SVariant(*postData) : SVariant();
         const bool outer = s.navigationByUser;
         s.navigationByUser = (longOf(argument(p, 2)) & NAVIGATION_BY_USER) != 0;
         int cancel = s.onBeforeNavigate2(objectOf(argument(p, 0)), textOf(argument(p, 1)), textOf(argument(p, 3)),
                                          post, textOf(argument(p, 5)));
         s.navigationByUser = outer;
         setCancel(p, cancel);
         return S_OK;
     }},
    {DISPID_CLIENTTOHOSTWINDOW, 2,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onClientToHostWindow(longOf(argument(p, 0)), longOf(argument(p, 1)));
         return S_OK;
     }},
    {DISPID_COMMANDSTATECHANGE, 2,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onCommandStateChange(longOf(argument(p, 0)), boolOf(argument(p, 1)));
         return S_OK;
     }},
    {DISPID_DOCUMENTCOMPLETE, 2,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onDocumentComplete(objectOf(argument(p, 0)), textOf(argument(p, 1)));
         return S_OK;
     }},
    {DISPID_DOWNLOADBEGIN, kUnchecked,
     [](SWebBrowserEvents2& s, DISPPARAMS*) {
         s.onDownloadBegin();
         return S_OK;
     }},
    {DISPID_DOWNLOADCOMPLETE, kUnchecked,
     [](SWebBrowserEvents2& s, DISPPARAMS*) {
         s.onDownloadComplete();
         return S_OK;
     }},
    {DISPID_FILEDOWNLOAD, 2,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         setCancel(p, s.onFileDownload(boolOf(argument(p, 0))));
         return S_OK;
     }},
    {DISPID_ONFULLSCREEN, 1,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onFullScreen(boolOf(argument(p, 0)));
         return S_OK;
     }},
    {DISPID_ONMENUBAR, 1,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onMenuBar(boolOf(argument(p, 0)));
         return S_OK;
     }},
    {DISPID_NAVIGATECOMPLETE2, 2,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onNavigateComplete2(objectOf(argument(p, 0)), textOf(argument(p, 1)));
         return S_OK;
     }},
    {DISPID_NAVIGATEERROR, 5,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         setCancel(p, s.onNavigateError(objectOf(argument(p, 0)), textOf(argument(p, 1)), textOf(argument(p, 2)),
                                        longOf(argument(p, 3))));
         return S_OK;
     }},
    {DISPID_NEWWINDOW2, 2,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         VARIANT& target = p->rgvarg[1];
         IDispatch** newWindow = target.vt == (VT_BYREF | VT_DISPATCH) ? target.ppdispVal : nullptr;
         setCancel(p, s.onNewWindow2(newWindow));
         return S_OK;
     }},
    {DISPID_ONQUIT, kUnchecked,
     [](SWebBrowserEvents2& s, DISPPARAMS*) {
         s.onQuit();
         return S_OK;
     }},
    {DISPID_PRIVACYIMPACTEDSTATECHANGE, 1,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onPrivacyImpactedStateChange(boolOf(argument(p, 0)));
         return S_OK;
     }},
    {DISPID_PROGRESSCHANGE, 2,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onProgressChange(longOf(argument(p, 0)), longOf(argument(p, 1)));
         return S_OK;
     }},
    {DISPID_PROPERTYCHANGE, 1,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onPropertyChange(textOf(argument(p, 0)));
         return S_OK;
     }},
    {DISPID_SETSECURELOCKICON, 1,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onSetSecureLockIcon(longOf(argument(p, 0)));
         return S_OK;
     }},
    {DISPID_ONSTATUSBAR, 1,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onStatusBar(boolOf(argument(p, 0)));
         return S_OK;
     }},
    {DISPID_STATUSTEXTCHANGE, 1,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onStatusTextChange(textOf(argument(p, 0)));
         return S_OK;
     }},
    {DISPID_ONTHEATERMODE, 1,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onTheaterMode(boolOf(argument(p, 0)));
         return S_OK;
     }},
    {DISPID_TITLECHANGE, 1,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onTitleChange(textOf(argument(p, 0)));
         return S_OK;
     }},
    {DISPID_ONTOOLBAR, 1,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onToolBar(boolOf(argument(p, 0)));
         return S_OK;
     }},
    {DISPID_ONVISIBLE, 1,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onVisible(boolOf(argument(p, 0)));
         return S_OK;
     }},
    {DISPID_WINDOWCLOSING, 2,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         setCancel(p, s.onWindowClosing(boolOf(argument(p, 0))));
         return S_OK;
     }},
    {DISPID_WINDOWSETHEIGHT, 1,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onWindowSetHeight(longOf(argument(p, 0)));
         return S_OK;
     }},
    {DISPID_WINDOWSETLEFT, 1,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onWindowSetLeft(longOf(argument(p, 0)));
         return S_OK;
     }},
    {DISPID_WINDOWSETRESIZABLE, 1,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onWindowSetResizable(boolOf(argument(p, 0)));
         return S_OK;
     }},
    {DISPID_WINDOWSETTOP, 1,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onWindowSetTop(longOf(argument(p, 0)));
         return S_OK;
     }},
    {DISPID_WINDOWSETWIDTH, 1,
     [](SWebBrowserEvents2& s, DISPPARAMS* p) {
         s.onWindowSetWidth(longOf(argument(p, 0)));
         return S_OK;
     }},
};

HRESULT SWebBrowserEvents2::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* p,
                                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr)
{
    for (const Event& event : kEvents) {
        if (event.id != dispIdMember)
            continue;
        if (event.args != kUnchecked && !hasArgs(p, static_cast<UINT>(event.args)))
            return E_INVALIDARG;
        return event.call(*this, p);
    }
    // NewWindow3, the print-template events and everything unknown.
    return SIDispatch::Invoke(dispIdMember, riid, lcid, wFlags, p, pVarResult, pExcepInfo, puArgErr);
}
