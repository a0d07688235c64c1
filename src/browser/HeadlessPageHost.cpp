#include "HeadlessPageHost.h"

#include "Cp1252.h"
#include "HtmlPageModel.h"
#include "SafeArray.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <unordered_map>

using namespace htmlpage;

// ---- the objects behind handles -------------------------------------------------------------

namespace {

struct HObject {
    virtual ~HObject() = default;
};

struct NodeObj : HObject {
    explicit NodeObj(NodePtr node) : node(std::move(node)) {}
    NodePtr node;
};

struct CollectionObj : HObject {
    enum Kind { ALL, CHILDREN, CHILD_NODES, TAGS, OPTIONS, FIXED };
    CollectionObj(Kind kind, NodePtr root, std::string tag = "") : kind(kind), root(std::move(root)), tag(std::move(tag)) {}

    NodeList items() const
    {
        NodeList list;
        switch (kind) {
        case ALL:
            return elementsByTag(*root, "*");
        case TAGS:
            return elementsByTag(*root, tag);
        case OPTIONS:
            return selectOptions(*root);
        case CHILDREN:
            for (const NodePtr& child : root->children)
                if (child->isElement())
                    list.push_back(child);
            return list;
        case CHILD_NODES:
            return root->children;
        case FIXED:
            return fixed;
        }
        return list;
    }

    // Visits the items in order until visit returns false. The whole-tree kinds are walked
    // in place: a lookup by id on document.all stops at its match and builds no list.
    void visit(const std::function<bool(const NodePtr&)>& visit) const
    {
        if (kind == ALL || kind == TAGS) {
            const std::string wanted = kind == ALL ? "*" : toLowerAscii(tag);
            walk(*root, wanted, visit);
            return;
        }
        for (const NodePtr& item : items())
            if (!visit(item))
                return;
    }

    Kind kind;
    NodePtr root;
    std::string tag;
    NodeList fixed;

private:
    // The elements under node in document order, as elementsByTag lists them.
    static bool walk(const Node& node, const std::string& wanted, const std::function<bool(const NodePtr&)>& visit)
    {
        for (const NodePtr& child : node.children) {
            if (child->type != Node::ELEMENT)
                continue;
            if ((wanted == "*" || child->tag == wanted) && !visit(child))
                return false;
            if (!walk(*child, wanted, visit))
                return false;
        }
        return true;
    }
};

struct StyleObj : HObject {   // the inline style of an element
    explicit StyleObj(NodePtr node) : node(std::move(node)) {}
    NodePtr node;
};

struct RuleStyleObj : HObject {
    explicit RuleStyleObj(std::shared_ptr<CssRule> rule) : rule(std::move(rule)) {}
    std::shared_ptr<CssRule> rule;
};

struct SheetsObj : HObject {};

struct SheetObj : HObject {
    SheetObj(std::shared_ptr<CssSheet> sheet, NodePtr owner) : sheet(std::move(sheet)), owner(std::move(owner)) {}
    std::shared_ptr<CssSheet> sheet;
    NodePtr owner;   // the STYLE element
};

struct RulesObj : HObject {
    explicit RulesObj(std::shared_ptr<CssSheet> sheet) : sheet(std::move(sheet)) {}
    std::shared_ptr<CssSheet> sheet;
};

struct RuleObj : HObject {
    explicit RuleObj(std::shared_ptr<CssRule> rule) : rule(std::move(rule)) {}
    std::shared_ptr<CssRule> rule;
};

struct WindowObj : HObject {};

struct EventObject : HObject {
    std::string type;
    NodePtr source;
    VARIANT returnValue;
    bool cancelBubble = false;
    long keyCode = 0;

    EventObject() { VariantInit(&returnValue); }
    ~EventObject() override { VariantClear(&returnValue); }
};

// ---- VARIANT helpers --------------------------------------------------------------------

std::string utf8Of(const VARIANT& v)
{
    if (v.vt == VT_BSTR)
        return v.bstrVal ? cp1252::utf16ToUtf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))) : "";
    if (v.vt == VT_EMPTY || v.vt == VT_NULL)
        return "";
    VARIANT text;
    VariantInit(&text);
    if (VariantChangeType(&text, &v, 0, VT_BSTR) != S_OK)
        return "";
    std::string out = utf8Of(text);
    VariantClear(&text);
    return out;
}

bool isNumber(const VARIANT& v)
{
    switch (v.vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8:
    case VT_INT: case VT_UINT: case VT_R4: case VT_R8:
        return true;
    default:
        return false;
    }
}

long longOf(const VARIANT& v, long fallback = 0)
{
    VARIANT n;
    VariantInit(&n);
    if (VariantChangeType(&n, &v, 0, VT_I4) != S_OK)
        return fallback;
    return n.lVal;
}

bool boolOf(const VARIANT& v)
{
    if (v.vt == VT_BOOL)
        return v.boolVal != 0;
    return longOf(v) != 0;
}

