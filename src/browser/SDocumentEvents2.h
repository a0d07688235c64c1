// SDocumentEvents2: the sink of the document's events. Invoke wraps the event object of
// the call's first argument as an SHtmlEventObj and calls the handler of the DISPID; the
// handlers marked with an answer write it into the result variant (VT_BOOL, VARIANT_TRUE
// for non-zero). A call without an argument is refused (E_INVALIDARG) before anything is
// read; an unknown DISPID goes to SIDispatch::Invoke. Every handler does nothing here
// (those with an answer return 0).
#pragma once

#include "SHtmlEventObj.h"
#include "SIDispatch.h"

class SDocumentEvents2 : public SIDispatch {
public:
    enum : DISPID {
        DISPID_HTMLDOC_ACTIVATE = 1044,
        DISPID_HTMLDOC_AFTER_UPDATE = static_cast<DISPID>(0x80010005u),
        DISPID_HTMLDOC_BEFORE_ACTIVATE = 1047,
        DISPID_HTMLDOC_BEFORE_DEACTIVATE = 1034,
        DISPID_HTMLDOC_BEFORE_EDIT_FOCUS = 1027,
        DISPID_HTMLDOC_BEFORE_UPDATE = static_cast<DISPID>(0x80010004u),
        DISPID_HTMLDOC_CELL_CHANGE = static_cast<DISPID>(0x80010022u),
        DISPID_HTMLDOC_CLICK = -600,
        DISPID_HTMLDOC_CONTEXT_MENU = 1023,
        DISPID_HTMLDOC_CONTROL_SELECT = 1036,
        DISPID_HTMLDOC_DATA_AVAILABLE = static_cast<DISPID>(0x8001000Fu),
        DISPID_HTMLDOC_DATASET_CHANGED = static_cast<DISPID>(0x8001000Eu),
        DISPID_HTMLDOC_DATASET_COMPLETE = static_cast<DISPID>(0x80010010u),
        DISPID_HTMLDOC_DBL_CLICK = -601,
        DISPID_HTMLDOC_DEACTIVATE = 1045,
        DISPID_HTMLDOC_DRAG_START = static_cast<DISPID>(0x8001000Bu),
        DISPID_HTMLDOC_ERROR_UPDATE = static_cast<DISPID>(0x8001000Du),
        DISPID_HTMLDOC_FOCUS_IN = 1048,
        DISPID_HTMLDOC_FOCUS_OUT = 1049,
        DISPID_HTMLDOC_HELP = static_cast<DISPID>(0x8001000Au),
        DISPID_HTMLDOC_KEY_DOWN = -602,
        DISPID_HTMLDOC_KEY_PRESS = -603,
        DISPID_HTMLDOC_KEY_UP = -604,
        DISPID_HTMLDOC_MOUSE_DOWN = -605,
        DISPID_HTMLDOC_MOUSE_MOVE = -606,
        DISPID_HTMLDOC_MOUSE_OUT = static_cast<DISPID>(0x80010009u),
        DISPID_HTMLDOC_MOUSE_OVER = static_cast<DISPID>(0x80010008u),
        DISPID_HTMLDOC_MOUSE_UP = -607,
        DISPID_HTMLDOC_MOUSE_WHEEL = 1033,
        DISPID_HTMLDOC_PROPERTY_CHANGE = static_cast<DISPID>(0x80010013u),
        DISPID_HTMLDOC_READY_STATE_CHANGE = -609,
        DISPID_HTMLDOC_ROW_ENTER = static_cast<DISPID>(0x80010007u),
        DISPID_HTMLDOC_ROW_EXIT = static_cast<DISPID>(0x80010006u),
        DISPID_HTMLDOC_ROWS_DELETE = static_cast<DISPID>(0x80010020u),
        DISPID_HTMLDOC_ROWS_INSERTED = static_cast<DISPID>(0x80010021u),
        DISPID_HTMLDOC_SELECTION_CHANGE = 1037,
        DISPID_HTMLDOC_SELECT_START = static_cast<DISPID>(0x8001000Cu),
        DISPID_HTMLDOC_STOP = 1026,
    };

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // One handler per event, in the alphabetical order of the events.
    virtual void onActivate(SHtmlEventObj& event) {}
    virtual void onAfterUpdate(SHtmlEventObj& event) {}
    virtual int onBeforeActivate(SHtmlEventObj& event) { return 0; }
    virtual int onBeforeDeactivate(SHtmlEventObj& event) { return 0; }
    virtual void onBeforeEditFocus(SHtmlEventObj& event) {}
    virtual int onBeforeUpdate(SHtmlEventObj& event) { return 0; }
    virtual void onCellChange(SHtmlEventObj& event) {}
    virtual int onClick(SHtmlEventObj& event) { return 0; }
    virtual int onContextMenu(SHtmlEventObj& event) { return 0; }
    virtual int onControlSelect(SHtmlEventObj& event) { return 0; }
    virtual void onDataAvailable(SHtmlEventObj& event) {}
    virtual void onDatasetChanged(SHtmlEventObj& event) {}
    virtual void onDatasetComplete(SHtmlEventObj& event) {}
    virtual int onDblClick(SHtmlEventObj& event) { return 0; }
    virtual void onDeactivate(SHtmlEventObj& event) {}
    virtual int onDragStart(SHtmlEventObj& event) { return 0; }
    virtual int onErrorUpdate(SHtmlEventObj& event) { return 0; }
    virtual void onFocusIn(SHtmlEventObj& event) {}
    virtual void onFocusOut(SHtmlEventObj& event) {}
    virtual int onHelp(SHtmlEventObj& event) { return 0; }
    virtual void onKeyDown(SHtmlEventObj& event) {}
    virtual int onKeyPress(SHtmlEventObj& event) { return 0; }
    virtual void onKeyUp(SHtmlEventObj& event) {}
    virtual void onMouseDown(SHtmlEventObj& event) {}
    virtual void onMouseMove(SHtmlEventObj& event) {}
    virtual void onMouseOut(SHtmlEventObj& event) {}
    virtual void onMouseOver(SHtmlEventObj& event) {}
    virtual void onMouseUp(SHtmlEventObj& event) {}
    virtual int onMouseWheel(SHtmlEventObj& event) { return 0; }
    virtual void onPropertyChange(SHtmlEventObj& event) {}
    virtual void onReadyStateChange(SHtmlEventObj& event) {}
    virtual void onRowEnter(SHtmlEventObj& event) {}
    virtual int onRowExit(SHtmlEventObj& event) { return 0; }
    virtual void onRowsDelete(SHtmlEventObj& event) {}
    virtual void onRowsInserted(SHtmlEventObj& event) {}
    virtual void onSelectionChange(SHtmlEventObj& event) {}
    virtual int onSelectStart(SHtmlEventObj& event) { return 0; }
    virtual int onStop(SHtmlEventObj& event) { return 0; }

    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SDocumentEvents2"; }
    ~SDocumentEvents2() override = default;
};
