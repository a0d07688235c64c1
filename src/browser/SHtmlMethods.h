// The one table of the wrapped interface methods.
//
// Per interface (and, for the four large interfaces, per method layer) one list of
// entries in the interface's published order. An entry is W<n>(name, kind1, ..., kindn):
// the method's published name and the kinds of its n parameters (see SHtmlWrapper.h):
//   StrIn / StrOut        BSTR in (const SString&) / BSTR* out (SString&)
//   VarIn / VarOut        VARIANT in (const SVariant&) / VARIANT* out (SVariant&)
//   VarRef                VARIANT* read as input (SVariant&)
//   VarPtrOut             VARIANT* out given as SVariant*
//   BoolIn / BoolOut      VARIANT_BOOL in (short) / VARIANT_BOOL* out (int*, true reads -1)
//   ShortIn / ShortOut    short / short*
//   LongIn / LongOut      long / long*
//   FloatIn / FloatOut    float / float*
//   ArrIn                 SAFEARRAY*
//   PtrIn<I> / PtrOut<I>  I* / I**
// SHTML_HANDLER(W1, onX) stands for the two entries of an event handler property,
// put_onX and get_onX (the handler as a VARIANT). A part that several interfaces share
// (the style properties) is one list of its own, named in each of them. The wrapper
// classes, the test of every wrapper and any other use expand these lists.
#pragma once

// Holds the method lists as macros that take the expanding macros W0 to W5 as parameters, so one
// list can produce declarations, definitions or tests. Each list accepts all six, even those it
// does not use, which lets one caller expand any list. A handler entry passes W1 on and pastes the
// name: onclick gives W1(put_onclick, VarIn) W1(get_onclick, VarOut) and counts as two methods.
// Lists end in a backslash, so the blank line below each belongs to the macro; keep it, or the
// next line is drawn in.
#define SHTML_HANDLER(W1, name) W1(put_##name, VarIn) W1(get_##name, VarOut)

// IHTMLElementCollection (6)
#define SHTML_METHODS_ElementCollection(W0, W1, W2, W3, W4, W5) \
    W1(toString, StrOut) \
    W1(put_length, LongIn) \
    W1(get_length, LongOut) \
    W1(get__newEnum, PtrOut<IUnknown>) \
    W3(item, VarIn, VarIn, PtrOut<IDispatch>) \
    W2(tags, VarIn, PtrOut<IDispatch>) \


// IHTMLElement (87)
#define SHTML_METHODS_Element(W0, W1, W2, W3, W4, W5) \
    W3(setAttribute, StrIn, VarIn, LongIn) \
    W3(getAttribute, StrIn, LongIn, VarOut) \
    W3(removeAttribute, StrIn, LongIn, BoolOut) \
    W1(put_className, StrIn) \
    W1(get_className, StrOut) \
    W1(put_id, StrIn) \
    W1(get_id, StrOut) \
    W1(get_tagName, StrOut) \
    W1(get_parentElement, PtrOut<IHTMLElement>) \
    W1(get_style, PtrOut<IHTMLStyle>) \
    SHTML_HANDLER(W1, onhelp) \
    SHTML_HANDLER(W1, onclick) \
    SHTML_HANDLER(W1, ondblclick) \
    SHTML_HANDLER(W1, onkeydown) \
    SHTML_HANDLER(W1, onkeyup) \
    SHTML_HANDLER(W1, onkeypress) \
    SHTML_HANDLER(W1, onmouseout) \
    SHTML_HANDLER(W1, onmouseover) \
    SHTML_HANDLER(W1, onmousemove) \
    SHTML_HANDLER(W1, onmousedown) \
    SHTML_HANDLER(W1, onmouseup) \
    W1(get_document, PtrOut<IDispatch>) \
    W1(put_title, StrIn) \
    W1(get_title, StrOut) \
    W1(put_language, StrIn) \
    W1(get_language, StrOut) \
    SHTML_HANDLER(W1, onselectstart) \
    W1(scrollIntoView, VarIn) \
    W2(contains, PtrIn<IHTMLElement>, BoolOut) \
    W1(get_sourceIndex, LongOut) \
    W1(get_recordNumber, VarOut) \
    W1(put_lang, StrIn) \
    W1(get_lang, StrOut) \
    W1(get_offsetLeft, LongOut) \
    W1(get_offsetTop, LongOut) \
    W1(get_offsetWidth, LongOut) \
    W1(get_offsetHeight, LongOut) \
    W1(get_offsetParent, PtrOut<IHTMLElement>) \
    W1(put_innerHTML, StrIn) \
    W1(get_innerHTML, StrOut) \
    W1(put_innerText, StrIn) \
    W1(get_innerText, StrOut) \
    W1(put_outerHTML, StrIn) \
    W1(get_outerHTML, StrOut) \
    W1(put_outerText, StrIn) \
    W1(get_outerText, StrOut) \
    W2(insertAdjacentHTML, StrIn, StrIn) \
    W2(insertAdjacentText, StrIn, StrIn) \
    W1(get_parentTextEdit, PtrOut<IHTMLElement>) \
    W1(get_isTextEdit, BoolOut) \
    W0(click) \
    W1(get_filters, PtrOut<IHTMLFiltersCollection>) \
    SHTML_HANDLER(W1, ondragstart) \
    W1(toString, StrOut) \
    SHTML_HANDLER(W1, onbeforeupdate) \
    SHTML_HANDLER(W1, onafterupdate) \
    SHTML_HANDLER(W1, onerrorupdate) \
    SHTML_HANDLER(W1, onrowexit) \
    SHTML_HANDLER(W1, onrowenter) \
    SHTML_HANDLER(W1, ondatasetchanged) \
    SHTML_HANDLER(W1, ondataavailable) \
    SHTML_HANDLER(W1, ondatasetcomplete) \
    SHTML_HANDLER(W1, onfilterchange) \
    W1(get_children, PtrOut<IDispatch>) \
    W1(get_all, PtrOut<IDispatch>) \