void putText(VARIANT* out, const std::string& utf8)
{
    std::u16string wide;
    if (!cp1252::utf8ToUtf16(utf8, wide))
        wide.clear();
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

void putBool(VARIANT* out, bool value)
{
    out->vt = VT_BOOL;
    out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void putLong(VARIANT* out, long value)
{
    out->vt = VT_I4;
    out->lVal = static_cast<LONG>(value);
}

// UTF-8 from the page as the program's cp1252 text (raw: no translation of "~~" texts).
SString programText(const std::string& utf8)
{
    SString text;
    std::string converted = cp1252::fromUtf8Lossy(utf8);
    text.append(converted.data(), static_cast<int>(converted.size()));
    return text;
}

bool same(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

// ---- style values -----------------------------------------------------------------------

bool isLengthProperty(const std::string& name)
{
    static const char* const kLengths[] = {"width", "height", "top", "left", "right", "bottom", "font-size",
                                           "text-indent", "letter-spacing", "word-spacing"};
    for (const char* length : kLengths)
        if (name == length)
            return true;
    return name.rfind("margin-", 0) == 0 || name.rfind("padding-", 0) == 0 ||
           (name.rfind("border-", 0) == 0 && name.size() > 6 && name.compare(name.size() - 6, 6, "-width") == 0) ||
           name.rfind("background-position-", 0) == 0;
}

// A value given for a style property as text: numbers get "px" on lengths and become a
// "#rrggbb" colour on colours (red in the low byte), as the old browser took them.
std::string styleValue(const std::string& name, const VARIANT& value)
{
    if (!isNumber(value))
        return utf8Of(value);
    long number = longOf(value);
    if (name.find("color") != std::string::npos) {
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(number & 0xFF),
                      static_cast<unsigned>((number >> 8) & 0xFF), static_cast<unsigned>((number >> 16) & 0xFF));
        return text;
    }
    if (isLengthProperty(name))
        return std::to_string(number) + "px";
    return utf8Of(value);
}

const char* const kDecorations[] = {"None", "Underline", "Overline", "LineThrough", "Blink"};

// Reads a style property by its script name from a declaration block.
HRESULT styleGet(const CssDeclarations& style, const std::string& property, VARIANT* out)
{
    if (property == "cssText") {
        putText(out, style.text());
        return S_OK;
    }
    if (property.rfind("textDecoration", 0) == 0 && property.size() > 14) {
        std::string which = toLowerAscii(property.substr(14));
        if (which == "linethrough")
            which = "line-through";
        putBool(out, style.get("text-decoration").find(which) != std::string::npos);
        return S_OK;
    }
    if (property.rfind("pixel", 0) == 0 || property.rfind("pos", 0) == 0) {
        bool pixel = property[1] == 'i';
        std::string name = toLowerAscii(property.substr(pixel ? 5 : 3));
        double number = std::atof(style.get(name).c_str());
        if (pixel) {
            putLong(out, static_cast<long>(number));
        } else {
            out->vt = VT_R4;
            out->fltVal = static_cast<float>(number);
        }
        return S_OK;
    }
    putText(out, style.get(cssName(property)));
    return S_OK;
}

HRESULT stylePut(CssDeclarations& style, const std::string& property, const VARIANT& value)
{
    if (property == "cssText") {
        style.parse(utf8Of(value));
        return S_OK;
    }
    if (property == "position")
        return E_NOTIMPL;   // read-only
    if (property.rfind("textDecoration", 0) == 0 && property.size() > 14) {
        std::string which = toLowerAscii(property.substr(14));
        if (which == "linethrough")
            which = "line-through";
        if (boolOf(value))
            style.set("text-decoration", which);
        else if (style.get("text-decoration") == which)
            style.remove("text-decoration");
        return S_OK;
    }
    if (property.rfind("pixel", 0) == 0 || property.rfind("pos", 0) == 0) {
        bool pixel = property[1] == 'i';
        std::string name = toLowerAscii(property.substr(pixel ? 5 : 3));
        VARIANT number;
        VariantInit(&number);
        if (VariantChangeType(&number, &value, 0, VT_R8) != S_OK)
            return DISP_E_TYPEMISMATCH;
        char text[32];
        std::snprintf(text, sizeof text, "%gpx", pixel ? std::trunc(number.dblVal) : number.dblVal);
        style.set(name, text);
        return S_OK;
    }
    std::string name = cssName(property);
    style.set(name, styleValue(name, value));
    return S_OK;
}

// The attribute methods shared by the two style interfaces.
HRESULT styleCall(CssDeclarations& style, bool& changed, const char* method, const VARIANT* args, int count,
                  VARIANT* result)
{
    if (count < 1)
        return E_INVALIDARG;
    std::string name = utf8Of(args[0]);
    if (same(method, "setAttribute") && count == 3) {
        changed = true;
        return stylePut(style, name, args[1]);
    }
    if (same(method, "getAttribute") && count == 2)
        return styleGet(style, name, result);
    if (same(method, "removeAttribute") && count == 2) {
        bool removed = style.remove(cssName(name));
        changed = removed;
        putBool(result, removed);
        return S_OK;
    }
    if (same(method, "toString")) {
        putText(result, "[object]");
        return S_OK;
    }
    return E_NOTIMPL;
}

// Element properties that mirror an attribute: script name -> attribute, kind.
struct Reflected {
    const char* property;
    const char* attribute;
    char kind;   // 's' text, 'b' present / absent, 'l' number
};

const Reflected kElementAttributes[] = {
    {"id", "id", 's'}, {"className", "class", 's'}, {"title", "title", 's'}, {"lang", "lang", 's'},
    {"language", "language", 's'}, {"dir", "dir", 's'}, {"accessKey", "accesskey", 's'}, {"name", "name", 's'},
    {"disabled", "disabled", 'b'}, {"readOnly", "readonly", 'b'}, {"multiple", "multiple", 'b'},
    {"size", "size", 'l'}, {"maxLength", "maxlength", 'l'}, {"alt", "alt", 's'}, {"src", "src", 's'},
    {"align", "align", 's'}, {"defaultValue", "value", 's'}, {"defaultChecked", "checked", 'b'},
    {"defaultSelected", "selected", 'b'}, {"width", "width", 'l'}, {"height", "height", 'l'},
    {"vspace", "vspace", 'l'}, {"hspace", "hspace", 'l'}, {"lowsrc", "lowsrc", 's'}, {"dynsrc", "dynsrc", 's'},
    {"vrml", "vrml", 's'}, {"start", "start", 's'}, {"tagUrn", "urn", 's'},
};

const Reflected* reflected(const char* property)
{
    for (const Reflected& r : kElementAttributes)
        if (same(r.property, property))
            return &r;
    return nullptr;
}

// onclick="location.href='...'" and the same in a javascript: link.
bool scriptNavigation(const std::string& code, std::string& url)
{
    static const std::regex pattern(
        R"((?:(?:window|document|self|top|parent)\.)?location(?:\.href)?\s*=\s*(['"])(.*?)\1)");
    std::smatch match;
    if (!std::regex_search(code, match, pattern))
        return false;
    url = match[2].str();
    return true;
}

} // namespace

// ---- the backend ------------------------------------------------------------------------------

class HeadlessDom : public HtmlDomBackend {
public:
    explicit HeadlessDom(HeadlessPageHost* host) : host(host)
    {
        document = std::make_shared<Node>(Node::DOCUMENT);
        loadDocument(*document, "");
        handles[DOCUMENT] = {std::make_shared<NodeObj>(document), 0, true};
        handles[WINDOW] = {std::make_shared<WindowObj>(), 0, true};
    }

    static constexpr DomHandle DOCUMENT = 1;
    static constexpr DomHandle WINDOW = 2;

    bool supports(DomHandle handle, HtmlIface iface) override;
    void retain(DomHandle handle) override;
    void release(DomHandle handle) override;
    HRESULT get(DomHandle handle, HtmlIface iface, const char* property, VARIANT* out) override;
    HRESULT put(DomHandle handle, HtmlIface iface, const char* property, const VARIANT& value) override;
    HRESULT call(DomHandle handle, HtmlIface iface, const char* method, const VARIANT* args, int count,
                 VARIANT* result) override;

    void load(const std::string& html)
    {
        writeBuffer.clear();
        writing = false;
        loadDocument(*document, html);
        activeElement.reset();
    }
    IDispatch* eventFor(const std::string& type, IUnknown* source);

    HeadlessPageHost* host;
    NodePtr document;
    std::vector<SString> scripts;
    size_t handleCount() const { return handles.size(); }

private:
    struct Entry {
        std::shared_ptr<HObject> object;
        long refs = 0;
        bool pinned = false;
    };

    HObject* lookup(DomHandle handle)
    {
        auto it = handles.find(handle);
        return it == handles.end() ? nullptr : it->second.object.get();
    }
    void putObject(VARIANT* out, std::shared_ptr<HObject> object)
    {
        DomHandle handle = nextHandle++;
        handles[handle] = {std::move(object), 0, false};
        out->vt = VT_DISPATCH;
        out->pdispVal = wrap(handle);
    }
    void putNode(VARIANT* out, const NodePtr& node)
    {
        if (!node)
            return;   // nothing: the out-value stays empty (a null pointer)
        if (node == document) {
            out->vt = VT_DISPATCH;
            out->pdispVal = wrap(DOCUMENT);
            return;
        }
        putObject(out, std::make_shared<NodeObj>(node));
    }
    NodePtr nodeOf(const VARIANT& value)
    {
        if ((value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN) || !value.punkVal)
            return nullptr;
        DomHandle handle;
        if (!unwrap(value.punkVal, handle))
            return nullptr;
        auto* object = dynamic_cast<NodeObj*>(lookup(handle));
        return object ? object->node : nullptr;
    }
    NodePtr body() { return findElement(*document, "body") ? findElement(*document, "body")->self() : nullptr; }

    HRESULT elementGet(const NodePtr& node, HtmlIface iface, const char* p, VARIANT* out);
    HRESULT elementPut(const NodePtr& node, HtmlIface iface, const char* p, const VARIANT& v);
    HRESULT elementCall(const NodePtr& node, HtmlIface iface, const char* m, const VARIANT* a, int n, VARIANT* r);
    HRESULT nodeGet(const NodePtr& node, const char* p, VARIANT* out);
    HRESULT nodeCall(const NodePtr& node, const char* m, const VARIANT* a, int n, VARIANT* r);
    HRESULT documentGet(const char* p, VARIANT* out);
    HRESULT documentPut(const char* p, const VARIANT& v);
    HRESULT documentCall(const char* m, const VARIANT* a, int n, VARIANT* r);
    HRESULT collectionCall(CollectionObj& c, const char* m, const VARIANT* a, int n, VARIANT* r);
    HRESULT windowGet(const char* p, VARIANT* out);
    HRESULT windowPut(const char* p, const VARIANT& v);
    HRESULT windowCall(const char* m, const VARIANT* a, int n, VARIANT* r);
    HRESULT sheetGet(SheetObj& s, const char* p, VARIANT* out);
    HRESULT sheetPut(SheetObj& s, const char* p, const VARIANT& v);
    HRESULT sheetCall(SheetObj& s, const char* m, const VARIANT* a, int n, VARIANT* r);
    HRESULT eventGet(EventObject& e, const char* p, VARIANT* out);
    HRESULT eventPut(EventObject& e, const char* p, const VARIANT& v);

