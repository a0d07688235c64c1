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

HRESULT SDocumentEvents2::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr)
{
    bool known = true;
    switch (dispIdMember) {
    case DISPID_HTMLDOC_ACTIVATE:
    case DISPID_HTMLDOC_AFTER_UPDATE:
    case DISPID_HTMLDOC_BEFORE_ACTIVATE:
    case DISPID_HTMLDOC_BEFORE_DEACTIVATE:
    case DISPID_HTMLDOC_BEFORE_EDIT_FOCUS:
    case DISPID_HTMLDOC_BEFORE_UPDATE:
    case DISPID_HTMLDOC_CELL_CHANGE:
    case DISPID_HTMLDOC_CLICK:
    case DISPID_HTMLDOC_CONTEXT_MENU:
    case DISPID_HTMLDOC_CONTROL_SELECT:
    case DISPID_HTMLDOC_DATA_AVAILABLE:
    case DISPID_HTMLDOC_DATASET_CHANGED:
    case DISPID_HTMLDOC_DATASET_COMPLETE:
    case DISPID_HTMLDOC_DBL_CLICK:
    case DISPID_HTMLDOC_DEACTIVATE:
    case DISPID_HTMLDOC_DRAG_START:
    case DISPID_HTMLDOC_ERROR_UPDATE:
    case DISPID_HTMLDOC_FOCUS_IN:
    case DISPID_HTMLDOC_FOCUS_OUT:
    case DISPID_HTMLDOC_HELP:
    case DISPID_HTMLDOC_KEY_DOWN:
    case DISPID_HTMLDOC_KEY_PRESS:
    case DISPID_HTMLDOC_KEY_UP:
    case DISPID_HTMLDOC_MOUSE_DOWN:
    case DISPID_HTMLDOC_MOUSE_MOVE:
    case DISPID_HTMLDOC_MOUSE_OUT:
    case DISPID_HTMLDOC_MOUSE_OVER:
    case DISPID_HTMLDOC_MOUSE_UP:
    case DISPID_HTMLDOC_MOUSE_WHEEL:
    case DISPID_HTMLDOC_PROPERTY_CHANGE:
    case DISPID_HTMLDOC_READY_STATE_CHANGE:
    case DISPID_HTMLDOC_ROW_ENTER:
    case DISPID_HTMLDOC_ROW_EXIT:
    case DISPID_HTMLDOC_ROWS_DELETE:
    case DISPID_HTMLDOC_ROWS_INSERTED:
    case DISPID_HTMLDOC_SELECTION_CHANGE:
    case DISPID_HTMLDOC_SELECT_START:
    case DISPID_HTMLDOC_STOP:
        break;
    default:
        known = false;
    }
    if (!known)
        return SIDispatch::Invoke(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
    if (!pDispParams || pDispParams->cArgs < 1 || !pDispParams->rgvarg)
        return E_INVALIDARG;

    SHtmlEventObj event(objectOf(argument(pDispParams, 0)));
    int answer = 0;
    bool answers = true;
    switch (dispIdMember) {
    case DISPID_HTMLDOC_ACTIVATE:
        onActivate(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_AFTER_UPDATE:
        onAfterUpdate(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_BEFORE_ACTIVATE:
        answer = onBeforeActivate(event);
        break;
    case DISPID_HTMLDOC_BEFORE_DEACTIVATE:
        answer = onBeforeDeactivate(event);
        break;
    case DISPID_HTMLDOC_BEFORE_EDIT_FOCUS:
        onBeforeEditFocus(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_BEFORE_UPDATE:
        answer = onBeforeUpdate(event);
        break;
    case DISPID_HTMLDOC_CELL_CHANGE:
        onCellChange(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_CLICK:
        answer = onClick(event);
        break;
    case DISPID_HTMLDOC_CONTEXT_MENU:
        answer = onContextMenu(event);
        break;
    case DISPID_HTMLDOC_CONTROL_SELECT:
        answer = onControlSelect(event);
        break;
    case DISPID_HTMLDOC_DATA_AVAILABLE:
        onDataAvailable(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_DATASET_CHANGED:
        onDatasetChanged(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_DATASET_COMPLETE:
        onDatasetComplete(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_DBL_CLICK:
        answer = onDblClick(event);
        break;
    case DISPID_HTMLDOC_DEACTIVATE:
        onDeactivate(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_DRAG_START:
        answer = onDragStart(event);
        break;
    case DISPID_HTMLDOC_ERROR_UPDATE:
        answer = onErrorUpdate(event);
        break;
    case DISPID_HTMLDOC_FOCUS_IN:
        onFocusIn(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_FOCUS_OUT:
        onFocusOut(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_HELP:
        answer = onHelp(event);
        break;
    case DISPID_HTMLDOC_KEY_DOWN:
        onKeyDown(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_KEY_PRESS:
        answer = onKeyPress(event);
        break;
    case DISPID_HTMLDOC_KEY_UP:
        onKeyUp(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_MOUSE_DOWN:
        onMouseDown(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_MOUSE_MOVE:
        onMouseMove(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_MOUSE_OUT:
        onMouseOut(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_MOUSE_OVER:
        onMouseOver(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_MOUSE_UP:
        onMouseUp(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_MOUSE_WHEEL:
        answer = onMouseWheel(event);
        break;
    case DISPID_HTMLDOC_PROPERTY_CHANGE:
        onPropertyChange(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_READY_STATE_CHANGE:
        onReadyStateChange(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_ROW_ENTER:
        onRowEnter(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_ROW_EXIT:
        answer = onRowExit(event);
        break;
    case DISPID_HTMLDOC_ROWS_DELETE:
        onRowsDelete(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_ROWS_INSERTED:
        onRowsInserted(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_SELECTION_CHANGE:
        onSelectionChange(event);
        answers = false;
        break;
    case DISPID_HTMLDOC_SELECT_START:
        answer = onSelectStart(event);
        break;
    case DISPID_HTMLDOC_STOP:
        answer = onStop(event);
        break;
    default:
        answers = false;
        break;
    }
    if (answers && pVarResult) {
        pVarResult->vt = VT_BOOL;
        pVarResult->boolVal = answer ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
}