// IHTMLInputElement (65)
#define SHTML_METHODS_InputElement(W0, W1, W2, W3, W4, W5) \
    W1(put_type, StrIn) \
    W1(get_type, StrOut) \
    W1(put_value, StrIn) \
    W1(get_value, StrOut) \
    W1(put_name, StrIn) \
    W1(get_name, StrOut) \
    W1(put_status, BoolIn) \
    W1(get_status, BoolOut) \
    W1(put_disabled, BoolIn) \
    W1(get_disabled, BoolOut) \
    W1(get_form, PtrOut<IHTMLFormElement>) \
    W1(put_size, LongIn) \
    W1(get_size, LongOut) \
    W1(put_maxLength, LongIn) \
    W1(get_maxLength, LongOut) \
    W0(select) \
    SHTML_HANDLER(W1, onchange) \
    SHTML_HANDLER(W1, onselect) \
    W1(put_defaultValue, StrIn) \
    W1(get_defaultValue, StrOut) \
    W1(put_readOnly, BoolIn) \
    W1(get_readOnly, BoolOut) \
    W1(createTextRange, PtrOut<IHTMLTxtRange>) \
    W1(put_indeterminate, BoolIn) \
    W1(get_indeterminate, BoolOut) \
    W1(put_defaultChecked, BoolIn) \
    W1(get_defaultChecked, BoolOut) \
    W1(put_checked, BoolIn) \
    W1(get_checked, BoolOut) \
    W1(put_border, VarIn) \
    W1(get_border, VarOut) \
    W1(put_vspace, LongIn) \
    W1(get_vspace, LongOut) \
    W1(put_hspace, LongIn) \
    W1(get_hspace, LongOut) \
    W1(put_alt, StrIn) \
    W1(get_alt, StrOut) \
    W1(put_src, StrIn) \
    W1(get_src, StrOut) \
    W1(put_lowsrc, StrIn) \
    W1(get_lowsrc, StrOut) \
    W1(put_vrml, StrIn) \
    W1(get_vrml, StrOut) \
    W1(put_dynsrc, StrIn) \
    W1(get_dynsrc, StrOut) \
    W1(get_readyState, StrOut) \
    W1(get_complete, BoolOut) \
    W1(put_loop, VarIn) \
    W1(get_loop, VarOut) \
    W1(put_align, StrIn) \
    W1(get_align, StrOut) \
    SHTML_HANDLER(W1, onload) \
    SHTML_HANDLER(W1, onerror) \
    SHTML_HANDLER(W1, onabort) \
    W1(put_width, LongIn) \
    W1(get_width, LongOut) \
    W1(put_height, LongIn) \
    W1(get_height, LongOut) \
    W1(put_start, StrIn) \
    W1(get_start, StrOut) \


// IHTMLSelectElement (24)
#define SHTML_METHODS_SelectElement(W0, W1, W2, W3, W4, W5) \
    W1(put_size, LongIn) \
    W1(get_size, LongOut) \
    W1(put_multiple, BoolIn) \
    W1(get_multiple, BoolOut) \
    W1(put_name, StrIn) \
    W1(get_name, StrOut) \
    W1(get_options, PtrOut<IDispatch>) \
    SHTML_HANDLER(W1, onchange) \
    W1(put_selectedIndex, LongIn) \
    W1(get_selectedIndex, LongOut) \
    W1(get_type, StrOut) \
    W1(put_value, StrIn) \
    W1(get_value, StrOut) \
    W1(put_disabled, BoolIn) \
    W1(get_disabled, BoolOut) \
    W1(get_form, PtrOut<IHTMLFormElement>) \
    W2(add, PtrIn<IHTMLElement>, VarIn) \
    W1(remove, LongIn) \
    W1(put_length, LongIn) \
    W1(get_length, LongOut) \
    W1(get__newEnum, PtrOut<IUnknown>) \
    W3(item, VarIn, VarIn, PtrOut<IDispatch>) \
    W2(tags, VarIn, PtrOut<IDispatch>) \