    std::vector<std::pair<std::shared_ptr<CssSheet>, NodePtr>> sheets();
    NodePtr createStyleElement(long index);
    void click(const NodePtr& node);
    void write(const VARIANT* args, int count, bool newLine);

    // The document's elements whose id or name is name, in document order. Looked up in an
    // index that is built again only after elements with an id or a name changed: progress
    // updates look up the same few elements many times in a page of thousands.
    const NodeList& namedElements(const std::string& name)
    {
        static const NodeList none;
        const uint64_t version = namedElementsVersion();
        if (!namedIndexBuilt || version != namedIndexVersion) {
            namedIndex.clear();
            forEachElement(*document, [this](const NodePtr& element) {
                const std::string* id = element->attribute("id");
                const std::string* name = element->attribute("name");
                if (id)
                    namedIndex[*id].push_back(element);
                if (name && !(id && *id == *name))
                    namedIndex[*name].push_back(element);
            });
            namedIndexVersion = version;
            namedIndexBuilt = true;
        }
        auto it = namedIndex.find(name);
        return it == namedIndex.end() ? none : it->second;
    }

    std::unordered_map<DomHandle, Entry> handles;
    std::unordered_map<std::string, NodeList> namedIndex;
    uint64_t namedIndexVersion = 0;
    bool namedIndexBuilt = false;
    DomHandle nextHandle = 16;
    std::string writeBuffer;
    bool writing = false;
    std::string windowName, windowStatus;
    NodePtr activeElement;
    std::shared_ptr<EventObject> currentEvent;
};

bool HeadlessDom::supports(DomHandle handle, HtmlIface iface)
{
    HObject* object = lookup(handle);
    if (!object)
        return false;
    if (iface == HtmlIface::Unknown || iface == HtmlIface::Dispatch)
        return true;
    if (auto* n = dynamic_cast<NodeObj*>(object)) {
        const Node& node = *n->node;
        if (node.type == Node::DOCUMENT)
            return iface == HtmlIface::Document2;
        if (iface == HtmlIface::DOMNode)
            return true;
        return node.isElement() && elementHasInterface(node.tag, iface);
    }
    if (dynamic_cast<CollectionObj*>(object))
        return iface == HtmlIface::ElementCollection;
    if (dynamic_cast<StyleObj*>(object))
        return iface == HtmlIface::Style;
    if (dynamic_cast<RuleStyleObj*>(object))
        return iface == HtmlIface::RuleStyle;
    if (dynamic_cast<SheetsObj*>(object))
        return iface == HtmlIface::StyleSheetsCollection;
    if (dynamic_cast<SheetObj*>(object))
        return iface == HtmlIface::StyleSheet;
    if (dynamic_cast<RulesObj*>(object))
        return iface == HtmlIface::StyleSheetRulesCollection;
    if (dynamic_cast<RuleObj*>(object))
        return iface == HtmlIface::StyleSheetRule;
    if (dynamic_cast<WindowObj*>(object))
        return iface == HtmlIface::Window2;
    if (dynamic_cast<EventObject*>(object))
        return iface == HtmlIface::EventObj;
    return false;
}

void HeadlessDom::retain(DomHandle handle)
{
    auto it = handles.find(handle);
    if (it != handles.end())
        it->second.refs++;
}

void HeadlessDom::release(DomHandle handle)
{
    auto it = handles.find(handle);
    if (it == handles.end())
        return;
    if (--it->second.refs <= 0 && !it->second.pinned)
        handles.erase(it);
}

HRESULT HeadlessDom::get(DomHandle handle, HtmlIface iface, const char* p, VARIANT* out)
{
    HObject* object = lookup(handle);
    if (!object || !out)
        return E_UNEXPECTED;
    if (auto* n = dynamic_cast<NodeObj*>(object)) {
        NodePtr node = n->node;   // the object may go while the call runs
        if (node->type == Node::DOCUMENT)
            return documentGet(p, out);
        if (iface == HtmlIface::DOMNode)
            return nodeGet(node, p, out);
        return elementGet(node, iface, p, out);
    }
    if (auto* c = dynamic_cast<CollectionObj*>(object)) {
        if (same(p, "length")) {
            putLong(out, static_cast<long>(c->items().size()));
            return S_OK;
        }
        return E_NOTIMPL;
    }
    if (auto* s = dynamic_cast<StyleObj*>(object)) {
        CssDeclarations style;
        style.parse(s->node->attributeOr("style"));
        return styleGet(style, p, out);
    }
    if (auto* r = dynamic_cast<RuleStyleObj*>(object))
        return styleGet(r->rule->style, p, out);
    if (dynamic_cast<SheetsObj*>(object)) {
        if (same(p, "length")) {
            putLong(out, static_cast<long>(sheets().size()));
            return S_OK;
        }
        return E_NOTIMPL;
    }
    if (auto* s = dynamic_cast<SheetObj*>(object))
        return sheetGet(*s, p, out);
    if (auto* r = dynamic_cast<RulesObj*>(object)) {
        if (same(p, "length")) {
            putLong(out, static_cast<long>(r->sheet->rules.size()));
            return S_OK;
        }
        return E_NOTIMPL;
    }
    if (auto* r = dynamic_cast<RuleObj*>(object)) {
        std::shared_ptr<CssRule> rule = r->rule;
        if (same(p, "selectorText")) {
            putText(out, rule->selector);
            return S_OK;
        }
        if (same(p, "style")) {
            putObject(out, std::make_shared<RuleStyleObj>(rule));
            return S_OK;
        }
        if (same(p, "readOnly")) {
            putBool(out, false);
            return S_OK;
        }
        return E_NOTIMPL;
    }
    if (dynamic_cast<WindowObj*>(object))
        return windowGet(p, out);
    if (auto* e = dynamic_cast<EventObject*>(object))
        return eventGet(*e, p, out);
    return E_NOTIMPL;
}

HRESULT HeadlessDom::put(DomHandle handle, HtmlIface iface, const char* p, const VARIANT& v)
{
    HObject* object = lookup(handle);
    if (!object)
        return E_UNEXPECTED;
    if (auto* n = dynamic_cast<NodeObj*>(object)) {
        NodePtr node = n->node;
        if (node->type == Node::DOCUMENT)
            return documentPut(p, v);
        if (iface == HtmlIface::DOMNode) {
            if (same(p, "nodeValue") && !node->isElement()) {
                node->text = utf8Of(v);
                return S_OK;
            }
            return E_NOTIMPL;
        }
        return elementPut(node, iface, p, v);
    }
    if (auto* s = dynamic_cast<StyleObj*>(object)) {
        NodePtr node = s->node;
        CssDeclarations style;
        style.parse(node->attributeOr("style"));
        HRESULT hr = stylePut(style, p, v);
        if (hr == S_OK) {
            if (style.empty())
                node->removeAttribute("style");
            else
                node->setAttribute("style", style.text());
        }
        return hr;
    }
    if (auto* r = dynamic_cast<RuleStyleObj*>(object))
        return stylePut(r->rule->style, p, v);
    if (auto* s = dynamic_cast<SheetObj*>(object))
        return sheetPut(*s, p, v);
    if (auto* r = dynamic_cast<RuleObj*>(object)) {
        if (same(p, "selectorText")) {
            r->rule->selector = utf8Of(v);
            return S_OK;
        }
        return E_NOTIMPL;
    }
    if (dynamic_cast<WindowObj*>(object))
        return windowPut(p, v);
    if (auto* e = dynamic_cast<EventObject*>(object))
        return eventPut(*e, p, v);
    return E_NOTIMPL;
}

