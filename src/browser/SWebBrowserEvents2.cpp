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

HRESULT SWebBrowserEvents2::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* p,
                                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr)
{
    // Events without arguments.
    switch (dispIdMember) {
    case DISPID_DOWNLOADBEGIN:
        onDownloadBegin();
        return S_OK;
    case DISPID_DOWNLOADCOMPLETE:
        onDownloadComplete();
        return S_OK;
    case DISPID_ONQUIT:
        onQuit();
        return S_OK;
    default:
        break;
    }

    // The number of arguments each known event comes with.
    UINT expected = 0;
    switch (dispIdMember) {
    case DISPID_BEFORENAVIGATE2:
        expected = 7;
        break;
    case DISPID_NAVIGATEERROR:
        expected = 5;
        break;
    case DISPID_CLIENTTOHOSTWINDOW:
    case DISPID_COMMANDSTATECHANGE:
    case DISPID_DOCUMENTCOMPLETE:
    case DISPID_FILEDOWNLOAD:
    case DISPID_NAVIGATECOMPLETE2:
    case DISPID_NEWWINDOW2:
    case DISPID_PROGRESSCHANGE:
    case DISPID_WINDOWCLOSING:
        expected = 2;
        break;
    case DISPID_ONFULLSCREEN:
    case DISPID_ONMENUBAR:
    case DISPID_PRIVACYIMPACTEDSTATECHANGE:
    case DISPID_PROPERTYCHANGE:
    case DISPID_SETSECURELOCKICON:
    case DISPID_ONSTATUSBAR:
    case DISPID_STATUSTEXTCHANGE:
    case DISPID_ONTHEATERMODE:
    case DISPID_TITLECHANGE:
    case DISPID_ONTOOLBAR:
    case DISPID_ONVISIBLE:
    case DISPID_WINDOWSETHEIGHT:
    case DISPID_WINDOWSETLEFT:
    case DISPID_WINDOWSETRESIZABLE:
    case DISPID_WINDOWSETTOP:
    case DISPID_WINDOWSETWIDTH:
        expected = 1;
        break;
    default:
        // NewWindow3, the print-template events and everything unknown.
        return SIDispatch::Invoke(dispIdMember, riid, lcid, wFlags, p, pVarResult, pExcepInfo, puArgErr);
    }
    if (!hasArgs(p, expected))
        return E_INVALIDARG;

    switch (dispIdMember) {
    case DISPID_BEFORENAVIGATE2: {
        if (p->rgvarg[0].vt != (VT_BYREF | VT_BOOL))
            return E_INVALIDARG;
        const VARIANT* postData = argument(p, 4);
        SVariant post = postData ? SVariant(*postData) : SVariant();
        int cancel = onBeforeNavigate2(objectOf(argument(p, 0)), textOf(argument(p, 1)), textOf(argument(p, 3)),
                                       post, textOf(argument(p, 5)));
        setCancel(p, cancel);
        break;
    }
    case DISPID_CLIENTTOHOSTWINDOW:
        onClientToHostWindow(longOf(argument(p, 0)), longOf(argument(p, 1)));
        break;
    case DISPID_COMMANDSTATECHANGE:
        onCommandStateChange(longOf(argument(p, 0)), boolOf(argument(p, 1)));
        break;
    case DISPID_DOCUMENTCOMPLETE:
        onDocumentComplete(objectOf(argument(p, 0)), textOf(argument(p, 1)));
        break;
    case DISPID_FILEDOWNLOAD:
        setCancel(p, onFileDownload(boolOf(argument(p, 0))));
        break;
    case DISPID_ONFULLSCREEN:
        onFullScreen(boolOf(argument(p, 0)));
        break;
    case DISPID_ONMENUBAR:
        onMenuBar(boolOf(argument(p, 0)));
        break;
    case DISPID_NAVIGATECOMPLETE2:
        onNavigateComplete2(objectOf(argument(p, 0)), textOf(argument(p, 1)));
        break;
    case DISPID_NAVIGATEERROR:
        setCancel(p, onNavigateError(objectOf(argument(p, 0)), textOf(argument(p, 1)), textOf(argument(p, 2)),
                                     longOf(argument(p, 3))));
        break;
    case DISPID_NEWWINDOW2: {
        VARIANT& target = p->rgvarg[1];
        IDispatch** newWindow = target.vt == (VT_BYREF | VT_DISPATCH) ? target.ppdispVal : nullptr;
        setCancel(p, onNewWindow2(newWindow));
        break;
    }
    case DISPID_PRIVACYIMPACTEDSTATECHANGE:
        onPrivacyImpactedStateChange(boolOf(argument(p, 0)));
        break;
    case DISPID_PROGRESSCHANGE:
        onProgressChange(longOf(argument(p, 0)), longOf(argument(p, 1)));
        break;
    case DISPID_PROPERTYCHANGE:
        onPropertyChange(textOf(argument(p, 0)));
        break;
    case DISPID_SETSECURELOCKICON:
        onSetSecureLockIcon(longOf(argument(p, 0)));
        break;
    case DISPID_ONSTATUSBAR:
        onStatusBar(boolOf(argument(p, 0)));
        break;
    case DISPID_STATUSTEXTCHANGE:
        onStatusTextChange(textOf(argument(p, 0)));
        break;
    case DISPID_ONTHEATERMODE:
        onTheaterMode(boolOf(argument(p, 0)));
        break;
    case DISPID_TITLECHANGE:
        onTitleChange(textOf(argument(p, 0)));
        break;
    case DISPID_ONTOOLBAR:
        onToolBar(boolOf(argument(p, 0)));
        break;
    case DISPID_ONVISIBLE:
        onVisible(boolOf(argument(p, 0)));
        break;
    case DISPID_WINDOWCLOSING:
        setCancel(p, onWindowClosing(boolOf(argument(p, 0))));
        break;
    case DISPID_WINDOWSETHEIGHT:
        onWindowSetHeight(longOf(argument(p, 0)));
        break;
    case DISPID_WINDOWSETLEFT:
        onWindowSetLeft(longOf(argument(p, 0)));
        break;
    case DISPID_WINDOWSETRESIZABLE:
        onWindowSetResizable(boolOf(argument(p, 0)));
        break;
    case DISPID_WINDOWSETTOP:
        onWindowSetTop(longOf(argument(p, 0)));
        break;
    case DISPID_WINDOWSETWIDTH:
        onWindowSetWidth(longOf(argument(p, 0)));
        break;
    default:
        break;
    }
    return S_OK;
}