// IHTMLButtonElement (11)
#define SHTML_METHODS_ButtonElement(W0, W1, W2, W3, W4, W5) \
    W1(get_type, StrOut) \
    W1(put_value, StrIn) \
    W1(get_value, StrOut) \
    W1(put_name, StrIn) \
    W1(get_name, StrOut) \
    W1(put_status, VarIn) \
    W1(get_status, VarOut) \
    W1(put_disabled, BoolIn) \
    W1(get_disabled, BoolOut) \
    W1(get_form, PtrOut<IHTMLFormElement>) \
    W1(createTextRange, PtrOut<IHTMLTxtRange>) \


// IHTMLWindow2 (68)
#define SHTML_METHODS_Window2(W0, W1, W2, W3, W4, W5) \
    W1(get_frames, PtrOut<IHTMLFramesCollection2>) \
    W1(put_defaultStatus, StrIn) \
    W1(get_defaultStatus, StrOut) \
    W1(put_status, StrIn) \
    W1(get_status, StrOut) \
    W4(setTimeout, StrIn, LongIn, VarRef, LongOut) \
    W1(clearTimeout, LongIn) \
    W1(alert, StrIn) \
    W2(confirm, StrIn, BoolOut) \
    W3(prompt, StrIn, StrIn, VarOut) \
    W1(get_Image, PtrOut<IHTMLImageElementFactory>) \
    W1(get_location, PtrOut<IHTMLLocation>) \
    W1(get_history, PtrOut<IOmHistory>) \
    W0(close) \
    W1(put_opener, VarIn) \
    W1(get_opener, VarOut) \
    W1(get_navigator, PtrOut<IOmNavigator>) \
    W1(put_name, StrIn) \
    W1(get_name, StrOut) \
    W1(get_parent, PtrOut<IHTMLWindow2>) \
    W5(open, StrIn, StrIn, StrIn, BoolIn, PtrOut<IHTMLWindow2>) \
    W1(get_self, PtrOut<IHTMLWindow2>) \
    W1(get_top, PtrOut<IHTMLWindow2>) \
    W1(get_window, PtrOut<IHTMLWindow2>) \
    W1(navigate, StrIn) \
    SHTML_HANDLER(W1, onfocus) \
    SHTML_HANDLER(W1, onblur) \
    SHTML_HANDLER(W1, onload) \
    SHTML_HANDLER(W1, onbeforeunload) \
    SHTML_HANDLER(W1, onunload) \
    SHTML_HANDLER(W1, onhelp) \
    SHTML_HANDLER(W1, onerror) \
    SHTML_HANDLER(W1, onresize) \
    SHTML_HANDLER(W1, onscroll) \
    W1(get_document, PtrOut<IHTMLDocument2>) \
    W1(get_event, PtrOut<IHTMLEventObj>) \
    W1(get__newEnum, PtrOut<IUnknown>) \
    W4(showModalDialog, StrIn, VarRef, VarRef, VarOut) \
    W3(showHelp, StrIn, VarIn, StrIn) \
    W1(get_screen, PtrOut<IHTMLScreen>) \
    W1(get_Option, PtrOut<IHTMLOptionElementFactory>) \
    W0(focus) \
    W1(get_closed, BoolOut) \
    W0(blur) \
    W2(scroll, LongIn, LongIn) \
    W1(get_clientInformation, PtrOut<IOmNavigator>) \
    W4(setInterval, StrIn, LongIn, VarRef, LongOut) \
    W1(clearInterval, LongIn) \
    W1(put_offscreenBuffering, VarIn) \
    W1(get_offscreenBuffering, VarOut) \
    W3(execScript, StrIn, StrIn, VarPtrOut) \
    W1(toString, StrOut) \
    W2(scrollBy, LongIn, LongIn) \
    W2(scrollTo, LongIn, LongIn) \
    W2(moveTo, LongIn, LongIn) \
    W2(moveBy, LongIn, LongIn) \
    W2(resizeTo, LongIn, LongIn) \
    W2(resizeBy, LongIn, LongIn) \
    W1(get_external, PtrOut<IDispatch>) \


// IHTMLEventObj (25)
#define SHTML_METHODS_EventObj(W0, W1, W2, W3, W4, W5) \
    W1(get_srcElement, PtrOut<IHTMLElement>) \
    W1(get_altKey, BoolOut) \
    W1(get_ctrlKey, BoolOut) \
    W1(get_shiftKey, BoolOut) \
    W1(put_returnValue, VarIn) \
    W1(get_returnValue, VarOut) \
    W1(put_cancelBubble, BoolIn) \
    W1(get_cancelBubble, BoolOut) \
    W1(get_fromElement, PtrOut<IHTMLElement>) \
    W1(get_toElement, PtrOut<IHTMLElement>) \
    W1(put_keyCode, LongIn) \
    W1(get_keyCode, LongOut) \
    W1(get_button, LongOut) \
    W1(get_type, StrOut) \
    W1(get_qualifier, StrOut) \
    W1(get_reason, LongOut) \
    W1(get_x, LongOut) \
    W1(get_y, LongOut) \
    W1(get_clientX, LongOut) \
    W1(get_clientY, LongOut) \
    W1(get_offsetX, LongOut) \
    W1(get_offsetY, LongOut) \
    W1(get_screenX, LongOut) \
    W1(get_screenY, LongOut) \
    W1(get_srcFilter, PtrOut<IDispatch>) \