HRESULT HeadlessDom::call(DomHandle handle, HtmlIface iface, const char* m, const VARIANT* a, int n, VARIANT* r)
{
    HObject* object = lookup(handle);
    if (!object || !r)
        return E_UNEXPECTED;
    if (auto* node = dynamic_cast<NodeObj*>(object)) {
        NodePtr keep = node->node;
        if (keep->type == Node::DOCUMENT)
            return documentCall(m, a, n, r);
        if (iface == HtmlIface::DOMNode)
            return nodeCall(keep, m, a, n, r);
        return elementCall(keep, iface, m, a, n, r);
    }
    if (auto* c = dynamic_cast<CollectionObj*>(object)) {
        std::shared_ptr<HObject> keep = handles[handle].object;
        return collectionCall(*c, m, a, n, r);
    }
    if (auto* s = dynamic_cast<StyleObj*>(object)) {
        NodePtr node = s->node;
        CssDeclarations style;
        style.parse(node->attributeOr("style"));
        bool changed = false;
        HRESULT hr = styleCall(style, changed, m, a, n, r);
        if (changed) {
            if (style.empty())
                node->removeAttribute("style");
            else
                node->setAttribute("style", style.text());
        }
        return hr;
    }
    if (auto* rs = dynamic_cast<RuleStyleObj*>(object)) {
        bool changed = false;
        return styleCall(rs->rule->style, changed, m, a, n, r);
    }
    if (dynamic_cast<SheetsObj*>(object)) {
        if (same(m, "item") && n == 1) {
            auto list = sheets();
            long index = longOf(a[0], -1);
            if (index < 0 || index >= static_cast<long>(list.size()))
                return E_INVALIDARG;
            putObject(r, std::make_shared<SheetObj>(list[index].first, list[index].second));
            return S_OK;
        }
        return E_NOTIMPL;
    }
    if (auto* s = dynamic_cast<SheetObj*>(object)) {
        std::shared_ptr<HObject> keep = handles[handle].object;
        return sheetCall(*s, m, a, n, r);
    }
    if (auto* rules = dynamic_cast<RulesObj*>(object)) {
        if (same(m, "item") && n == 1) {
            long index = longOf(a[0], -1);
            if (index < 0 || index >= static_cast<long>(rules->sheet->rules.size()))
                return E_INVALIDARG;
            putObject(r, std::make_shared<RuleObj>(rules->sheet->rules[index]));
            return S_OK;
        }
        return E_NOTIMPL;
    }
    if (dynamic_cast<WindowObj*>(object))
        return windowCall(m, a, n, r);
    return E_NOTIMPL;
}

// ---- elements ---------------------------------------------------------------------------------

