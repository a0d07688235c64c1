#include "SDocumentEvents2.h"

HRESULT SDocumentEvents2::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject && riid == DIID_HTMLDocumentEvents2) {
        *ppvObject = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    return SIDispatch::QueryInterface(riid, ppvObject);
}

namespace {

using D = SDocumentEvents2;

// One row per event: its DISPID and its handler, one that answers or one that only hears.
struct Event {
    Event(DISPID id, int (D::*answer)(SHtmlEventObj&)) : id(id), answer(answer) {}
    Event(DISPID id, void (D::*hear)(SHtmlEventObj&)) : id(id), hear(hear) {}

    DISPID id;
    int (D::*answer)(SHtmlEventObj&) = nullptr;
    void (D::*hear)(SHtmlEventObj&) = nullptr;
};

const Event kEvents[] = {
    {D::DISPID_HTMLDOC_ACTIVATE, &D::onActivate},
    {D::DISPID_HTMLDOC_AFTER_UPDATE, &D::onAfterUpdate},
    {D::DISPID_HTMLDOC_BEFORE_ACTIVATE, &D::onBeforeActivate},
    {D::DISPID_HTMLDOC_BEFORE_DEACTIVATE, &D::onBeforeDeactivate},
    {D::DISPID_HTMLDOC_BEFORE_EDIT_FOCUS, &D::onBeforeEditFocus},
    {D::DISPID_HTMLDOC_BEFORE_UPDATE, &D::onBeforeUpdate},
    {D::DISPID_HTMLDOC_CELL_CHANGE, &D::onCellChange},
    {D::DISPID_HTMLDOC_CLICK, &D::onClick},
    {D::DISPID_HTMLDOC_CONTEXT_MENU, &D::onContextMenu},
    {D::DISPID_HTMLDOC_CONTROL_SELECT, &D::onControlSelect},
    {D::DISPID_HTMLDOC_DATA_AVAILABLE, &D::onDataAvailable},
    {D::DISPID_HTMLDOC_DATASET_CHANGED, &D::onDatasetChanged},
    {D::DISPID_HTMLDOC_DATASET_COMPLETE, &D::onDatasetComplete},
    {D::DISPID_HTMLDOC_DBL_CLICK, &D::onDblClick},
    {D::DISPID_HTMLDOC_DEACTIVATE, &D::onDeactivate},
    {D::DISPID_HTMLDOC_DRAG_START, &D::onDragStart},
    {D::DISPID_HTMLDOC_ERROR_UPDATE, &D::onErrorUpdate},
    {D::DISPID_HTMLDOC_FOCUS_IN, &D::onFocusIn},
    {D::DISPID_HTMLDOC_FOCUS_OUT, &D::onFocusOut},
    {D::DISPID_HTMLDOC_HELP, &D::onHelp},
    {D::DISPID_HTMLDOC_KEY_DOWN, &D::onKeyDown},
    {D::DISPID_HTMLDOC_KEY_PRESS, &D::onKeyPress},
    {D::DISPID_HTMLDOC_KEY_UP, &D::onKeyUp},
    {D::DISPID_HTMLDOC_MOUSE_DOWN, &D::onMouseDown},
    {D::DISPID_HTMLDOC_MOUSE_MOVE, &D::onMouseMove},
    {D::DISPID_HTMLDOC_MOUSE_OUT, &D::onMouseOut},
    {D::DISPID_HTMLDOC_MOUSE_OVER, &D::onMouseOver},
    {D::DISPID_HTMLDOC_MOUSE_UP, &D::onMouseUp},
    {D::DISPID_HTMLDOC_MOUSE_WHEEL, &D::onMouseWheel},
    {D::DISPID_HTMLDOC_PROPERTY_CHANGE, &D::onPropertyChange},
    {D::DISPID_HTMLDOC_READY_STATE_CHANGE, &D::onReadyStateChange},
    {D::DISPID_HTMLDOC_ROW_ENTER, &D::onRowEnter},
    {D::DISPID_HTMLDOC_ROW_EXIT, &D::onRowExit},
    {D::DISPID_HTMLDOC_ROWS_DELETE, &D::onRowsDelete},
    {D::DISPID_HTMLDOC_ROWS_INSERTED, &D::onRowsInserted},
    {D::DISPID_HTMLDOC_SELECTION_CHANGE, &D::onSelectionChange},
    {D::DISPID_HTMLDOC_SELECT_START, &D::onSelectStart},
    {D::DISPID_HTMLDOC_STOP, &D::onStop},
};

} // namespace

HRESULT SDocumentEvents2::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr)
{
    const Event* event = nullptr;
    for (const Event& known : kEvents)
        if (known.id == dispIdMember)
            event = &known;
    if (!event)
        return SIDispatch::Invoke(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
    if (!pDispParams || pDispParams->cArgs < 1 || !pDispParams->rgvarg)
        return E_INVALIDARG;

    SHtmlEventObj object(objectOf(argument(pDispParams, 0)));
    if (event->hear) {
        (this->*event->hear)(object);
        return S_OK;
    }
    int answer = (this->*event->answer)(object);
    if (pVarResult) {
        pVarResult->vt = VT_BOOL;
        pVarResult->boolVal = answer ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
}