// The properties IHTMLStyle and IHTMLRuleStyle share, in their published order: the
// first part, the second part (after border-color, which ends the first layer of
// IHTMLStyle and begins the second of IHTMLRuleStyle) and the last part.
#define SHTML_METHODS_StyleShared_1(W0, W1, W2, W3, W4, W5) \
    W1(put_fontFamily, StrIn) \
    W1(get_fontFamily, StrOut) \
    W1(put_fontStyle, StrIn) \
    W1(get_fontStyle, StrOut) \
    W1(put_fontVariant, StrIn) \
    W1(get_fontVariant, StrOut) \
    W1(put_fontWeight, StrIn) \
    W1(get_fontWeight, StrOut) \
    W1(put_fontSize, VarIn) \
    W1(get_fontSize, VarOut) \
    W1(put_font, StrIn) \
    W1(get_font, StrOut) \
    W1(put_color, VarIn) \
    W1(get_color, VarOut) \
    W1(put_background, StrIn) \
    W1(get_background, StrOut) \
    W1(put_backgroundColor, VarIn) \
    W1(get_backgroundColor, VarOut) \
    W1(put_backgroundImage, StrIn) \
    W1(get_backgroundImage, StrOut) \
    W1(put_backgroundRepeat, StrIn) \
    W1(get_backgroundRepeat, StrOut) \
    W1(put_backgroundAttachment, StrIn) \
    W1(get_backgroundAttachment, StrOut) \
    W1(put_backgroundPosition, StrIn) \
    W1(get_backgroundPosition, StrOut) \
    W1(put_backgroundPositionX, VarIn) \
    W1(get_backgroundPositionX, VarOut) \
    W1(put_backgroundPositionY, VarIn) \
    W1(get_backgroundPositionY, VarOut) \
    W1(put_wordSpacing, VarIn) \
    W1(get_wordSpacing, VarOut) \
    W1(put_letterSpacing, VarIn) \
    W1(get_letterSpacing, VarOut) \
    W1(put_textDecoration, StrIn) \
    W1(get_textDecoration, StrOut) \
    W1(put_textDecorationNone, BoolIn) \
    W1(get_textDecorationNone, BoolOut) \
    W1(put_textDecorationUnderline, BoolIn) \
    W1(get_textDecorationUnderline, BoolOut) \
    W1(put_textDecorationOverline, BoolIn) \
    W1(get_textDecorationOverline, BoolOut) \
    W1(put_textDecorationLineThrough, BoolIn) \
    W1(get_textDecorationLineThrough, BoolOut) \
    W1(put_textDecorationBlink, BoolIn) \
    W1(get_textDecorationBlink, BoolOut) \
    W1(put_verticalAlign, VarIn) \
    W1(get_verticalAlign, VarOut) \
    W1(put_textTransform, StrIn) \
    W1(get_textTransform, StrOut) \
    W1(put_textAlign, StrIn) \
    W1(get_textAlign, StrOut) \
    W1(put_textIndent, VarIn) \
    W1(get_textIndent, VarOut) \
    W1(put_lineHeight, VarIn) \
    W1(get_lineHeight, VarOut) \
    W1(put_marginTop, VarIn) \
    W1(get_marginTop, VarOut) \
    W1(put_marginRight, VarIn) \
    W1(get_marginRight, VarOut) \
    W1(put_marginBottom, VarIn) \
    W1(get_marginBottom, VarOut) \
    W1(put_marginLeft, VarIn) \
    W1(get_marginLeft, VarOut) \
    W1(put_margin, StrIn) \
    W1(get_margin, StrOut) \
    W1(put_paddingTop, VarIn) \
    W1(get_paddingTop, VarOut) \
    W1(put_paddingRight, VarIn) \
    W1(get_paddingRight, VarOut) \
    W1(put_paddingBottom, VarIn) \
    W1(get_paddingBottom, VarOut) \
    W1(put_paddingLeft, VarIn) \
    W1(get_paddingLeft, VarOut) \
    W1(put_padding, StrIn) \
    W1(get_padding, StrOut) \
    W1(put_border, StrIn) \
    W1(get_border, StrOut) \
    W1(put_borderTop, StrIn) \
    W1(get_borderTop, StrOut) \
    W1(put_borderRight, StrIn) \
    W1(get_borderRight, StrOut) \
    W1(put_borderBottom, StrIn) \
    W1(get_borderBottom, StrOut) \
    W1(put_borderLeft, StrIn) \
    W1(get_borderLeft, StrOut) \