HRESULT HeadlessDom::elementGet(const NodePtr& node, HtmlIface iface, const char* p, VARIANT* out)
{
    const std::string& tag = node->tag;
    // Form state first: it differs from the attribute once the program changed it.
    if (iface == HtmlIface::InputElement) {
        if (same(p, "type")) {
            putText(out, inputType(*node));
            return S_OK;
        }
        if (same(p, "value")) {
            putText(out, inputValue(*node));
            return S_OK;
        }
        if (same(p, "checked") || same(p, "status")) {
            putBool(out, inputChecked(*node));
            return S_OK;
        }
        if (same(p, "indeterminate") || same(p, "complete")) {
            putBool(out, same(p, "complete"));
            return S_OK;
        }
        if (same(p, "readyState")) {
            putText(out, "complete");
            return S_OK;
        }
    }
    if (iface == HtmlIface::SelectElement) {
        if (same(p, "value")) {
            NodeList options = selectOptions(*node);
            int index = selectedIndex(*node);
            putText(out, index >= 0 ? optionValue(*options[index]) : "");
            return S_OK;
        }
        if (same(p, "selectedIndex")) {
            putLong(out, selectedIndex(*node));
            return S_OK;
        }
        if (same(p, "length")) {
            putLong(out, static_cast<long>(selectOptions(*node).size()));
            return S_OK;
        }
        if (same(p, "options")) {
            putObject(out, std::make_shared<CollectionObj>(CollectionObj::OPTIONS, node));
            return S_OK;
        }
        if (same(p, "type")) {
            putText(out, node->hasAttribute("multiple") ? "select-multiple" : "select-one");
            return S_OK;
        }
    }
    if (iface == HtmlIface::ButtonElement) {
        if (same(p, "type")) {
            std::string type = toLowerAscii(node->attributeOr("type"));
            putText(out, type.empty() ? "submit" : type);
            return S_OK;
        }
        if (same(p, "value")) {
            putText(out, node->attributeOr("value"));
            return S_OK;
        }
        if (same(p, "status"))
            return E_NOTIMPL;
    }
    if (iface == HtmlIface::OptionElement) {
        if (same(p, "selected")) {
            putBool(out, optionSelected(*node));
            return S_OK;
        }
        if (same(p, "value")) {
            putText(out, optionValue(*node));
            return S_OK;
        }
        if (same(p, "text")) {
            putText(out, optionText(*node));
            return S_OK;
        }
        if (same(p, "index")) {
            Node* select = selectOf(*node);
            long index = 0;
            if (select) {
                NodeList options = selectOptions(*select);
                for (size_t i = 0; i < options.size(); i++)
                    if (options[i] == node)
                        index = static_cast<long>(i);
            }
            putLong(out, index);
            return S_OK;
        }
    }
    if (iface == HtmlIface::Element2) {
        if (same(p, "tabIndex")) {
            out->vt = VT_I2;
            out->iVal = static_cast<SHORT>(std::atoi(node->attributeOr("tabindex", "0").c_str()));
            return S_OK;
        }
        if (same(p, "scopeName")) {
            putText(out, "HTML");
            return S_OK;
        }
        if (same(p, "canHaveChildren")) {
            putBool(out, tag != "input" && tag != "br" && tag != "img" && tag != "hr");
            return S_OK;
        }
        if (same(p, "readyState")) {
            putText(out, "complete");
            return S_OK;
        }
        if (same(p, "readyStateValue")) {
            putLong(out, 4);
            return S_OK;
        }
        if (same(p, "clientHeight") || same(p, "clientWidth") || same(p, "clientTop") || same(p, "clientLeft") ||
            same(p, "scrollHeight") || same(p, "scrollWidth") || same(p, "scrollTop") || same(p, "scrollLeft")) {
            putLong(out, 0);   // no layout here
            return S_OK;
        }
    }
    if (const Reflected* r = reflected(p)) {
        if (iface == HtmlIface::Element && !same(p, "id") && !same(p, "className") && !same(p, "title") &&
            !same(p, "lang") && !same(p, "language"))
            return E_NOTIMPL;
        switch (r->kind) {
        case 'b':
            putBool(out, node->hasAttribute(r->attribute));
            break;
        case 'l':
            putLong(out, std::atol(node->attributeOr(r->attribute, "0").c_str()));
            break;
        default:
            putText(out, node->attributeOr(r->attribute));
        }
        return S_OK;
    }
    if (iface != HtmlIface::Element)
        return E_NOTIMPL;
    if (same(p, "tagName")) {
        putText(out, toUpperAscii(tag));
        return S_OK;
    }
    if (same(p, "innerHTML")) {
        putText(out, innerHtml(*node));
        return S_OK;
    }
    if (same(p, "outerHTML")) {
        putText(out, outerHtml(*node));
        return S_OK;
    }
    if (same(p, "innerText") || same(p, "outerText")) {
        putText(out, innerText(*node));
        return S_OK;
    }
    if (same(p, "parentElement")) {
        if (node->parent && node->parent->isElement())
            putNode(out, node->parent->self());
        return S_OK;
    }
    if (same(p, "style")) {
        putObject(out, std::make_shared<StyleObj>(node));
        return S_OK;
    }
    if (same(p, "document")) {
        if (documentOf(node.get()) == document.get())
            putNode(out, document);
        return S_OK;
    }
    if (same(p, "children")) {
        putObject(out, std::make_shared<CollectionObj>(CollectionObj::CHILDREN, node));
        return S_OK;
    }
    if (same(p, "all")) {
        putObject(out, std::make_shared<CollectionObj>(CollectionObj::ALL, node));
        return S_OK;
    }
    if (same(p, "sourceIndex")) {
        NodeList all = elementsByTag(*document, "*");
        long index = -1;
        for (size_t i = 0; i < all.size(); i++)
            if (all[i] == node)
                index = static_cast<long>(i);
        putLong(out, index);
        return S_OK;
    }
    if (same(p, "isTextEdit")) {
        putBool(out, tag == "input" || tag == "textarea" || tag == "body" || tag == "button");
        return S_OK;
    }
    if (same(p, "offsetLeft") || same(p, "offsetTop") || same(p, "offsetWidth") || same(p, "offsetHeight")) {
        putLong(out, 0);   // no layout here
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT HeadlessDom::elementPut(const NodePtr& node, HtmlIface iface, const char* p, const VARIANT& v)
{
    if (iface == HtmlIface::InputElement) {
        if (same(p, "value")) {
            node->valueSet = true;
            node->value = utf8Of(v);
            return S_OK;
        }
        if (same(p, "checked") || same(p, "status")) {
            setInputChecked(*node, boolOf(v));
            return S_OK;
        }
        if (same(p, "type")) {
            node->setAttribute("type", utf8Of(v));
            return S_OK;
        }
    }
    if (iface == HtmlIface::SelectElement) {
        if (same(p, "value")) {
            std::string wanted = utf8Of(v);
            NodeList options = selectOptions(*node);
            int index = -1;
            for (size_t i = 0; i < options.size() && index < 0; i++)
                if (optionValue(*options[i]) == wanted)
                    index = static_cast<int>(i);
            setSelectedIndex(*node, index);
            return S_OK;
        }
        if (same(p, "selectedIndex")) {
            setSelectedIndex(*node, static_cast<int>(longOf(v, -1)));
            return S_OK;
        }
        if (same(p, "length"))
            return E_NOTIMPL;
    }
    if (iface == HtmlIface::ButtonElement && same(p, "value")) {
        node->setAttribute("value", utf8Of(v));
        return S_OK;
    }
    if (iface == HtmlIface::OptionElement) {
        if (same(p, "selected")) {
            setOptionSelected(*node, boolOf(v));
            return S_OK;
        }
        if (same(p, "value")) {
            node->setAttribute("value", utf8Of(v));
            return S_OK;
        }
        if (same(p, "text")) {
            setInnerText(*node, utf8Of(v));
            return S_OK;
        }
        if (same(p, "index"))
            return E_NOTIMPL;
    }
    if (iface == HtmlIface::Element2 && same(p, "tabIndex")) {
        node->setAttribute("tabindex", std::to_string(longOf(v)));
        return S_OK;
    }
    if (const Reflected* r = reflected(p)) {
        if (iface == HtmlIface::Element && !same(p, "id") && !same(p, "className") && !same(p, "title") &&
            !same(p, "lang") && !same(p, "language"))
            return E_NOTIMPL;
        if (r->kind == 'b') {
            if (boolOf(v))
                node->setAttribute(r->attribute, "");
            else
                node->removeAttribute(r->attribute);
        } else {
            node->setAttribute(r->attribute, r->kind == 'l' ? std::to_string(longOf(v)) : utf8Of(v));
        }
        return S_OK;
    }
    if (iface != HtmlIface::Element)
        return E_NOTIMPL;
    if (same(p, "innerHTML")) {
        setInnerHtml(*node, utf8Of(v));
        return S_OK;
    }
    if (same(p, "innerText")) {
        setInnerText(*node, utf8Of(v));
        return S_OK;
    }
    if (same(p, "outerHTML") || same(p, "outerText")) {
        Node* parent = node->parent;
        if (!parent)
            return E_FAIL;
        NodeList replacement;
        if (same(p, "outerHTML"))
            replacement = parseFragment(utf8Of(v));
        else
            replacement.push_back(makeText(utf8Of(v)));
        for (const NodePtr& part : replacement)
            insertBefore(*parent, part, node.get());
        removeChild(*parent, node.get());
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT HeadlessDom::elementCall(const NodePtr& node, HtmlIface iface, const char* m, const VARIANT* a, int n,
                                 VARIANT* r)
{
    if (iface == HtmlIface::Element) {
        if (same(m, "setAttribute") && n == 3) {
            std::string name = utf8Of(a[0]);
            node->setAttribute(name, utf8Of(a[1]));
            return S_OK;
        }
        if (same(m, "getAttribute") && n == 2) {
            const std::string* value = node->attribute(utf8Of(a[0]));
            if (value)
                putText(r, *value);
            else
                r->vt = VT_NULL;
            return S_OK;
        }
        if (same(m, "removeAttribute") && n == 2) {
            putBool(r, node->removeAttribute(utf8Of(a[0])));
            return S_OK;
        }
        if (same(m, "scrollIntoView"))
            return S_OK;
        if (same(m, "contains") && n == 1) {
            NodePtr other = nodeOf(a[0]);
            putBool(r, other && htmlpage::contains(*node, other.get()));
            return S_OK;
        }
        if ((same(m, "insertAdjacentHTML") || same(m, "insertAdjacentText")) && n == 2) {
            std::string where = toLowerAscii(utf8Of(a[0]));
            NodeList parts;
            if (same(m, "insertAdjacentHTML"))
                parts = parseFragment(utf8Of(a[1]));
            else
                parts.push_back(makeText(utf8Of(a[1])));
            Node* parent = node->parent;
            if (where == "beforebegin" || where == "afterend") {
                if (!parent)
                    return E_FAIL;
                Node* before = where == "beforebegin" ? node.get() : node->nextSibling();
                for (const NodePtr& part : parts)
                    insertBefore(*parent, part, before);
                return S_OK;
            }
            if (where == "afterbegin" || where == "beforeend") {
                Node* before = where == "afterbegin" && !node->children.empty() ? node->children.front().get() : nullptr;
                for (const NodePtr& part : parts)
                    insertBefore(*node, part, before);
                return S_OK;
            }
            return E_INVALIDARG;
        }
        if (same(m, "click")) {
            click(node);
            return S_OK;
        }
        if (same(m, "toString")) {
            putText(r, "[object]");
            return S_OK;
        }
        return E_NOTIMPL;
    }
    if (iface == HtmlIface::Element2) {
        if (same(m, "getElementsByTagName") && n == 1) {
            putObject(r, std::make_shared<CollectionObj>(CollectionObj::TAGS, node, utf8Of(a[0])));
            return S_OK;
        }
        if (same(m, "focus")) {
            activeElement = node;
            return S_OK;
        }
        if (same(m, "blur")) {
            if (activeElement == node)
                activeElement.reset();
            return S_OK;
        }
        if (same(m, "clearAttributes")) {
            std::string id = node->attributeOr("id"), name = node->attributeOr("name");
            node->attributes.clear();
            if (!id.empty())
                node->setAttribute("id", id);
            if (!name.empty())
                node->setAttribute("name", name);
            return S_OK;
        }
        if (same(m, "mergeAttributes") && n == 1) {
            NodePtr other = nodeOf(a[0]);
            if (!other)
                return E_INVALIDARG;
            for (const auto& [name, value] : other->attributes)
                if (name != "id" && name != "name")
                    node->setAttribute(name, value);
            return S_OK;
        }
        if (same(m, "insertAdjacentElement") && n == 2) {
            std::string where = toLowerAscii(utf8Of(a[0]));
            NodePtr element = nodeOf(a[1]);
            if (!element)
                return E_INVALIDARG;
            if (where == "beforebegin" || where == "afterend") {
                if (!node->parent)
                    return E_FAIL;
                insertBefore(*node->parent, element, where == "beforebegin" ? node.get() : node->nextSibling());
            } else if (where == "afterbegin" || where == "beforeend") {
                insertBefore(*node, element,
                             where == "afterbegin" && !node->children.empty() ? node->children.front().get() : nullptr);
            } else {
                return E_INVALIDARG;
            }
            putNode(r, element);
            return S_OK;
        }
        return E_NOTIMPL;
    }
    if (iface == HtmlIface::InputElement && same(m, "select"))
        return S_OK;
    if (iface == HtmlIface::SelectElement) {
        if (same(m, "add") && n == 2) {
            NodePtr option = nodeOf(a[0]);
            if (!option || option->tag != "option")
                return E_INVALIDARG;
            NodeList options = selectOptions(*node);
            long before = isNumber(a[1]) ? longOf(a[1], -1) : -1;
            if (before >= 0 && before < static_cast<long>(options.size())) {
                Node* at = options[before].get();
                insertBefore(*at->parent, option, at);
            } else {
                appendChild(*node, option);
            }
            return S_OK;
        }
        if (same(m, "remove") && n == 1) {
            NodeList options = selectOptions(*node);
            long index = longOf(a[0], -1);
            if (index >= 0 && index < static_cast<long>(options.size()))
                removeChild(*options[index]->parent, options[index].get());
            return S_OK;
        }
        if ((same(m, "item") || same(m, "tags")) && n >= 1) {
            CollectionObj options(CollectionObj::OPTIONS, node);
            return collectionCall(options, m, a, n, r);
        }
    }
    return E_NOTIMPL;
}

// The activation of an element: check boxes and radio buttons change, then a script's
// location.href or a link's href is followed (the innermost element that has one).
void HeadlessDom::click(const NodePtr& node)
{
    if (node->tag == "input") {
        std::string type = inputType(*node);
        if (type == "checkbox")
            setInputChecked(*node, !inputChecked(*node));
        else if (type == "radio")
            setInputChecked(*node, true);
    }
    for (Node* n = node.get(); n && n->isElement(); n = n->parent) {
        std::string url;
        const std::string* onclick = n->attribute("onclick");
        if (onclick && scriptNavigation(*onclick, url)) {
            if (host)
                host->navigateFromPage(programText(url));
            return;
        }
        const std::string* href = n->is("a") ? n->attribute("href") : nullptr;
        if (href && !href->empty()) {
            if (toLowerAscii(href->substr(0, 11)) == "javascript:") {
                if (!scriptNavigation(href->substr(11), url))
                    return;
            } else if ((*href)[0] == '#') {
                return;
            } else {
                url = *href;
            }
            if (host)
                host->navigateFromPage(programText(url));
            return;
        }
    }
}

// ---- DOM nodes --------------------------------------------------------------------------------

HRESULT HeadlessDom::nodeGet(const NodePtr& node, const char* p, VARIANT* out)
{
    if (same(p, "nodeType")) {
        putLong(out, node->type);
        return S_OK;
    }
    if (same(p, "nodeName")) {
        putText(out, node->isElement() ? toUpperAscii(node->tag) : node->type == Node::TEXT ? "#text" : "#comment");
        return S_OK;
    }
    if (same(p, "nodeValue")) {
        if (node->isElement())
            out->vt = VT_NULL;
        else
            putText(out, node->text);
        return S_OK;
    }
    if (same(p, "parentNode")) {
        if (node->parent)
            putNode(out, node->parent == document.get() ? document : node->parent->self());
        return S_OK;
    }
    if (same(p, "childNodes")) {
        putObject(out, std::make_shared<CollectionObj>(CollectionObj::CHILD_NODES, node));
        return S_OK;
    }
    if (same(p, "firstChild") || same(p, "lastChild")) {
        if (!node->children.empty())
            putNode(out, same(p, "firstChild") ? node->children.front() : node->children.back());
        return S_OK;
    }
    if (same(p, "previousSibling") || same(p, "nextSibling")) {
        Node* sibling = same(p, "nextSibling") ? node->nextSibling() : node->previousSibling();
        if (sibling)
            putNode(out, sibling->self());
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT HeadlessDom::nodeCall(const NodePtr& node, const char* m, const VARIANT* a, int n, VARIANT* r)
{
    if (same(m, "hasChildNodes")) {
        putBool(r, !node->children.empty());
        return S_OK;
    }
    if (same(m, "appendChild") && n == 1) {
        NodePtr child = nodeOf(a[0]);
        if (!child)
            return E_INVALIDARG;
        appendChild(*node, child);
        putNode(r, child);
        return S_OK;
    }
    if (same(m, "insertBefore") && n == 2) {
        NodePtr child = nodeOf(a[0]);
        if (!child)
            return E_INVALIDARG;
        NodePtr before = nodeOf(a[1]);
        insertBefore(*node, child, before.get());
        putNode(r, child);
        return S_OK;
    }
    if (same(m, "removeChild") && n == 1) {
        NodePtr child = nodeOf(a[0]);
        if (!child || child->parent != node.get())
            return E_INVALIDARG;
        removeChild(*node, child.get());
        putNode(r, child);
        return S_OK;
    }
    if (same(m, "replaceChild") && n == 2) {
        NodePtr fresh = nodeOf(a[0]);
        NodePtr old = nodeOf(a[1]);
        if (!fresh || !old || old->parent != node.get())
            return E_INVALIDARG;
        insertBefore(*node, fresh, old.get());
        removeChild(*node, old.get());
        putNode(r, old);
        return S_OK;
    }
    if (same(m, "cloneNode") && n == 1) {
        putNode(r, cloneNode(*node, boolOf(a[0])));
        return S_OK;
    }
    if (same(m, "removeNode") && n == 1) {
        Node* parent = node->parent;
        if (parent) {
            if (!boolOf(a[0])) {
                // Without deep the children stay in the node's place.
                NodeList children = node->children;
                for (const NodePtr& child : children)
                    insertBefore(*parent, child, node.get());
            }
            removeChild(*parent, node.get());
        }
        putNode(r, node);
        return S_OK;
    }
    return E_NOTIMPL;
}

// ---- collections ------------------------------------------------------------------------------

HRESULT HeadlessDom::collectionCall(CollectionObj& c, const char* m, const VARIANT* a, int n, VARIANT* r)
{
    if (same(m, "item") && n == 2) {
        if (isNumber(a[0])) {
            long index = longOf(a[0], -1);
            NodePtr found;
            if (index >= 0)
                c.visit([&](const NodePtr& item) {
                    if (index-- > 0)
                        return true;
                    found = item;
                    return false;
                });
            putNode(r, found);
            return S_OK;
        }
        // By id or name; with an index the n-th of them, without one the element or a list.
        std::string name = utf8Of(a[0]);
        const bool indexed = isNumber(a[1]);
        long index = indexed ? longOf(a[1], -1) : -1;
        if (indexed && index < 0)
            return S_OK;
        NodeList matches;
        if (c.kind == CollectionObj::ALL && c.root == document) {
            matches = namedElements(name);
        } else {
            c.visit([&](const NodePtr& item) {
                if (!item->isElement())
                    return true;
                const std::string* id = item->attribute("id");
                const std::string* itemName = item->attribute("name");
                if (!(id && *id == name) && !(itemName && *itemName == name))
                    return true;
                matches.push_back(item);
                return !indexed || static_cast<long>(matches.size()) <= index;
            });
        }
        if (indexed) {
            if (index < static_cast<long>(matches.size()))
                putNode(r, matches[index]);
            return S_OK;
        }
        if (matches.size() == 1) {
            putNode(r, matches.front());
        } else if (matches.size() > 1) {
            auto list = std::make_shared<CollectionObj>(CollectionObj::FIXED, c.root);
            list->fixed = matches;
            putObject(r, list);
        }
        return S_OK;
    }
    if (same(m, "tags") && n == 1) {
        auto list = std::make_shared<CollectionObj>(CollectionObj::FIXED, c.root);
        std::string tag = toLowerAscii(utf8Of(a[0]));
        for (const NodePtr& item : c.items())
            if (item->isElement() && item->tag == tag)
                list->fixed.push_back(item);
        putObject(r, list);
        return S_OK;
    }
    if (same(m, "toString")) {
        putText(r, "[object]");
        return S_OK;
    }
    return E_NOTIMPL;
}

// ---- the document -----------------------------------------------------------------------------

std::vector<std::pair<std::shared_ptr<CssSheet>, NodePtr>> HeadlessDom::sheets()
{
    std::vector<std::pair<std::shared_ptr<CssSheet>, NodePtr>> list;
    for (const NodePtr& style : elementsByTag(*document, "style"))
        list.emplace_back(sheetOf(*style), style);
    return list;
}

NodePtr HeadlessDom::createStyleElement(long index)
{
    Node* head = findElement(*document, "head");
    if (!head)
        return nullptr;
    NodePtr style = makeElement("style");
    style->setAttribute("type", "text/css");
    style->sheet = std::make_shared<CssSheet>();
    auto list = sheets();
    if (index >= 0 && index < static_cast<long>(list.size())) {
        Node* before = list[index].second.get();
        insertBefore(*before->parent, style, before);
    } else {
        appendChild(*head, style);
    }
    return style;
}

HRESULT HeadlessDom::documentGet(const char* p, VARIANT* out)
{
    if (same(p, "all")) {
        putObject(out, std::make_shared<CollectionObj>(CollectionObj::ALL, document));
        return S_OK;
    }
    if (same(p, "body")) {
        putNode(out, body());
        return S_OK;
    }
    if (same(p, "activeElement")) {
        putNode(out, activeElement && documentOf(activeElement.get()) == document.get() ? activeElement : body());
        return S_OK;
    }
    static const std::pair<const char*, const char*> kTagLists[] = {
        {"images", "img"}, {"forms", "form"}, {"scripts", "script"}, {"links", "a"},
        {"anchors", "a"},  {"embeds", "embed"}, {"applets", "applet"}, {"plugins", "embed"}};
    for (const auto& [property, tag] : kTagLists) {
        if (same(p, property)) {
            putObject(out, std::make_shared<CollectionObj>(CollectionObj::TAGS, document, tag));
            return S_OK;
        }
    }
    if (same(p, "title")) {
        Node* title = findElement(*document, "title");
        putText(out, title ? textContent(*title) : "");
        return S_OK;
    }
    if (same(p, "URL")) {
        putText(out, host ? host->url.toUtf8() : "about:blank");
        return S_OK;
    }
    if (same(p, "readyState")) {
        putText(out, writing ? "loading" : "complete");
        return S_OK;
    }
    if (same(p, "charset") || same(p, "defaultCharset")) {
        putText(out, "utf-8");
        return S_OK;
    }
    if (same(p, "mimeType")) {
        putText(out, "HTML Document");
        return S_OK;
    }
    if (same(p, "parentWindow")) {
        out->vt = VT_DISPATCH;
        out->pdispVal = wrap(WINDOW);
        return S_OK;
    }
    if (same(p, "styleSheets")) {
        putObject(out, std::make_shared<SheetsObj>());
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT HeadlessDom::documentPut(const char* p, const VARIANT& v)
{
    if (same(p, "title")) {
        Node* title = findElement(*document, "title");
        if (!title) {
            Node* head = findElement(*document, "head");
            if (!head)
                return E_FAIL;
            NodePtr made = makeElement("title");
            appendChild(*head, made);
            title = made.get();
        }
        setInnerText(*title, utf8Of(v));
        return S_OK;
    }
    return E_NOTIMPL;
}

// write and writeln: the texts of the array's elements. A write after close starts a new
// document; the document shows everything written since then.
void HeadlessDom::write(const VARIANT* args, int count, bool newLine)
{
    if (!writing) {
        writeBuffer.clear();
        writing = true;
    }
    if (count >= 1 && (args[0].vt & VT_ARRAY) && args[0].parray) {
        SAFEARRAY* array = args[0].parray;
        LONG low = 0, high = -1;
        SafeArrayGetLBound(array, 1, &low);
        SafeArrayGetUBound(array, 1, &high);
        for (LONG i = low; i <= high; i++) {
            VARIANT element;
            VariantInit(&element);
            if (SafeArrayGetElement(array, &i, &element) == S_OK)
                writeBuffer += utf8Of(element);
            VariantClear(&element);
        }
    }
    if (newLine)
        writeBuffer += "\n";
    loadDocument(*document, writeBuffer);
    activeElement.reset();
}

HRESULT HeadlessDom::documentCall(const char* m, const VARIANT* a, int n, VARIANT* r)
{
    if ((same(m, "write") || same(m, "writeln")) && n == 1) {
        if (!(a[0].vt & VT_ARRAY) || !a[0].parray)
            return E_INVALIDARG;
        write(a, n, same(m, "writeln"));
        return S_OK;
    }
    if (same(m, "open")) {
        writeBuffer.clear();
        writing = true;
        loadDocument(*document, "");
        r->vt = VT_DISPATCH;
        r->pdispVal = wrap(WINDOW);
        return S_OK;
    }
    if (same(m, "close")) {
        writing = false;
        return S_OK;
    }
    if (same(m, "clear"))
        return S_OK;   // the document stays as it is; the next write replaces it
    if (same(m, "createElement") && n == 1) {
        std::string tag = utf8Of(a[0]);
        if (tag.empty() || tag.find_first_of("<> ") != std::string::npos)
            return E_INVALIDARG;
        putNode(r, makeElement(tag));
        return S_OK;
    }
    if (same(m, "createStyleSheet") && n == 2) {
        NodePtr style = createStyleElement(longOf(a[1], -1));
        if (!style)
            return E_FAIL;
        std::string href = utf8Of(a[0]);
        if (!href.empty())
            style->setAttribute("href", href);
        putObject(r, std::make_shared<SheetObj>(style->sheet, style));
        return S_OK;
    }
    if (same(m, "toString")) {
        putText(r, "[object]");
        return S_OK;
    }
    return E_NOTIMPL;
}

// ---- style sheets -----------------------------------------------------------------------------

HRESULT HeadlessDom::sheetGet(SheetObj& s, const char* p, VARIANT* out)
{
    if (same(p, "title")) {
        putText(out, s.owner ? s.owner->attributeOr("title") : "");
        return S_OK;
    }
    if (same(p, "href")) {
        putText(out, s.owner ? s.owner->attributeOr("href") : "");
        return S_OK;
    }
    if (same(p, "type")) {
        putText(out, "text/css");
        return S_OK;
    }
    if (same(p, "id")) {
        putText(out, s.owner ? s.owner->attributeOr("id") : "");
        return S_OK;
    }
    if (same(p, "media")) {
        putText(out, s.sheet->media);
        return S_OK;
    }
    if (same(p, "disabled") || same(p, "readOnly")) {
        putBool(out, same(p, "disabled") && s.sheet->disabled);
        return S_OK;
    }
    if (same(p, "cssText")) {
        putText(out, s.sheet->cssText());
        return S_OK;
    }
    if (same(p, "rules")) {
        putObject(out, std::make_shared<RulesObj>(s.sheet));
        return S_OK;
    }
    if (same(p, "owningElement")) {
        putNode(out, s.owner);
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT HeadlessDom::sheetPut(SheetObj& s, const char* p, const VARIANT& v)
{
    if (same(p, "title") || same(p, "href")) {
        if (!s.owner)
            return E_FAIL;
        s.owner->setAttribute(p, utf8Of(v));
        return S_OK;
    }
    if (same(p, "media")) {
        s.sheet->media = utf8Of(v);
        return S_OK;
    }
    if (same(p, "disabled")) {
        s.sheet->disabled = boolOf(v);
        return S_OK;
    }
    if (same(p, "cssText")) {
        s.sheet->parse(utf8Of(v));
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT HeadlessDom::sheetCall(SheetObj& s, const char* m, const VARIANT* a, int n, VARIANT* r)
{
    if (same(m, "addRule") && n == 3) {
        std::string selector = utf8Of(a[0]);
        if (selector.empty())
            return E_INVALIDARG;
        putLong(r, s.sheet->addRule(selector, utf8Of(a[1]), static_cast<int>(longOf(a[2], -1))));
        return S_OK;
    }
    if (same(m, "removeRule") && n == 1) {
        long index = longOf(a[0], -1);
        if (index < 0 || index >= static_cast<long>(s.sheet->rules.size()))
            return E_INVALIDARG;
        s.sheet->rules.erase(s.sheet->rules.begin() + index);
        return S_OK;
    }
    return E_NOTIMPL;
}

// ---- window and event ---------------------------------------------------------------------------

HRESULT HeadlessDom::windowGet(const char* p, VARIANT* out)
{
    if (same(p, "document")) {
        putNode(out, document);
        return S_OK;
    }
    if (same(p, "event")) {
        if (currentEvent)
            putObject(out, currentEvent);
        return S_OK;
    }
    if (same(p, "self") || same(p, "top") || same(p, "window") || same(p, "parent")) {
        out->vt = VT_DISPATCH;
        out->pdispVal = wrap(WINDOW);
        return S_OK;
    }
    if (same(p, "closed")) {
        putBool(out, false);
        return S_OK;
    }
    if (same(p, "name") || same(p, "status") || same(p, "defaultStatus")) {
        putText(out, same(p, "name") ? windowName : windowStatus);
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT HeadlessDom::windowPut(const char* p, const VARIANT& v)
{
    if (same(p, "name")) {
        windowName = utf8Of(v);
        return S_OK;
    }
    if (same(p, "status") || same(p, "defaultStatus")) {
        windowStatus = utf8Of(v);
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT HeadlessDom::windowCall(const char* m, const VARIANT* a, int n, VARIANT* r)
{
    if (same(m, "execScript") && n == 2) {
        SString code;
        if (a[0].vt == VT_BSTR)
            code = a[0].bstrVal;
        scripts.push_back(code);
        return S_OK;
    }
    if (same(m, "focus") || same(m, "blur"))
        return S_OK;
    if (same(m, "navigate") && n == 1) {
        SString url;
        if (a[0].vt == VT_BSTR)
            url = a[0].bstrVal;
        if (host)
            host->navigateFromPage(url);
        return S_OK;
    }
    if (same(m, "toString")) {
        putText(r, "[object]");
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT HeadlessDom::eventGet(EventObject& e, const char* p, VARIANT* out)
{
    if (same(p, "srcElement")) {
        putNode(out, e.source);
        return S_OK;
    }
    if (same(p, "type")) {
        putText(out, e.type);
        return S_OK;
    }
    if (same(p, "returnValue"))
        return VariantCopy(out, &e.returnValue);
    if (same(p, "cancelBubble")) {
        putBool(out, e.cancelBubble);
        return S_OK;
    }
    if (same(p, "keyCode")) {
        putLong(out, e.keyCode);
        return S_OK;
    }
    if (same(p, "altKey") || same(p, "ctrlKey") || same(p, "shiftKey")) {
        putBool(out, false);
        return S_OK;
    }
    static const char* const kZeros[] = {"button", "reason", "x", "y", "clientX", "clientY",
                                         "offsetX", "offsetY", "screenX", "screenY"};
    for (const char* zero : kZeros) {
        if (same(p, zero)) {
            putLong(out, 0);
            return S_OK;
        }
    }
    return E_NOTIMPL;
}

HRESULT HeadlessDom::eventPut(EventObject& e, const char* p, const VARIANT& v)
{
    if (same(p, "returnValue"))
        return VariantCopy(&e.returnValue, &v);
    if (same(p, "cancelBubble")) {
        e.cancelBubble = boolOf(v);
        return S_OK;
    }
    if (same(p, "keyCode")) {
        e.keyCode = longOf(v);
        return S_OK;
    }
    return E_NOTIMPL;
}

IDispatch* HeadlessDom::eventFor(const std::string& type, IUnknown* source)
{
    currentEvent = std::make_shared<EventObject>();
    currentEvent->type = type;
    if (source) {
        VARIANT v;
        v.vt = VT_UNKNOWN;
        v.punkVal = source;
        currentEvent->source = nodeOf(v);
    }
    VARIANT out;
    VariantInit(&out);
    putObject(&out, currentEvent);
    return out.pdispVal;
}

// ---- the host ---------------------------------------------------------------------------------

namespace {

// A file path from a "file://" URL (host part dropped, %XX decoded); other texts as given.
std::string pathOfUrl(const std::string& url)
{
    if (url.compare(0, 7, "file://") != 0)
        return url;
    std::string rest = url.substr(7);
    size_t slash = rest.find('/');
    rest = slash == std::string::npos ? "" : rest.substr(slash);
    std::string path;
    for (size_t i = 0; i < rest.size(); i++) {
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            path += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

} // namespace

HeadlessPageHost::HeadlessPageHost() : dom(std::make_shared<HeadlessDom>(this)), url("about:blank") {}

HeadlessPageHost::~HeadlessPageHost()
{
    dom->host = nullptr;   // wrappers may outlive the host; the page then stays as it is
}

IDispatch* HeadlessPageHost::getDocument()
{
    return dom->wrap(HeadlessDom::DOCUMENT);
}

bool HeadlessPageHost::navigate(const SString& target)
{
    if (listener && listener->onBeforeNavigate(target))
        return false;
    std::string address = SString(target).toUtf8();
    std::string html;
    if (htmlpage::toLowerAscii(address.substr(0, 6)) != "about:") {
        std::ifstream file(pathOfUrl(address), std::ios::binary);
        if (!file)
            return false;
        std::ostringstream content;
        content << file.rdbuf();
        html = content.str();
        // Our pages are UTF-8 or cp1252.
        std::u16string check;
        if (!cp1252::utf8ToUtf16(html, check))
            html = cp1252::toUtf8(html);
    }
    dom->load(html);
    url = target;
    if (listener)
        listener->onNavigateComplete(target);
    if (listener)
        listener->onDocumentComplete(target);
    return true;
}

bool HeadlessPageHost::navigateFromPage(const SString& target)
{
    return navigate(target);
}

SString HeadlessPageHost::getUrl()
{
    return url;
}

void HeadlessPageHost::setListener(PageHostListener* l)
{
    listener = l;
}

std::vector<SString> HeadlessPageHost::getScripts() const
{
    return dom->scripts;
}

void HeadlessPageHost::clearScripts()
{
    dom->scripts.clear();
}

IDispatch* HeadlessPageHost::createEvent(const SString& type, IUnknown* srcElement)
{
    return dom->eventFor(SString(type).toUtf8(), srcElement);
}

SString HeadlessPageHost::getHtml()
{
    return programText(htmlpage::outerHtml(*dom->document));
}

size_t HeadlessPageHost::getHandleCount() const
{
    return dom->handleCount();
}
