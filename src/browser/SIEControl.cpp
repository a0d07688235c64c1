#include "SIEControl.h"

#include "Presenter.h"

SIEControl::SIEControl() = default;

SIEControl::~SIEControl()
{
    document.queryFrom(nullptr);   // before the host goes
}

void SIEControl::setPageHost(std::unique_ptr<PageHost> host)
{
    document.queryFrom(nullptr);
    pageHost = std::move(host);
}

SHtmlDocument2& SIEControl::getDocument()
{
    if (pageHost && !document.isValid()) {
        IDispatch* raw = pageHost->getDocument();
        if (raw) {
            document.queryFrom(raw);
            raw->Release();
        }
        if (!document.isValid())
            messageBox("Das Dokument-Objekt konnte nicht ermittelt werden", "Fehler !", MB_ICONERROR);
    }
    return document;
}

int SIEControl::messageBox(const SString& text, const SString& caption, UINT flags)
{
    return MessageBoxA(nullptr, text.c_str(), caption.c_str(), flags);
}

void SIEControl::navigate(const SString& url)
{
    if (pageHost)
        pageHost->navigate(url);
}

void SIEControl::goBack()
{
    if (pageHost)
        pageHost->goBack();
}

void SIEControl::goForward()
{
    if (pageHost)
        pageHost->goForward();
}

void SIEControl::goHome()
{
    if (pageHost)
        pageHost->goHome();
}

void SIEControl::goSearch()
{
    if (pageHost)
        pageHost->goSearch();
}

void SIEControl::refresh()
{
    if (pageHost)
        pageHost->refresh();
}

void SIEControl::stop()
{
    if (pageHost)
        pageHost->stop();
}

void SIEControl::setZoom(int percent)
{
    if (pageHost)
        pageHost->setZoom(percent);
}

int SIEControl::getZoom()
{
    return pageHost ? pageHost->getZoom() : -1;
}