// Starts with the getter of borderColor alone, because the setter stands outside the shared parts:
// last in SHTML_METHODS_Style_1, first in SHTML_METHODS_RuleStyle_2. This part has 66 entries.
// With the 16 pixel and pos entries, the 9 of the third part and toString, the second layer of
// IHTMLStyle reaches 92; with the setter and the third part, that of IHTMLRuleStyle reaches 76. A
// change here therefore alters both interfaces and both totals. The entry for position has a
// getter only, unlike its neighbours top, left and zIndex, which have both.
#define SHTML_METHODS_StyleShared_2(W0, W1, W2, W3, W4, W5) \
    W1(get_borderColor, StrOut) \
    W1(put_borderTopColor, VarIn) \
    W1(get_borderTopColor, VarOut) \
    W1(put_borderRightColor, VarIn) \
    W1(get_borderRightColor, VarOut) \
    W1(put_borderBottomColor, VarIn) \
    W1(get_borderBottomColor, VarOut) \
    W1(put_borderLeftColor, VarIn) \
    W1(get_borderLeftColor, VarOut) \
    W1(put_borderWidth, StrIn) \
    W1(get_borderWidth, StrOut) \
    W1(put_borderTopWidth, VarIn) \
    W1(get_borderTopWidth, VarOut) \
    W1(put_borderRightWidth, VarIn) \
    W1(get_borderRightWidth, VarOut) \
    W1(put_borderBottomWidth, VarIn) \
    W1(get_borderBottomWidth, VarOut) \
    W1(put_borderLeftWidth, VarIn) \
    W1(get_borderLeftWidth, VarOut) \
    W1(put_borderStyle, StrIn) \
    W1(get_borderStyle, StrOut) \
    W1(put_borderTopStyle, StrIn) \
    W1(get_borderTopStyle, StrOut) \
    W1(put_borderRightStyle, StrIn) \
    W1(get_borderRightStyle, StrOut) \
    W1(put_borderBottomStyle, StrIn) \
    W1(get_borderBottomStyle, StrOut) \
    W1(put_borderLeftStyle, StrIn) \
    W1(get_borderLeftStyle, StrOut) \
    W1(put_width, VarIn) \
    W1(get_width, VarOut) \
    W1(put_height, VarIn) \
    W1(get_height, VarOut) \
    W1(put_styleFloat, StrIn) \
    W1(get_styleFloat, StrOut) \
    W1(put_clear, StrIn) \
    W1(get_clear, StrOut) \
    W1(put_display, StrIn) \
    W1(get_display, StrOut) \
    W1(put_visibility, StrIn) \
    W1(get_visibility, StrOut) \
    W1(put_listStyleType, StrIn) \
    W1(get_listStyleType, StrOut) \
    W1(put_listStylePosition, StrIn) \
    W1(get_listStylePosition, StrOut) \
    W1(put_listStyleImage, StrIn) \
    W1(get_listStyleImage, StrOut) \
    W1(put_listStyle, StrIn) \
    W1(get_listStyle, StrOut) \
    W1(put_whiteSpace, StrIn) \
    W1(get_whiteSpace, StrOut) \
    W1(put_top, VarIn) \
    W1(get_top, VarOut) \
    W1(put_left, VarIn) \
    W1(get_left, VarOut) \
    W1(get_position, StrOut) \
    W1(put_zIndex, VarIn) \
    W1(get_zIndex, VarOut) \
    W1(put_overflow, StrIn) \
    W1(get_overflow, StrOut) \
    W1(put_pageBreakBefore, StrIn) \
    W1(get_pageBreakBefore, StrOut) \
    W1(put_pageBreakAfter, StrIn) \
    W1(get_pageBreakAfter, StrOut) \
    W1(put_cssText, StrIn) \
    W1(get_cssText, StrOut) \


// Kept apart from the second part because IHTMLStyle has its pixel and pos properties between the
// two, while in IHTMLRuleStyle they follow each other directly. It has 9 entries: three pairs of
// setter and getter and the three attribute calls. In SHTML_METHODS_Style_2 toString comes after
// it; the rule style has no such entry. The attribute calls have the same names and kinds as those
// in SHTML_METHODS_Element, but each list produces its own methods, so a change to one does not
// reach the other.
#define SHTML_METHODS_StyleShared_3(W0, W1, W2, W3, W4, W5) \
    W1(put_cursor, StrIn) \
    W1(get_cursor, StrOut) \
    W1(put_clip, StrIn) \
    W1(get_clip, StrOut) \
    W1(put_filter, StrIn) \
    W1(get_filter, StrOut) \
    W3(setAttribute, StrIn, VarIn, LongIn) \
    W3(getAttribute, StrIn, LongIn, VarOut) \
    W3(removeAttribute, StrIn, LongIn, BoolOut) \


// IHTMLStyle (87)
#define SHTML_METHODS_Style_1(W0, W1, W2, W3, W4, W5) \
    SHTML_METHODS_StyleShared_1(W0, W1, W2, W3, W4, W5) \
    W1(put_borderColor, StrIn) \


// IHTMLStyle (92)
#define SHTML_METHODS_Style_2(W0, W1, W2, W3, W4, W5) \
    SHTML_METHODS_StyleShared_2(W0, W1, W2, W3, W4, W5) \
    W1(put_pixelTop, LongIn) \
    W1(get_pixelTop, LongOut) \
    W1(put_pixelLeft, LongIn) \
    W1(get_pixelLeft, LongOut) \
    W1(put_pixelWidth, LongIn) \
    W1(get_pixelWidth, LongOut) \
    W1(put_pixelHeight, LongIn) \
    W1(get_pixelHeight, LongOut) \
    W1(put_posTop, FloatIn) \
    W1(get_posTop, FloatOut) \
    W1(put_posLeft, FloatIn) \
    W1(get_posLeft, FloatOut) \
    W1(put_posWidth, FloatIn) \
    W1(get_posWidth, FloatOut) \
    W1(put_posHeight, FloatIn) \
    W1(get_posHeight, FloatOut) \
    SHTML_METHODS_StyleShared_3(W0, W1, W2, W3, W4, W5) \
    W1(toString, StrOut) \


// IHTMLDocument2 (87)
#define SHTML_METHODS_Document2_1(W0, W1, W2, W3, W4, W5) \
    W1(get_all, PtrOut<IHTMLElementCollection>) \
    W1(get_body, PtrOut<IHTMLElement>) \
    W1(get_activeElement, PtrOut<IHTMLElement>) \
    W1(get_images, PtrOut<IHTMLElementCollection>) \
    W1(get_applets, PtrOut<IHTMLElementCollection>) \
    W1(get_links, PtrOut<IHTMLElementCollection>) \
    W1(get_forms, PtrOut<IHTMLElementCollection>) \
    W1(get_anchors, PtrOut<IHTMLElementCollection>) \
    W1(put_title, StrIn) \
    W1(get_title, StrOut) \
    W1(get_scripts, PtrOut<IHTMLElementCollection>) \
    W1(put_designMode, StrIn) \
    W1(get_designMode, StrOut) \
    W1(get_selection, PtrOut<IHTMLSelectionObject>) \
    W1(get_readyState, StrOut) \
    W1(get_frames, PtrOut<IHTMLFramesCollection2>) \
    W1(get_embeds, PtrOut<IHTMLElementCollection>) \
    W1(get_plugins, PtrOut<IHTMLElementCollection>) \
    W1(put_alinkColor, VarIn) \
    W1(get_alinkColor, VarOut) \
    W1(put_bgColor, VarIn) \
    W1(get_bgColor, VarOut) \
    W1(put_fgColor, VarIn) \
    W1(get_fgColor, VarOut) \
    W1(put_linkColor, VarIn) \
    W1(get_linkColor, VarOut) \
    W1(put_vlinkColor, VarIn) \
    W1(get_vlinkColor, VarOut) \
    W1(get_referrer, StrOut) \
    W1(get_location, PtrOut<IHTMLLocation>) \
    W1(get_lastModified, StrOut) \
    W1(put_URL, StrIn) \
    W1(get_URL, StrOut) \
    W1(put_domain, StrIn) \
    W1(get_domain, StrOut) \
    W1(put_cookie, StrIn) \
    W1(get_cookie, StrOut) \
    W1(put_expando, BoolIn) \
    W1(get_expando, BoolOut) \
    W1(put_charset, StrIn) \
    W1(get_charset, StrOut) \
    W1(put_defaultCharset, StrIn) \
    W1(get_defaultCharset, StrOut) \
    W1(get_mimeType, StrOut) \
    W1(get_fileSize, StrOut) \
    W1(get_fileCreatedDate, StrOut) \
    W1(get_fileModifiedDate, StrOut) \
    W1(get_fileUpdatedDate, StrOut) \
    W1(get_security, StrOut) \
    W1(get_protocol, StrOut) \
    W1(get_nameProp, StrOut) \
    W1(write, ArrIn) \
    W1(writeln, ArrIn) \
    W5(open, StrIn, VarIn, VarIn, VarIn, PtrOut<IDispatch>) \
    W0(close) \
    W0(clear) \
    W2(queryCommandSupported, StrIn, BoolOut) \
    W2(queryCommandEnabled, StrIn, BoolOut) \
    W2(queryCommandState, StrIn, BoolOut) \
    W2(queryCommandIndeterm, StrIn, BoolOut) \
    W2(queryCommandText, StrIn, StrOut) \
    W2(queryCommandValue, StrIn, VarOut) \
    W4(execCommand, StrIn, BoolIn, VarIn, BoolOut) \
    W2(execCommandShowHelp, StrIn, BoolOut) \
    W2(createElement, StrIn, PtrOut<IHTMLElement>) \
    SHTML_HANDLER(W1, onhelp) \
    SHTML_HANDLER(W1, onclick) \
    SHTML_HANDLER(W1, ondblclick) \
    SHTML_HANDLER(W1, onkeyup) \
    SHTML_HANDLER(W1, onkeydown) \
    SHTML_HANDLER(W1, onkeypress) \
    SHTML_HANDLER(W1, onmouseup) \
    SHTML_HANDLER(W1, onmousedown) \
    SHTML_HANDLER(W1, onmousemove) \
    SHTML_HANDLER(W1, onmouseout) \
    SHTML_HANDLER(W1, onmouseover) \


// IHTMLDocument2 (21)
#define SHTML_METHODS_Document2_2(W0, W1, W2, W3, W4, W5) \
    SHTML_HANDLER(W1, onreadystatechange) \
    SHTML_HANDLER(W1, onafterupdate) \
    SHTML_HANDLER(W1, onrowexit) \
    SHTML_HANDLER(W1, onrowenter) \
    SHTML_HANDLER(W1, ondragstart) \
    SHTML_HANDLER(W1, onselectstart) \
    W3(elementFromPoint, LongIn, LongIn, PtrOut<IHTMLElement>) \
    W1(get_parentWindow, PtrOut<IHTMLWindow2>) \
    W1(get_styleSheets, PtrOut<IHTMLStyleSheetsCollection>) \
    SHTML_HANDLER(W1, onbeforeupdate) \
    SHTML_HANDLER(W1, onerrorupdate) \
    W1(toString, StrOut) \
    W3(createStyleSheet, StrIn, LongIn, PtrOut<IHTMLStyleSheet>) \


// IHTMLElement2 (90)
#define SHTML_METHODS_Element2_1(W0, W1, W2, W3, W4, W5) \
    W1(get_scopeName, StrOut) \
    W1(setCapture, BoolIn) \
    W0(releaseCapture) \
    SHTML_HANDLER(W1, onlosecapture) \
    W3(componentFromPoint, LongIn, LongIn, StrOut) \
    W1(doScroll, VarIn) \
    SHTML_HANDLER(W1, onscroll) \
    SHTML_HANDLER(W1, ondrag) \
    SHTML_HANDLER(W1, ondragend) \
    SHTML_HANDLER(W1, ondragenter) \
    SHTML_HANDLER(W1, ondragover) \
    SHTML_HANDLER(W1, ondragleave) \
    SHTML_HANDLER(W1, ondrop) \
    SHTML_HANDLER(W1, onbeforecut) \
    SHTML_HANDLER(W1, oncut) \
    SHTML_HANDLER(W1, onbeforecopy) \
    SHTML_HANDLER(W1, oncopy) \
    SHTML_HANDLER(W1, onbeforepaste) \
    SHTML_HANDLER(W1, onpaste) \
    W1(get_currentStyle, PtrOut<IHTMLCurrentStyle>) \
    SHTML_HANDLER(W1, onpropertychange) \
    W1(getClientRects, PtrOut<IHTMLRectCollection>) \
    W1(getBoundingClientRect, PtrOut<IHTMLRect>) \
    W3(setExpression, StrIn, StrIn, StrIn) \
    W2(getExpression, StrIn, VarOut) \
    W2(removeExpression, StrIn, BoolOut) \
    W1(put_tabIndex, ShortIn) \
    W1(get_tabIndex, ShortOut) \
    W0(focus) \
    W1(put_accessKey, StrIn) \
    W1(get_accessKey, StrOut) \
    SHTML_HANDLER(W1, onblur) \
    SHTML_HANDLER(W1, onfocus) \
    SHTML_HANDLER(W1, onresize) \
    W0(blur) \
    W1(addFilter, PtrIn<IUnknown>) \
    W1(removeFilter, PtrIn<IUnknown>) \
    W1(get_clientHeight, LongOut) \
    W1(get_clientWidth, LongOut) \
    W1(get_clientTop, LongOut) \
    W1(get_clientLeft, LongOut) \
    W3(attachEvent, StrIn, PtrIn<IDispatch>, BoolOut) \
    W2(detachEvent, StrIn, PtrIn<IDispatch>) \
    W1(get_readyState, VarOut) \
    SHTML_HANDLER(W1, onreadystatechange) \
    SHTML_HANDLER(W1, onrowsdelete) \
    SHTML_HANDLER(W1, onrowsinserted) \
    SHTML_HANDLER(W1, oncellchange) \
    W1(put_dir, StrIn) \
    W1(get_dir, StrOut) \
    W1(createControlRange, PtrOut<IDispatch>) \
    W1(get_scrollHeight, LongOut) \
    W1(get_scrollWidth, LongOut) \
    W1(put_scrollTop, LongIn) \
    W1(get_scrollTop, LongOut) \
    W1(put_scrollLeft, LongIn) \
    W1(get_scrollLeft, LongOut) \
    W0(clearAttributes) \
    W1(mergeAttributes, PtrIn<IHTMLElement>) \
    SHTML_HANDLER(W1, oncontextmenu) \
    W3(insertAdjacentElement, StrIn, PtrIn<IHTMLElement>, PtrOut<IHTMLElement>) \
    W3(applyElement, PtrIn<IHTMLElement>, StrIn, PtrOut<IHTMLElement>) \
    W2(getAdjacentText, StrIn, StrOut) \
    W3(replaceAdjacentText, StrIn, StrIn, StrOut) \
    W1(get_canHaveChildren, BoolOut) \
    W3(addBehavior, StrIn, VarRef, LongOut) \
    W2(removeBehavior, LongIn, BoolOut) \


// IHTMLElement2 (8)
#define SHTML_METHODS_Element2_2(W0, W1, W2, W3, W4, W5) \
    W1(get_runtimeStyle, PtrOut<IHTMLStyle>) \
    W1(get_behaviorUrns, PtrOut<IDispatch>) \
    W1(put_tagUrn, StrIn) \
    W1(get_tagUrn, StrOut) \
    SHTML_HANDLER(W1, onbeforeeditfocus) \
    W1(get_readyStateValue, LongOut) \
    W2(getElementsByTagName, StrIn, PtrOut<IHTMLElementCollection>) \


// IHTMLStyleSheetsCollection (3)
#define SHTML_METHODS_StyleSheetsCollection(W0, W1, W2, W3, W4, W5) \
    W1(get_length, LongOut) \
    W1(get__newEnum, PtrOut<IUnknown>) \
    W2(item, VarRef, VarOut) \


// IHTMLStyleSheet (21)
#define SHTML_METHODS_StyleSheet(W0, W1, W2, W3, W4, W5) \
    W1(put_title, StrIn) \
    W1(get_title, StrOut) \
    W1(get_parentStyleSheet, PtrOut<IHTMLStyleSheet>) \
    W1(get_owningElement, PtrOut<IHTMLElement>) \
    W1(put_disabled, BoolIn) \
    W1(get_disabled, BoolOut) \
    W1(get_readOnly, BoolOut) \
    W1(get_imports, PtrOut<IHTMLStyleSheetsCollection>) \
    W1(put_href, StrIn) \
    W1(get_href, StrOut) \
    W1(get_type, StrOut) \
    W1(get_id, StrOut) \
    W3(addImport, StrIn, LongIn, LongOut) \
    W4(addRule, StrIn, StrIn, LongIn, LongOut) \
    W1(removeImport, LongIn) \
    W1(removeRule, LongIn) \
    W1(put_media, StrIn) \
    W1(get_media, StrOut) \
    W1(put_cssText, StrIn) \
    W1(get_cssText, StrOut) \
    W1(get_rules, PtrOut<IHTMLStyleSheetRulesCollection>) \


// IHTMLStyleSheetRulesCollection (2)
#define SHTML_METHODS_StyleSheetRulesCollection(W0, W1, W2, W3, W4, W5) \
    W1(get_length, LongOut) \
    W2(item, LongIn, PtrOut<IHTMLStyleSheetRule>) \


// IHTMLStyleSheetRule (4)
#define SHTML_METHODS_StyleSheetRule(W0, W1, W2, W3, W4, W5) \
    W1(put_selectorText, StrIn) \
    W1(get_selectorText, StrOut) \
    W1(get_style, PtrOut<IHTMLRuleStyle>) \
    W1(get_readOnly, BoolOut) \


// IHTMLRuleStyle (86)
#define SHTML_METHODS_RuleStyle_1(W0, W1, W2, W3, W4, W5) \
    SHTML_METHODS_StyleShared_1(W0, W1, W2, W3, W4, W5) \


// IHTMLRuleStyle (76)
#define SHTML_METHODS_RuleStyle_2(W0, W1, W2, W3, W4, W5) \
    W1(put_borderColor, StrIn) \
    SHTML_METHODS_StyleShared_2(W0, W1, W2, W3, W4, W5) \
    SHTML_METHODS_StyleShared_3(W0, W1, W2, W3, W4, W5) \


// IHTMLDOMNode (20)
#define SHTML_METHODS_DOMNode(W0, W1, W2, W3, W4, W5) \
    W1(get_nodeType, LongOut) \
    W1(get_parentNode, PtrOut<IHTMLDOMNode>) \
    W1(hasChildNodes, BoolOut) \
    W1(get_childNodes, PtrOut<IDispatch>) \
    W1(get_attributes, PtrOut<IDispatch>) \
    W3(insertBefore, PtrIn<IHTMLDOMNode>, VarIn, PtrOut<IHTMLDOMNode>) \
    W2(removeChild, PtrIn<IHTMLDOMNode>, PtrOut<IHTMLDOMNode>) \
    W3(replaceChild, PtrIn<IHTMLDOMNode>, PtrIn<IHTMLDOMNode>, PtrOut<IHTMLDOMNode>) \
    W2(cloneNode, BoolIn, PtrOut<IHTMLDOMNode>) \
    W2(removeNode, BoolIn, PtrOut<IHTMLDOMNode>) \
    W2(swapNode, PtrIn<IHTMLDOMNode>, PtrOut<IHTMLDOMNode>) \
    W2(replaceNode, PtrIn<IHTMLDOMNode>, PtrOut<IHTMLDOMNode>) \
    W2(appendChild, PtrIn<IHTMLDOMNode>, PtrOut<IHTMLDOMNode>) \
    W1(get_nodeName, StrOut) \
    W1(put_nodeValue, VarIn) \
    W1(get_nodeValue, VarOut) \
    W1(get_firstChild, PtrOut<IHTMLDOMNode>) \
    W1(get_lastChild, PtrOut<IHTMLDOMNode>) \
    W1(get_previousSibling, PtrOut<IHTMLDOMNode>) \
    W1(get_nextSibling, PtrOut<IHTMLDOMNode>) \


// IHTMLOptionElement (11)
#define SHTML_METHODS_OptionElement(W0, W1, W2, W3, W4, W5) \
    W1(put_selected, BoolIn) \
    W1(get_selected, BoolOut) \
    W1(put_value, StrIn) \
    W1(get_value, StrOut) \
    W1(put_defaultSelected, BoolIn) \
    W1(get_defaultSelected, BoolOut) \
    W1(put_index, LongIn) \
    W1(get_index, LongOut) \
    W1(put_text, StrIn) \
    W1(get_text, StrOut) \
    W1(get_form, PtrOut<IHTMLFormElement>) \

