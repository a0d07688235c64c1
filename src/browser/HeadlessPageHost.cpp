#include "HeadlessPageHost.h"

#include "Cp1252.h"
#include "DomValues.h"
#include "HtmlPageModel.h"
#include "SResources.h"
#include "SafeArray.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <span>
#include <sstream>
#include <unordered_map>

using namespace htmlpage;
using namespace domvalue;

namespace {

// ---- VARIANT arguments ----------------------------------------------------------------------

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

// The decoration a flag property stands for ("textDecorationLineThrough" -> "line-through");
// empty for any other property.
std::string decorationOf(const std::string& property)
{
    if (property.rfind("textDecoration", 0) != 0 || property.size() <= 14)
        return "";
    std::string which = toLowerAscii(property.substr(14));
    return which == "linethrough" ? "line-through" : which;
}

// The CSS property a number property stands for ("pixelWidth", "posLeft" -> "width",
// "left"); pixel: whole pixels (a long) rather than a float. False for any other property.
bool numberProperty(const std::string& property, std::string& name, bool& pixel)
{
    if (property.rfind("pixel", 0) != 0 && property.rfind("pos", 0) != 0)
        return false;
    pixel = property[1] == 'i';
    name = toLowerAscii(property.substr(pixel ? 5 : 3));
    return true;
}

// Reads a style property by its script name from a declaration block.
HRESULT styleGet(const CssDeclarations& style, const std::string& property, VARIANT* out)
{
    if (property == "cssText")
        return putText(out, style.text());
    std::string decoration = decorationOf(property);
    if (!decoration.empty())
        return putBool(out, style.get("text-decoration").find(decoration) != std::string::npos);
    std::string name;
    bool pixel = false;
    if (numberProperty(property, name, pixel)) {
        double number = std::atof(style.get(name).c_str());
        if (pixel)
            return putLong(out, static_cast<long>(number));
        out->vt = VT_R4;
        out->fltVal = static_cast<float>(number);
        return S_OK;
    }
    return putText(out, style.get(cssName(property)));
}

HRESULT stylePut(CssDeclarations& style, const std::string& property, const VARIANT& value)
{
    if (property == "cssText") {
        style.parse(utf8Of(value));
        return S_OK;
    }
    if (property == "position")
        return E_NOTIMPL;   // read-only
    std::string decoration = decorationOf(property);
    if (!decoration.empty()) {
        if (boolOf(value))
            style.set("text-decoration", decoration);
        else if (style.get("text-decoration") == decoration)
            style.remove("text-decoration");
        return S_OK;
    }
    std::string name;
    bool pixel = false;
    if (numberProperty(property, name, pixel)) {
        VARIANT number;
        VariantInit(&number);
        if (VariantChangeType(&number, &value, 0, VT_R8) != S_OK)
            return DISP_E_TYPEMISMATCH;
        char text[32];
        std::snprintf(text, sizeof text, "%gpx", pixel ? std::trunc(number.dblVal) : number.dblVal);
        style.set(name, text);
        return S_OK;
    }
    name = cssName(property);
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
    if (std::strcmp(method, "setAttribute") == 0 && count == 3) {
        changed = true;
        return stylePut(style, name, args[1]);
    }
    if (std::strcmp(method, "getAttribute") == 0 && count == 2)
        return styleGet(style, name, result);
    if (std::strcmp(method, "removeAttribute") == 0 && count == 2) {
        bool removed = style.remove(cssName(name));
        changed = removed;
        return putBool(result, removed);
    }
    if (std::strcmp(method, "toString") == 0)
        return putText(result, "[object]");
    return E_NOTIMPL;
}

// ---- attributes and links -----------------------------------------------------------------

// Element properties that mirror an attribute: script name -> attribute, kind. IHTMLElement
// offers a few of them, the other element interfaces all.
struct Reflected {
    const char* name;
    const char* attribute;
    char kind;         // 's' text, 'b' present / absent, 'l' number
    bool onElement;    // offered by IHTMLElement too
};

const Reflected kElementAttributes[] = {
    {"id", "id", 's', true},
    {"className", "class", 's', true},
    {"title", "title", 's', true},
    {"lang", "lang", 's', true},
    {"language", "language", 's', true},
    {"dir", "dir", 's', false},
    {"accessKey", "accesskey", 's', false},
    {"name", "name", 's', false},
    {"disabled", "disabled", 'b', false},
    {"readOnly", "readonly", 'b', false},
    {"multiple", "multiple", 'b', false},
    {"size", "size", 'l', false},
    {"maxLength", "maxlength", 'l', false},
    {"alt", "alt", 's', false},
    {"src", "src", 's', false},
    {"align", "align", 's', false},
    {"defaultValue", "value", 's', false},
    {"defaultChecked", "checked", 'b', false},
    {"defaultSelected", "selected", 'b', false},
    {"width", "width", 'l', false},
    {"height", "height", 'l', false},
    {"vspace", "vspace", 'l', false},
    {"hspace", "hspace", 'l', false},
    {"lowsrc", "lowsrc", 's', false},
    {"dynsrc", "dynsrc", 's', false},
    {"vrml", "vrml", 's', false},
    {"start", "start", 's', false},
    {"tagUrn", "urn", 's', false},
};

// The mirrored attribute an interface offers under that name; null when none.
const Reflected* reflected(const char* property, HtmlIface iface)
{
    const Reflected* r = findRow(kElementAttributes, property);
    return r && (r->onElement || iface != HtmlIface::Element) ? r : nullptr;
}

HRESULT reflectedGet(const Reflected& r, const Node& node, VARIANT* out)
{
    switch (r.kind) {
    case 'b':
        return putBool(out, node.hasAttribute(r.attribute));
    case 'l':
        return putLong(out, std::atol(node.attributeOr(r.attribute, "0").c_str()));
    default:
        return putText(out, node.attributeOr(r.attribute));
    }
}

HRESULT reflectedPut(const Reflected& r, Node& node, const VARIANT& v)
{
    if (r.kind == 'b') {
        if (boolOf(v))
            node.setAttribute(r.attribute, "");
        else
            node.removeAttribute(r.attribute);
    } else {
        node.setAttribute(r.attribute, r.kind == 'l' ? std::to_string(longOf(v)) : utf8Of(v));
    }
    return S_OK;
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

// ---- the objects behind handles -------------------------------------------------------------

class HeadlessDom;

namespace {

// An object of the page behind a handle. Each kind says which interface it offers (besides
// IUnknown and IDispatch) and answers the requests on it, most of them from its tables.
struct HObject {
    virtual ~HObject() = default;
    virtual bool offers(HtmlIface iface) const = 0;
    virtual HRESULT get(HeadlessDom& dom, HtmlIface iface, const char* p, VARIANT* out) { return E_NOTIMPL; }
    virtual HRESULT put(HeadlessDom& dom, HtmlIface iface, const char* p, const VARIANT& v) { return E_NOTIMPL; }
    virtual HRESULT call(HeadlessDom& dom, HtmlIface iface, const char* m, const VARIANT* a, int n, VARIANT* r)
    {
        return E_NOTIMPL;
    }
};

// The document, an element or another node.
struct NodeObj : HObject {
    explicit NodeObj(NodePtr node) : node(std::move(node)) {}
    bool offers(HtmlIface iface) const override;
    HRESULT get(HeadlessDom& dom, HtmlIface iface, const char* p, VARIANT* out) override;
    HRESULT put(HeadlessDom& dom, HtmlIface iface, const char* p, const VARIANT& v) override;
    HRESULT call(HeadlessDom& dom, HtmlIface iface, const char* m, const VARIANT* a, int n, VARIANT* r) override;

    NodePtr node;
};

struct CollectionObj : HObject {
    enum Kind { ALL, CHILDREN, CHILD_NODES, TAGS, OPTIONS, FIXED };
    CollectionObj(Kind kind, NodePtr root, std::string tag = "") : kind(kind), root(std::move(root)), tag(std::move(tag)) {}

    bool offers(HtmlIface iface) const override { return iface == HtmlIface::ElementCollection; }
    HRESULT get(HeadlessDom& dom, HtmlIface iface, const char* p, VARIANT* out) override;
    HRESULT call(HeadlessDom& dom, HtmlIface iface, const char* m, const VARIANT* a, int n, VARIANT* r) override;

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

// The inline style of an element: its style attribute, read for every request and
// written back when a request changed it.
struct StyleObj : HObject {
    explicit StyleObj(NodePtr node) : node(std::move(node)) {}
    bool offers(HtmlIface iface) const override { return iface == HtmlIface::Style; }
    HRESULT get(HeadlessDom& dom, HtmlIface iface, const char* p, VARIANT* out) override;
    HRESULT put(HeadlessDom& dom, HtmlIface iface, const char* p, const VARIANT& v) override;
    HRESULT call(HeadlessDom& dom, HtmlIface iface, const char* m, const VARIANT* a, int n, VARIANT* r) override;

    CssDeclarations read() const;
    void store(const CssDeclarations& style) const;

    NodePtr node;
};

struct RuleStyleObj : HObject {
    explicit RuleStyleObj(std::shared_ptr<CssRule> rule) : rule(std::move(rule)) {}
    bool offers(HtmlIface iface) const override { return iface == HtmlIface::RuleStyle; }
    HRESULT get(HeadlessDom& dom, HtmlIface iface, const char* p, VARIANT* out) override;
    HRESULT put(HeadlessDom& dom, HtmlIface iface, const char* p, const VARIANT& v) override;
    HRESULT call(HeadlessDom& dom, HtmlIface iface, const char* m, const VARIANT* a, int n, VARIANT* r) override;

    std::shared_ptr<CssRule> rule;
};

struct SheetsObj : HObject {
    bool offers(HtmlIface iface) const override { return iface == HtmlIface::StyleSheetsCollection; }
    HRESULT get(HeadlessDom& dom, HtmlIface iface, const char* p, VARIANT* out) override;
    HRESULT call(HeadlessDom& dom, HtmlIface iface, const char* m, const VARIANT* a, int n, VARIANT* r) override;
};

struct SheetObj : HObject {
    SheetObj(std::shared_ptr<CssSheet> sheet, NodePtr owner) : sheet(std::move(sheet)), owner(std::move(owner)) {}
    bool offers(HtmlIface iface) const override { return iface == HtmlIface::StyleSheet; }
    HRESULT get(HeadlessDom& dom, HtmlIface iface, const char* p, VARIANT* out) override;
    HRESULT put(HeadlessDom& dom, HtmlIface iface, const char* p, const VARIANT& v) override;
    HRESULT call(HeadlessDom& dom, HtmlIface iface, const char* m, const VARIANT* a, int n, VARIANT* r) override;

    std::shared_ptr<CssSheet> sheet;
    NodePtr owner;   // the STYLE element
};

struct RulesObj : HObject {
    explicit RulesObj(std::shared_ptr<CssSheet> sheet) : sheet(std::move(sheet)) {}
    bool offers(HtmlIface iface) const override { return iface == HtmlIface::StyleSheetRulesCollection; }
    HRESULT get(HeadlessDom& dom, HtmlIface iface, const char* p, VARIANT* out) override;
    HRESULT call(HeadlessDom& dom, HtmlIface iface, const char* m, const VARIANT* a, int n, VARIANT* r) override;

    std::shared_ptr<CssSheet> sheet;
};

struct RuleObj : HObject {
    explicit RuleObj(std::shared_ptr<CssRule> rule) : rule(std::move(rule)) {}
    bool offers(HtmlIface iface) const override { return iface == HtmlIface::StyleSheetRule; }
    HRESULT get(HeadlessDom& dom, HtmlIface iface, const char* p, VARIANT* out) override;
    HRESULT put(HeadlessDom& dom, HtmlIface iface, const char* p, const VARIANT& v) override;

    std::shared_ptr<CssRule> rule;
};

struct WindowObj : HObject {
    bool offers(HtmlIface iface) const override { return iface == HtmlIface::Window2; }
    HRESULT get(HeadlessDom& dom, HtmlIface iface, const char* p, VARIANT* out) override;
    HRESULT put(HeadlessDom& dom, HtmlIface iface, const char* p, const VARIANT& v) override;
    HRESULT call(HeadlessDom& dom, HtmlIface iface, const char* m, const VARIANT* a, int n, VARIANT* r) override;
};

struct EventObject : HObject, DomEvent {
    bool offers(HtmlIface iface) const override { return iface == HtmlIface::EventObj; }
    HRESULT get(HeadlessDom& dom, HtmlIface iface, const char* p, VARIANT* out) override;
    HRESULT put(HeadlessDom& dom, HtmlIface iface, const char* p, const VARIANT& v) override;

    NodePtr source;
};

// ---- the tables ---------------------------------------------------------------------------------
// One row per published name: a getter puts the property into out, a setter takes the
// value, a method takes its arguments (as many as the row says; kAnyCount: any number) and
// puts its out-value into result. Each answers with the request's HRESULT.

constexpr int kAnyCount = -1;

template <class Target>
struct Getter {
    using Fn = std::function<HRESULT(HeadlessDom& dom, Target target, VARIANT* out)>;
    const char* name;
    Fn get;
};

template <class Target>
struct Setter {
    using Fn = std::function<HRESULT(HeadlessDom& dom, Target target, const VARIANT& value)>;
    const char* name;
    Fn put;
};

template <class Target>
struct Method {
    using Fn = std::function<HRESULT(HeadlessDom& dom, Target target, const VARIANT* args, int count, VARIANT* result)>;
    const char* name;
    int count;
    Fn call;
};

template <class Rows, class Target>
HRESULT getFrom(const Rows& rows, HeadlessDom& dom, Target& target, const char* name, VARIANT* out)
{
    const auto* row = findRow(rows, name);
    return row ? row->get(dom, target, out) : E_NOTIMPL;
}

template <class Rows, class Target>
HRESULT putInto(const Rows& rows, HeadlessDom& dom, Target& target, const char* name, const VARIANT& value)
{
    const auto* row = findRow(rows, name);
    return row ? row->put(dom, target, value) : E_NOTIMPL;
}

template <class Rows, class Target>
HRESULT callOn(const Rows& rows, HeadlessDom& dom, Target& target, const char* name, const VARIANT* args, int count,
               VARIANT* result)
{
    const auto* row = findRow(rows, name);
    if (!row || (row->count != kAnyCount && row->count != count))
        return E_NOTIMPL;
    return row->call(dom, target, args, count, result);
}

// The rows of one interface among the tables of several.
template <class Row>
struct InterfaceRows {
    HtmlIface iface;
    std::span<const Row> rows;
};

template <class Row, size_t N>
std::span<const Row> rowsOf(const InterfaceRows<Row> (&tables)[N], HtmlIface iface)
{
    for (const InterfaceRows<Row>& table : tables)
        if (table.iface == iface)
            return table.rows;
    return {};
}

using NodeGetter = Getter<const NodePtr&>;
using NodeSetter = Setter<const NodePtr&>;
using NodeMethod = Method<const NodePtr&>;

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

    HTML_DOM_BACKEND_REQUESTS

    void load(const std::string& html)
    {
        writeBuffer.clear();
        writing = false;
        loadDocument(*document, html);
        activeElement.reset();
    }
    IDispatch* eventFor(const std::string& type, IUnknown* source);
    size_t handleCount() const { return handles.size(); }

    // For the objects and their tables: out-values and arguments.
    // A new handle for the object, put into out; S_OK.
    HRESULT putObject(VARIANT* out, std::shared_ptr<HObject> object)
    {
        DomHandle handle = nextHandle++;
        handles[handle] = {std::move(object), 0, false};
        out->vt = VT_DISPATCH;
        out->pdispVal = wrap(handle);
        return S_OK;
    }
    // The node (the document as itself) put into out; nothing for no node. S_OK.
    HRESULT putNode(VARIANT* out, const NodePtr& node)
    {
        if (!node)
            return S_OK;   // nothing: the out-value stays empty (a null pointer)
        if (node == document)
            return putWindowOrDocument(out, DOCUMENT);
        return putObject(out, std::make_shared<NodeObj>(node));
    }
    HRESULT putWindow(VARIANT* out) { return putWindowOrDocument(out, WINDOW); }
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
    // A navigation the page asks for (a link, a script's location.href); an element's click
    // counts as the user's.
    void navigateFromPage(const SString& url, bool userGesture)
    {
        if (host)
            host->navigateFromPage(url, userGesture);
    }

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

    HeadlessPageHost* host;
    NodePtr document;
    std::vector<SString> scripts;
    std::string writeBuffer;
    bool writing = false;
    std::string windowName, windowStatus;
    NodePtr activeElement;
    std::shared_ptr<EventObject> currentEvent;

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
    // The object of a request, kept while the request runs (the request may let it go).
    std::shared_ptr<HObject> target(DomHandle handle)
    {
        auto it = handles.find(handle);
        return it == handles.end() ? nullptr : it->second.object;
    }
    HRESULT putWindowOrDocument(VARIANT* out, DomHandle handle)
    {
        out->vt = VT_DISPATCH;
        out->pdispVal = wrap(handle);
        return S_OK;
    }

    std::unordered_map<DomHandle, Entry> handles;
    std::unordered_map<std::string, NodeList> namedIndex;
    uint64_t namedIndexVersion = 0;
    bool namedIndexBuilt = false;
    DomHandle nextHandle = 16;
};

bool HeadlessDom::supports(DomHandle handle, HtmlIface iface)
{
    HObject* object = lookup(handle);
    if (!object)
        return false;
    if (iface == HtmlIface::Unknown || iface == HtmlIface::Dispatch)
        return true;
    return object->offers(iface);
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
    std::shared_ptr<HObject> object = target(handle);
    if (!object || !out)
        return E_UNEXPECTED;
    return object->get(*this, iface, p, out);
}

HRESULT HeadlessDom::put(DomHandle handle, HtmlIface iface, const char* p, const VARIANT& v)
{
    std::shared_ptr<HObject> object = target(handle);
    if (!object)
        return E_UNEXPECTED;
    return object->put(*this, iface, p, v);
}

HRESULT HeadlessDom::call(DomHandle handle, HtmlIface iface, const char* m, const VARIANT* a, int n, VARIANT* r)
{
    std::shared_ptr<HObject> object = target(handle);
    if (!object || !r)
        return E_UNEXPECTED;
    return object->call(*this, iface, m, a, n, r);
}

// ---- elements ---------------------------------------------------------------------------------

namespace {

// The layout figures: there is no layout here.
HRESULT noLayout(HeadlessDom&, const NodePtr&, VARIANT* out)
{
    return putLong(out, 0);
}

HRESULT pageComplete(HeadlessDom&, const NodePtr&, VARIANT* out)
{
    return putText(out, "complete");
}

long optionIndex(const NodePtr& option)
{
    Node* select = selectOf(*option);
    long index = 0;
    if (select) {
        NodeList options = selectOptions(*select);
        for (size_t i = 0; i < options.size(); i++)
            if (options[i] == option)
                index = static_cast<long>(i);
    }
    return index;
}

// The form interfaces come first with their state: it differs from the attributes once
// the program changed it.
const NodeGetter kInputGetters[] = {
    {"type", [](HeadlessDom&, const NodePtr& node, VARIANT* out) { return putText(out, inputType(*node)); }},
    {"value", [](HeadlessDom&, const NodePtr& node, VARIANT* out) { return putText(out, inputValue(*node)); }},
    {"checked", [](HeadlessDom&, const NodePtr& node, VARIANT* out) { return putBool(out, inputChecked(*node)); }},
    {"status", [](HeadlessDom&, const NodePtr& node, VARIANT* out) { return putBool(out, inputChecked(*node)); }},
    {"indeterminate", [](HeadlessDom&, const NodePtr&, VARIANT* out) { return putBool(out, false); }},
    {"complete", [](HeadlessDom&, const NodePtr&, VARIANT* out) { return putBool(out, true); }},
    {"readyState", pageComplete},
};

const NodeGetter kSelectGetters[] = {
    {"value",
     [](HeadlessDom&, const NodePtr& node, VARIANT* out) {
         NodeList options = selectOptions(*node);
         int index = selectedIndex(*node);
         return putText(out, index >= 0 ? optionValue(*options[index]) : "");
     }},
    {"selectedIndex", [](HeadlessDom&, const NodePtr& node, VARIANT* out) { return putLong(out, selectedIndex(*node)); }},
    {"length",
     [](HeadlessDom&, const NodePtr& node, VARIANT* out) {
         return putLong(out, static_cast<long>(selectOptions(*node).size()));
     }},
    {"options",
     [](HeadlessDom& dom, const NodePtr& node, VARIANT* out) {
         return dom.putObject(out, std::make_shared<CollectionObj>(CollectionObj::OPTIONS, node));
     }},
    {"type",
     [](HeadlessDom&, const NodePtr& node, VARIANT* out) {
         return putText(out, node->hasAttribute("multiple") ? "select-multiple" : "select-one");
     }},
};

const NodeGetter kButtonGetters[] = {
    {"type",
     [](HeadlessDom&, const NodePtr& node, VARIANT* out) {
         std::string type = toLowerAscii(node->attributeOr("type"));
         return putText(out, type.empty() ? "submit" : type);
     }},
    {"value", [](HeadlessDom&, const NodePtr& node, VARIANT* out) { return putText(out, node->attributeOr("value")); }},
};

const NodeGetter kOptionGetters[] = {
    {"selected", [](HeadlessDom&, const NodePtr& node, VARIANT* out) { return putBool(out, optionSelected(*node)); }},
    {"value", [](HeadlessDom&, const NodePtr& node, VARIANT* out) { return putText(out, optionValue(*node)); }},
    {"text", [](HeadlessDom&, const NodePtr& node, VARIANT* out) { return putText(out, optionText(*node)); }},
    {"index", [](HeadlessDom&, const NodePtr& node, VARIANT* out) { return putLong(out, optionIndex(node)); }},
};

const NodeGetter kElement2Getters[] = {
    {"tabIndex",
     [](HeadlessDom&, const NodePtr& node, VARIANT* out) {
         out->vt = VT_I2;
         out->iVal = static_cast<SHORT>(std::atoi(node->attributeOr("tabindex", "0").c_str()));
         return S_OK;
     }},
    {"scopeName", [](HeadlessDom&, const NodePtr&, VARIANT* out) { return putText(out, "HTML"); }},
    {"canHaveChildren",
     [](HeadlessDom&, const NodePtr& node, VARIANT* out) {
         const std::string& tag = node->tag;
         return putBool(out, tag != "input" && tag != "br" && tag != "img" && tag != "hr");
     }},
    {"readyState", pageComplete},
    {"readyStateValue", [](HeadlessDom&, const NodePtr&, VARIANT* out) { return putLong(out, 4); }},
    {"clientHeight", noLayout},
    {"clientWidth", noLayout},
    {"clientTop", noLayout},
    {"clientLeft", noLayout},
    {"scrollHeight", noLayout},
    {"scrollWidth", noLayout},
    {"scrollTop", noLayout},
    {"scrollLeft", noLayout},
};

const NodeGetter kElementGetters[] = {
    {"tagName", [](HeadlessDom&, const NodePtr& node, VARIANT* out) { return putText(out, toUpperAscii(node->tag)); }},
    {"innerHTML", [](HeadlessDom&, const NodePtr& node, VARIANT* out) { return putText(out, innerHtml(*node)); }},
    {"outerHTML", [](HeadlessDom&, const NodePtr& node, VARIANT* out) { return putText(out, outerHtml(*node)); }},
    {"innerText", [](HeadlessDom&, const NodePtr& node, VARIANT* out) { return putText(out, innerText(*node)); }},
    {"outerText", [](HeadlessDom&, const NodePtr& node, VARIANT* out) { return putText(out, innerText(*node)); }},
    {"parentElement",
     [](HeadlessDom& dom, const NodePtr& node, VARIANT* out) {
         return node->parent && node->parent->isElement() ? dom.putNode(out, node->parent->self()) : S_OK;
     }},
    {"style",
     [](HeadlessDom& dom, const NodePtr& node, VARIANT* out) {
         return dom.putObject(out, std::make_shared<StyleObj>(node));
     }},
    {"document",
     [](HeadlessDom& dom, const NodePtr& node, VARIANT* out) {
         return documentOf(node.get()) == dom.document.get() ? dom.putNode(out, dom.document) : S_OK;
     }},
    {"children",
     [](HeadlessDom& dom, const NodePtr& node, VARIANT* out) {
         return dom.putObject(out, std::make_shared<CollectionObj>(CollectionObj::CHILDREN, node));
     }},
    {"all",
     [](HeadlessDom& dom, const NodePtr& node, VARIANT* out) {
         return dom.putObject(out, std::make_shared<CollectionObj>(CollectionObj::ALL, node));
     }},
    {"sourceIndex",
     [](HeadlessDom& dom, const NodePtr& node, VARIANT* out) {
         NodeList all = elementsByTag(*dom.document, "*");
         long index = -1;
         for (size_t i = 0; i < all.size(); i++)
             if (all[i] == node)
                 index = static_cast<long>(i);
         return putLong(out, index);
     }},
    {"isTextEdit",
     [](HeadlessDom&, const NodePtr& node, VARIANT* out) {
         const std::string& tag = node->tag;
         return putBool(out, tag == "input" || tag == "textarea" || tag == "body" || tag == "button");
     }},
    {"offsetLeft", noLayout},
    {"offsetTop", noLayout},
    {"offsetWidth", noLayout},
    {"offsetHeight", noLayout},
};

const InterfaceRows<NodeGetter> kElementGetterTables[] = {
    {HtmlIface::InputElement, kInputGetters},   {HtmlIface::SelectElement, kSelectGetters},
    {HtmlIface::ButtonElement, kButtonGetters}, {HtmlIface::OptionElement, kOptionGetters},
    {HtmlIface::Element2, kElement2Getters},    {HtmlIface::Element, kElementGetters},
};

const NodeSetter kInputSetters[] = {
    {"value",
     [](HeadlessDom&, const NodePtr& node, const VARIANT& v) {
         node->valueSet = true;
         node->value = utf8Of(v);
         return S_OK;
     }},
    {"checked",
     [](HeadlessDom&, const NodePtr& node, const VARIANT& v) {
         setInputChecked(*node, boolOf(v));
         return S_OK;
     }},
    {"status",
     [](HeadlessDom&, const NodePtr& node, const VARIANT& v) {
         setInputChecked(*node, boolOf(v));
         return S_OK;
     }},
    {"type",
     [](HeadlessDom&, const NodePtr& node, const VARIANT& v) {
         node->setAttribute("type", utf8Of(v));
         return S_OK;
     }},
};

const NodeSetter kSelectSetters[] = {
    {"value",
     [](HeadlessDom&, const NodePtr& node, const VARIANT& v) {
         std::string wanted = utf8Of(v);
         NodeList options = selectOptions(*node);
         int index = -1;
         for (size_t i = 0; i < options.size() && index < 0; i++)
             if (optionValue(*options[i]) == wanted)
                 index = static_cast<int>(i);
         setSelectedIndex(*node, index);
         return S_OK;
     }},
    {"selectedIndex",
     [](HeadlessDom&, const NodePtr& node, const VARIANT& v) {
         setSelectedIndex(*node, static_cast<int>(longOf(v, -1)));
         return S_OK;
     }},
};

HRESULT setValueAttribute(HeadlessDom&, const NodePtr& node, const VARIANT& v)
{
    node->setAttribute("value", utf8Of(v));
    return S_OK;
}

const NodeSetter kButtonSetters[] = {
    {"value", setValueAttribute},
};

const NodeSetter kOptionSetters[] = {
    {"selected",
     [](HeadlessDom&, const NodePtr& node, const VARIANT& v) {
         setOptionSelected(*node, boolOf(v));
         return S_OK;
     }},
    {"value", setValueAttribute},
    {"text",
     [](HeadlessDom&, const NodePtr& node, const VARIANT& v) {
         setInnerText(*node, utf8Of(v));
         return S_OK;
     }},
};

const NodeSetter kElement2Setters[] = {
    {"tabIndex",
     [](HeadlessDom&, const NodePtr& node, const VARIANT& v) {
         node->setAttribute("tabindex", std::to_string(longOf(v)));
         return S_OK;
     }},
};

// outerHTML and outerText: the element's place gets the parts.
HRESULT replaceElement(const NodePtr& node, const NodeList& replacement)
{
    Node* parent = node->parent;
    if (!parent)
        return E_FAIL;
    for (const NodePtr& part : replacement)
        insertBefore(*parent, part, node.get());
    removeChild(*parent, node.get());
    return S_OK;
}

const NodeSetter kElementSetters[] = {
    {"innerHTML",
     [](HeadlessDom&, const NodePtr& node, const VARIANT& v) {
         setInnerHtml(*node, utf8Of(v));
         return S_OK;
     }},
    {"innerText",
     [](HeadlessDom&, const NodePtr& node, const VARIANT& v) {
         setInnerText(*node, utf8Of(v));
         return S_OK;
     }},
    {"outerHTML",
     [](HeadlessDom&, const NodePtr& node, const VARIANT& v) { return replaceElement(node, parseFragment(utf8Of(v))); }},
    {"outerText",
     [](HeadlessDom&, const NodePtr& node, const VARIANT& v) { return replaceElement(node, {makeText(utf8Of(v))}); }},
};

const InterfaceRows<NodeSetter> kElementSetterTables[] = {
    {HtmlIface::InputElement, kInputSetters},   {HtmlIface::SelectElement, kSelectSetters},
    {HtmlIface::ButtonElement, kButtonSetters}, {HtmlIface::OptionElement, kOptionSetters},
    {HtmlIface::Element2, kElement2Setters},    {HtmlIface::Element, kElementSetters},
};

// Puts the parts at where ("beforebegin", "afterbegin", "beforeend", "afterend"; lower
// case) of node.
HRESULT insertAdjacent(const NodePtr& node, const std::string& where, const NodeList& parts)
{
    if (where == "beforebegin" || where == "afterend") {
        Node* parent = node->parent;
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

HRESULT toText(HeadlessDom&, const NodePtr&, const VARIANT*, int, VARIANT* r)
{
    return putText(r, "[object]");
}

const NodeMethod kElementMethods[] = {
    {"setAttribute", 3,
     [](HeadlessDom&, const NodePtr& node, const VARIANT* a, int, VARIANT*) {
         std::string name = utf8Of(a[0]);
         node->setAttribute(name, utf8Of(a[1]));
         return S_OK;
     }},
    {"getAttribute", 2,
     [](HeadlessDom&, const NodePtr& node, const VARIANT* a, int, VARIANT* r) {
         const std::string* value = node->attribute(utf8Of(a[0]));
         if (value)
             return putText(r, *value);
         r->vt = VT_NULL;
         return S_OK;
     }},
    {"removeAttribute", 2,
     [](HeadlessDom&, const NodePtr& node, const VARIANT* a, int, VARIANT* r) {
         return putBool(r, node->removeAttribute(utf8Of(a[0])));
     }},
    {"scrollIntoView", kAnyCount, [](HeadlessDom&, const NodePtr&, const VARIANT*, int, VARIANT*) { return S_OK; }},
    {"contains", 1,
     [](HeadlessDom& dom, const NodePtr& node, const VARIANT* a, int, VARIANT* r) {
         NodePtr other = dom.nodeOf(a[0]);
         return putBool(r, other && htmlpage::contains(*node, other.get()));
     }},
    {"insertAdjacentHTML", 2,
     [](HeadlessDom&, const NodePtr& node, const VARIANT* a, int, VARIANT*) {
         return insertAdjacent(node, toLowerAscii(utf8Of(a[0])), parseFragment(utf8Of(a[1])));
     }},
    {"insertAdjacentText", 2,
     [](HeadlessDom&, const NodePtr& node, const VARIANT* a, int, VARIANT*) {
         return insertAdjacent(node, toLowerAscii(utf8Of(a[0])), {makeText(utf8Of(a[1]))});
     }},
    {"click", kAnyCount,
     [](HeadlessDom& dom, const NodePtr& node, const VARIANT*, int, VARIANT*) {
         dom.click(node);
         return S_OK;
     }},
    {"toString", kAnyCount, toText},
};

const NodeMethod kElement2Methods[] = {
    {"getElementsByTagName", 1,
     [](HeadlessDom& dom, const NodePtr& node, const VARIANT* a, int, VARIANT* r) {
         return dom.putObject(r, std::make_shared<CollectionObj>(CollectionObj::TAGS, node, utf8Of(a[0])));
     }},
    {"focus", kAnyCount,
     [](HeadlessDom& dom, const NodePtr& node, const VARIANT*, int, VARIANT*) {
         dom.activeElement = node;
         return S_OK;
     }},
    {"blur", kAnyCount,
     [](HeadlessDom& dom, const NodePtr& node, const VARIANT*, int, VARIANT*) {
         if (dom.activeElement == node)
             dom.activeElement.reset();
         return S_OK;
     }},
    {"clearAttributes", kAnyCount,
     [](HeadlessDom&, const NodePtr& node, const VARIANT*, int, VARIANT*) {
         std::string id = node->attributeOr("id"), name = node->attributeOr("name");
         node->attributes.clear();
         if (!id.empty())
             node->setAttribute("id", id);
         if (!name.empty())
             node->setAttribute("name", name);
         return S_OK;
     }},
    {"mergeAttributes", 1,
     [](HeadlessDom& dom, const NodePtr& node, const VARIANT* a, int, VARIANT*) {
         NodePtr other = dom.nodeOf(a[0]);
         if (!other)
             return E_INVALIDARG;
         for (const auto& [name, value] : other->attributes)
             if (name != "id" && name != "name")
                 node->setAttribute(name, value);
         return S_OK;
     }},
    {"insertAdjacentElement", 2,
     [](HeadlessDom& dom, const NodePtr& node, const VARIANT* a, int, VARIANT* r) {
         std::string where = toLowerAscii(utf8Of(a[0]));
         NodePtr element = dom.nodeOf(a[1]);
         if (!element)
             return E_INVALIDARG;
         HRESULT hr = insertAdjacent(node, where, {element});
         return hr == S_OK ? dom.putNode(r, element) : hr;
     }},
};

const NodeMethod kInputMethods[] = {
    {"select", kAnyCount, [](HeadlessDom&, const NodePtr&, const VARIANT*, int, VARIANT*) { return S_OK; }},
};

// item and tags of a select are those of its options.
HRESULT optionsCall(HeadlessDom& dom, const NodePtr& select, const char* method, const VARIANT* a, int n, VARIANT* r)
{
    CollectionObj options(CollectionObj::OPTIONS, select);
    return options.call(dom, HtmlIface::ElementCollection, method, a, n, r);
}

const NodeMethod kSelectMethods[] = {
    {"add", 2,
     [](HeadlessDom& dom, const NodePtr& node, const VARIANT* a, int, VARIANT*) {
         NodePtr option = dom.nodeOf(a[0]);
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
     }},
    {"remove", 1,
     [](HeadlessDom&, const NodePtr& node, const VARIANT* a, int, VARIANT*) {
         NodeList options = selectOptions(*node);
         long index = longOf(a[0], -1);
         if (index >= 0 && index < static_cast<long>(options.size()))
             removeChild(*options[index]->parent, options[index].get());
         return S_OK;
     }},
    {"item", kAnyCount,
     [](HeadlessDom& dom, const NodePtr& node, const VARIANT* a, int n, VARIANT* r) {
         return n >= 1 ? optionsCall(dom, node, "item", a, n, r) : E_NOTIMPL;
     }},
    {"tags", kAnyCount,
     [](HeadlessDom& dom, const NodePtr& node, const VARIANT* a, int n, VARIANT* r) {
         return n >= 1 ? optionsCall(dom, node, "tags", a, n, r) : E_NOTIMPL;
     }},
};

const InterfaceRows<NodeMethod> kElementMethodTables[] = {
    {HtmlIface::Element, kElementMethods},
    {HtmlIface::Element2, kElement2Methods},
    {HtmlIface::InputElement, kInputMethods},
    {HtmlIface::SelectElement, kSelectMethods},
};

HRESULT elementGet(HeadlessDom& dom, const NodePtr& node, HtmlIface iface, const char* p, VARIANT* out)
{
    if (const NodeGetter* row = findRow(rowsOf(kElementGetterTables, iface), p))
        return row->get(dom, node, out);
    const Reflected* r = reflected(p, iface);
    return r ? reflectedGet(*r, *node, out) : E_NOTIMPL;
}

HRESULT elementPut(HeadlessDom& dom, const NodePtr& node, HtmlIface iface, const char* p, const VARIANT& v)
{
    if (const NodeSetter* row = findRow(rowsOf(kElementSetterTables, iface), p))
        return row->put(dom, node, v);
    const Reflected* r = reflected(p, iface);
    return r ? reflectedPut(*r, *node, v) : E_NOTIMPL;
}

// ---- DOM nodes --------------------------------------------------------------------------------

const NodeGetter kNodeGetters[] = {
    {"nodeType", [](HeadlessDom&, const NodePtr& node, VARIANT* out) { return putLong(out, node->type); }},
    {"nodeName",
     [](HeadlessDom&, const NodePtr& node, VARIANT* out) {
         return putText(out, node->isElement() ? toUpperAscii(node->tag)
                             : node->type == Node::TEXT ? "#text"
                                                        : "#comment");
     }},
    {"nodeValue",
     [](HeadlessDom&, const NodePtr& node, VARIANT* out) {
         if (!node->isElement())
             return putText(out, node->text);
         out->vt = VT_NULL;
         return S_OK;
     }},
    {"parentNode",
     [](HeadlessDom& dom, const NodePtr& node, VARIANT* out) {
         if (!node->parent)
             return S_OK;
         return dom.putNode(out, node->parent == dom.document.get() ? dom.document : node->parent->self());
     }},
    {"childNodes",
     [](HeadlessDom& dom, const NodePtr& node, VARIANT* out) {
         return dom.putObject(out, std::make_shared<CollectionObj>(CollectionObj::CHILD_NODES, node));
     }},
    {"firstChild",
     [](HeadlessDom& dom, const NodePtr& node, VARIANT* out) {
         return node->children.empty() ? S_OK : dom.putNode(out, node->children.front());
     }},
    {"lastChild",
     [](HeadlessDom& dom, const NodePtr& node, VARIANT* out) {
         return node->children.empty() ? S_OK : dom.putNode(out, node->children.back());
     }},
    {"previousSibling",
     [](HeadlessDom& dom, const NodePtr& node, VARIANT* out) {
         Node* sibling = node->previousSibling();
         return sibling ? dom.putNode(out, sibling->self()) : S_OK;
     }},
    {"nextSibling",
     [](HeadlessDom& dom, const NodePtr& node, VARIANT* out) {
         Node* sibling = node->nextSibling();
         return sibling ? dom.putNode(out, sibling->self()) : S_OK;
     }},
};

const NodeSetter kNodeSetters[] = {
    {"nodeValue",
     [](HeadlessDom&, const NodePtr& node, const VARIANT& v) {
         if (node->isElement())
             return E_NOTIMPL;
         node->text = utf8Of(v);
         return S_OK;
     }},
};

const NodeMethod kNodeMethods[] = {
    {"hasChildNodes", kAnyCount,
     [](HeadlessDom&, const NodePtr& node, const VARIANT*, int, VARIANT* r) {
         return putBool(r, !node->children.empty());
     }},
    {"appendChild", 1,
     [](HeadlessDom& dom, const NodePtr& node, const VARIANT* a, int, VARIANT* r) {
         NodePtr child = dom.nodeOf(a[0]);
         if (!child)
             return E_INVALIDARG;
         appendChild(*node, child);
         return dom.putNode(r, child);
     }},
    {"insertBefore", 2,
     [](HeadlessDom& dom, const NodePtr& node, const VARIANT* a, int, VARIANT* r) {
         NodePtr child = dom.nodeOf(a[0]);
         if (!child)
             return E_INVALIDARG;
         NodePtr before = dom.nodeOf(a[1]);
         insertBefore(*node, child, before.get());
         return dom.putNode(r, child);
     }},
    {"removeChild", 1,
     [](HeadlessDom& dom, const NodePtr& node, const VARIANT* a, int, VARIANT* r) {
         NodePtr child = dom.nodeOf(a[0]);
         if (!child || child->parent != node.get())
             return E_INVALIDARG;
         removeChild(*node, child.get());
         return dom.putNode(r, child);
     }},
    {"replaceChild", 2,
     [](HeadlessDom& dom, const NodePtr& node, const VARIANT* a, int, VARIANT* r) {
         NodePtr fresh = dom.nodeOf(a[0]);
         NodePtr old = dom.nodeOf(a[1]);
         if (!fresh || !old || old->parent != node.get())
             return E_INVALIDARG;
         insertBefore(*node, fresh, old.get());
         removeChild(*node, old.get());
         return dom.putNode(r, old);
     }},
    {"cloneNode", 1,
     [](HeadlessDom& dom, const NodePtr& node, const VARIANT* a, int, VARIANT* r) {
         return dom.putNode(r, cloneNode(*node, boolOf(a[0])));
     }},
    {"removeNode", 1,
     [](HeadlessDom& dom, const NodePtr& node, const VARIANT* a, int, VARIANT* r) {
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
         return dom.putNode(r, node);
     }},
};

} // namespace

bool NodeObj::offers(HtmlIface iface) const
{
    if (node->type == Node::DOCUMENT)
        return iface == HtmlIface::Document2;
    if (iface == HtmlIface::DOMNode)
        return true;
    return node->isElement() && elementHasInterface(node->tag, iface);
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
        // The link a page's script follows for a control (data-href), as zentrim.js does.
        if (const std::string* target = n->attribute("data-href"); target && !target->empty()) {
            navigateFromPage(programText(*target), true);
            return;
        }
        const std::string* onclick = n->attribute("onclick");
        if (onclick && scriptNavigation(*onclick, url)) {
            navigateFromPage(programText(url), true);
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
            navigateFromPage(programText(url), true);
            return;
        }
    }
}

// ---- collections ------------------------------------------------------------------------------

namespace {

using CollectionMethod = Method<CollectionObj&>;

// item(index) or item(id or name, index): by id or name with an index the n-th of them,
// without one the element or a list of them.
HRESULT collectionItem(HeadlessDom& dom, CollectionObj& c, const VARIANT* a, int, VARIANT* r)
{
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
        return dom.putNode(r, found);
    }
    std::string name = utf8Of(a[0]);
    const bool indexed = isNumber(a[1]);
    long index = indexed ? longOf(a[1], -1) : -1;
    if (indexed && index < 0)
        return S_OK;
    NodeList matches;
    if (c.kind == CollectionObj::ALL && c.root == dom.document) {
        matches = dom.namedElements(name);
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
    if (indexed)
        return index < static_cast<long>(matches.size()) ? dom.putNode(r, matches[index]) : S_OK;
    if (matches.size() == 1)
        return dom.putNode(r, matches.front());
    if (matches.size() > 1) {
        auto list = std::make_shared<CollectionObj>(CollectionObj::FIXED, c.root);
        list->fixed = matches;
        return dom.putObject(r, list);
    }
    return S_OK;
}

const CollectionMethod kCollectionMethods[] = {
    {"item", 2, collectionItem},
    {"tags", 1,
     [](HeadlessDom& dom, CollectionObj& c, const VARIANT* a, int, VARIANT* r) {
         auto list = std::make_shared<CollectionObj>(CollectionObj::FIXED, c.root);
         std::string tag = toLowerAscii(utf8Of(a[0]));
         for (const NodePtr& item : c.items())
             if (item->isElement() && item->tag == tag)
                 list->fixed.push_back(item);
         return dom.putObject(r, list);
     }},
    {"toString", kAnyCount,
     [](HeadlessDom&, CollectionObj&, const VARIANT*, int, VARIANT* r) { return putText(r, "[object]"); }},
};

} // namespace

HRESULT CollectionObj::get(HeadlessDom&, HtmlIface, const char* p, VARIANT* out)
{
    return std::strcmp(p, "length") == 0 ? putLong(out, static_cast<long>(items().size())) : E_NOTIMPL;
}

HRESULT CollectionObj::call(HeadlessDom& dom, HtmlIface, const char* m, const VARIANT* a, int n, VARIANT* r)
{
    return callOn(kCollectionMethods, dom, *this, m, a, n, r);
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

namespace {

// A collection of the document's elements of one tag.
NodeGetter::Fn tagList(const char* tag)
{
    return [tag](HeadlessDom& dom, const NodePtr& document, VARIANT* out) {
        return dom.putObject(out, std::make_shared<CollectionObj>(CollectionObj::TAGS, document, tag));
    };
}

HRESULT utf8Charset(HeadlessDom&, const NodePtr&, VARIANT* out)
{
    return putText(out, "utf-8");
}

const NodeGetter kDocumentGetters[] = {
    {"all",
     [](HeadlessDom& dom, const NodePtr& document, VARIANT* out) {
         return dom.putObject(out, std::make_shared<CollectionObj>(CollectionObj::ALL, document));
     }},
    {"body", [](HeadlessDom& dom, const NodePtr&, VARIANT* out) { return dom.putNode(out, dom.body()); }},
    {"activeElement",
     [](HeadlessDom& dom, const NodePtr& document, VARIANT* out) {
         const NodePtr& active = dom.activeElement;
         return dom.putNode(out, active && documentOf(active.get()) == document.get() ? active : dom.body());
     }},
    {"images", tagList("img")},
    {"forms", tagList("form")},
    {"scripts", tagList("script")},
    {"links", tagList("a")},
    {"anchors", tagList("a")},
    {"embeds", tagList("embed")},
    {"applets", tagList("applet")},
    {"plugins", tagList("embed")},
    {"title",
     [](HeadlessDom&, const NodePtr& document, VARIANT* out) {
         Node* title = findElement(*document, "title");
         return putText(out, title ? textContent(*title) : "");
     }},
    {"URL",
     [](HeadlessDom& dom, const NodePtr&, VARIANT* out) {
         return putText(out, dom.host ? dom.host->getUrl().toUtf8() : "about:blank");
     }},
    {"readyState",
     [](HeadlessDom& dom, const NodePtr&, VARIANT* out) { return putText(out, dom.writing ? "loading" : "complete"); }},
    {"charset", utf8Charset},
    {"defaultCharset", utf8Charset},
    {"mimeType", [](HeadlessDom&, const NodePtr&, VARIANT* out) { return putText(out, "HTML Document"); }},
    {"parentWindow", [](HeadlessDom& dom, const NodePtr&, VARIANT* out) { return dom.putWindow(out); }},
    {"styleSheets",
     [](HeadlessDom& dom, const NodePtr&, VARIANT* out) { return dom.putObject(out, std::make_shared<SheetsObj>()); }},
};

const NodeSetter kDocumentSetters[] = {
    {"title",
     [](HeadlessDom&, const NodePtr& document, const VARIANT& v) {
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
     }},
};

HRESULT documentWrite(HeadlessDom& dom, const VARIANT* a, bool newLine)
{
    if (!(a[0].vt & VT_ARRAY) || !a[0].parray)
        return E_INVALIDARG;
    dom.write(a, 1, newLine);
    return S_OK;
}

const NodeMethod kDocumentMethods[] = {
    {"write", 1,
     [](HeadlessDom& dom, const NodePtr&, const VARIANT* a, int, VARIANT*) { return documentWrite(dom, a, false); }},
    {"writeln", 1,
     [](HeadlessDom& dom, const NodePtr&, const VARIANT* a, int, VARIANT*) { return documentWrite(dom, a, true); }},
    {"open", kAnyCount,
     [](HeadlessDom& dom, const NodePtr& document, const VARIANT*, int, VARIANT* r) {
         dom.writeBuffer.clear();
         dom.writing = true;
         loadDocument(*document, "");
         return dom.putWindow(r);
     }},
    {"close", kAnyCount,
     [](HeadlessDom& dom, const NodePtr&, const VARIANT*, int, VARIANT*) {
         dom.writing = false;
         return S_OK;
     }},
    // The document stays as it is; the next write replaces it.
    {"clear", kAnyCount, [](HeadlessDom&, const NodePtr&, const VARIANT*, int, VARIANT*) { return S_OK; }},
    {"createElement", 1,
     [](HeadlessDom& dom, const NodePtr&, const VARIANT* a, int, VARIANT* r) {
         std::string tag = utf8Of(a[0]);
         if (tag.empty() || tag.find_first_of("<> ") != std::string::npos)
             return E_INVALIDARG;
         return dom.putNode(r, makeElement(tag));
     }},
    {"createStyleSheet", 2,
     [](HeadlessDom& dom, const NodePtr&, const VARIANT* a, int, VARIANT* r) {
         NodePtr style = dom.createStyleElement(longOf(a[1], -1));
         if (!style)
             return E_FAIL;
         std::string href = utf8Of(a[0]);
         if (!href.empty())
             style->setAttribute("href", href);
         return dom.putObject(r, std::make_shared<SheetObj>(style->sheet, style));
     }},
    {"toString", kAnyCount, toText},
};

} // namespace

HRESULT NodeObj::get(HeadlessDom& dom, HtmlIface iface, const char* p, VARIANT* out)
{
    if (node->type == Node::DOCUMENT)
        return getFrom(kDocumentGetters, dom, node, p, out);
    if (iface == HtmlIface::DOMNode)
        return getFrom(kNodeGetters, dom, node, p, out);
    return elementGet(dom, node, iface, p, out);
}

HRESULT NodeObj::put(HeadlessDom& dom, HtmlIface iface, const char* p, const VARIANT& v)
{
    if (node->type == Node::DOCUMENT)
        return putInto(kDocumentSetters, dom, node, p, v);
    if (iface == HtmlIface::DOMNode)
        return putInto(kNodeSetters, dom, node, p, v);
    return elementPut(dom, node, iface, p, v);
}

HRESULT NodeObj::call(HeadlessDom& dom, HtmlIface iface, const char* m, const VARIANT* a, int n, VARIANT* r)
{
    if (node->type == Node::DOCUMENT)
        return callOn(kDocumentMethods, dom, node, m, a, n, r);
    if (iface == HtmlIface::DOMNode)
        return callOn(kNodeMethods, dom, node, m, a, n, r);
    return callOn(rowsOf(kElementMethodTables, iface), dom, node, m, a, n, r);
}

// ---- styles and style sheets ------------------------------------------------------------------

CssDeclarations StyleObj::read() const
{
    CssDeclarations style;
    style.parse(node->attributeOr("style"));
    return style;
}

void StyleObj::store(const CssDeclarations& style) const
{
    if (style.empty())
        node->removeAttribute("style");
    else
        node->setAttribute("style", style.text());
}

HRESULT StyleObj::get(HeadlessDom&, HtmlIface, const char* p, VARIANT* out)
{
    return styleGet(read(), p, out);
}

HRESULT StyleObj::put(HeadlessDom&, HtmlIface, const char* p, const VARIANT& v)
{
    CssDeclarations style = read();
    HRESULT hr = stylePut(style, p, v);
    if (hr == S_OK)
        store(style);
    return hr;
}

HRESULT StyleObj::call(HeadlessDom&, HtmlIface, const char* m, const VARIANT* a, int n, VARIANT* r)
{
    CssDeclarations style = read();
    bool changed = false;
    HRESULT hr = styleCall(style, changed, m, a, n, r);
    if (changed)
        store(style);
    return hr;
}

HRESULT RuleStyleObj::get(HeadlessDom&, HtmlIface, const char* p, VARIANT* out)
{
    return styleGet(rule->style, p, out);
}

HRESULT RuleStyleObj::put(HeadlessDom&, HtmlIface, const char* p, const VARIANT& v)
{
    return stylePut(rule->style, p, v);
}

HRESULT RuleStyleObj::call(HeadlessDom&, HtmlIface, const char* m, const VARIANT* a, int n, VARIANT* r)
{
    bool changed = false;
    return styleCall(rule->style, changed, m, a, n, r);
}

// The item of a list by its index (a number in range); E_INVALIDARG for any other.
template <class List, class Make>
HRESULT itemAt(HeadlessDom& dom, const List& list, const VARIANT& index, VARIANT* r, Make make)
{
    long i = longOf(index, -1);
    if (i < 0 || i >= static_cast<long>(list.size()))
        return E_INVALIDARG;
    return dom.putObject(r, make(list[i]));
}

HRESULT SheetsObj::get(HeadlessDom& dom, HtmlIface, const char* p, VARIANT* out)
{
    return std::strcmp(p, "length") == 0 ? putLong(out, static_cast<long>(dom.sheets().size())) : E_NOTIMPL;
}

HRESULT SheetsObj::call(HeadlessDom& dom, HtmlIface, const char* m, const VARIANT* a, int n, VARIANT* r)
{
    if (std::strcmp(m, "item") != 0 || n != 1)
        return E_NOTIMPL;
    return itemAt(dom, dom.sheets(), a[0], r,
                  [](const auto& sheet) { return std::make_shared<SheetObj>(sheet.first, sheet.second); });
}

namespace {

using SheetGetter = Getter<SheetObj&>;
using SheetSetter = Setter<SheetObj&>;
using SheetMethod = Method<SheetObj&>;

// An attribute of the sheet's STYLE element ("" without one).
SheetGetter::Fn ownerAttribute(const char* name)
{
    return [name](HeadlessDom&, SheetObj& s, VARIANT* out) {
        return putText(out, s.owner ? s.owner->attributeOr(name) : "");
    };
}

SheetSetter::Fn setOwnerAttribute(const char* name)
{
    return [name](HeadlessDom&, SheetObj& s, const VARIANT& v) {
        if (!s.owner)
            return E_FAIL;
        s.owner->setAttribute(name, utf8Of(v));
        return S_OK;
    };
}

const SheetGetter kSheetGetters[] = {
    {"title", ownerAttribute("title")},
    {"href", ownerAttribute("href")},
    {"type", [](HeadlessDom&, SheetObj&, VARIANT* out) { return putText(out, "text/css"); }},
    {"id", ownerAttribute("id")},
    {"media", [](HeadlessDom&, SheetObj& s, VARIANT* out) { return putText(out, s.sheet->media); }},
    {"disabled", [](HeadlessDom&, SheetObj& s, VARIANT* out) { return putBool(out, s.sheet->disabled); }},
    {"readOnly", [](HeadlessDom&, SheetObj&, VARIANT* out) { return putBool(out, false); }},
    {"cssText", [](HeadlessDom&, SheetObj& s, VARIANT* out) { return putText(out, s.sheet->cssText()); }},
    {"rules",
     [](HeadlessDom& dom, SheetObj& s, VARIANT* out) {
         return dom.putObject(out, std::make_shared<RulesObj>(s.sheet));
     }},
    {"owningElement", [](HeadlessDom& dom, SheetObj& s, VARIANT* out) { return dom.putNode(out, s.owner); }},
};

const SheetSetter kSheetSetters[] = {
    {"title", setOwnerAttribute("title")},
    {"href", setOwnerAttribute("href")},
    {"media",
     [](HeadlessDom&, SheetObj& s, const VARIANT& v) {
         s.sheet->media = utf8Of(v);
         return S_OK;
     }},
    {"disabled",
     [](HeadlessDom&, SheetObj& s, const VARIANT& v) {
         s.sheet->disabled = boolOf(v);
         return S_OK;
     }},
    {"cssText",
     [](HeadlessDom&, SheetObj& s, const VARIANT& v) {
         s.sheet->parse(utf8Of(v));
         return S_OK;
     }},
};

const SheetMethod kSheetMethods[] = {
    {"addRule", 3,
     [](HeadlessDom&, SheetObj& s, const VARIANT* a, int, VARIANT* r) {
         std::string selector = utf8Of(a[0]);
         if (selector.empty())
             return E_INVALIDARG;
         return putLong(r, s.sheet->addRule(selector, utf8Of(a[1]), static_cast<int>(longOf(a[2], -1))));
     }},
    {"removeRule", 1,
     [](HeadlessDom&, SheetObj& s, const VARIANT* a, int, VARIANT*) {
         long index = longOf(a[0], -1);
         if (index < 0 || index >= static_cast<long>(s.sheet->rules.size()))
             return E_INVALIDARG;
         s.sheet->rules.erase(s.sheet->rules.begin() + index);
         return S_OK;
     }},
};

} // namespace

HRESULT SheetObj::get(HeadlessDom& dom, HtmlIface, const char* p, VARIANT* out)
{
    return getFrom(kSheetGetters, dom, *this, p, out);
}

HRESULT SheetObj::put(HeadlessDom& dom, HtmlIface, const char* p, const VARIANT& v)
{
    return putInto(kSheetSetters, dom, *this, p, v);
}

HRESULT SheetObj::call(HeadlessDom& dom, HtmlIface, const char* m, const VARIANT* a, int n, VARIANT* r)
{
    return callOn(kSheetMethods, dom, *this, m, a, n, r);
}

HRESULT RulesObj::get(HeadlessDom&, HtmlIface, const char* p, VARIANT* out)
{
    return std::strcmp(p, "length") == 0 ? putLong(out, static_cast<long>(sheet->rules.size())) : E_NOTIMPL;
}

HRESULT RulesObj::call(HeadlessDom& dom, HtmlIface, const char* m, const VARIANT* a, int n, VARIANT* r)
{
    if (std::strcmp(m, "item") != 0 || n != 1)
        return E_NOTIMPL;
    return itemAt(dom, sheet->rules, a[0], r, [](const auto& rule) { return std::make_shared<RuleObj>(rule); });
}

namespace {

const Getter<RuleObj&> kRuleGetters[] = {
    {"selectorText", [](HeadlessDom&, RuleObj& rule, VARIANT* out) { return putText(out, rule.rule->selector); }},
    {"style",
     [](HeadlessDom& dom, RuleObj& rule, VARIANT* out) {
         return dom.putObject(out, std::make_shared<RuleStyleObj>(rule.rule));
     }},
    {"readOnly", [](HeadlessDom&, RuleObj&, VARIANT* out) { return putBool(out, false); }},
};

} // namespace

HRESULT RuleObj::get(HeadlessDom& dom, HtmlIface, const char* p, VARIANT* out)
{
    return getFrom(kRuleGetters, dom, *this, p, out);
}

HRESULT RuleObj::put(HeadlessDom&, HtmlIface, const char* p, const VARIANT& v)
{
    if (std::strcmp(p, "selectorText") != 0)
        return E_NOTIMPL;
    rule->selector = utf8Of(v);
    return S_OK;
}

// ---- window and event ---------------------------------------------------------------------------

namespace {

using WindowGetter = Getter<WindowObj&>;
using WindowSetter = Setter<WindowObj&>;
using WindowMethod = Method<WindowObj&>;

HRESULT itself(HeadlessDom& dom, WindowObj&, VARIANT* out)
{
    return dom.putWindow(out);
}

HRESULT windowStatus(HeadlessDom& dom, WindowObj&, VARIANT* out)
{
    return putText(out, dom.windowStatus);
}

HRESULT setWindowStatus(HeadlessDom& dom, WindowObj&, const VARIANT& v)
{
    dom.windowStatus = utf8Of(v);
    return S_OK;
}

HRESULT nothingToDo(HeadlessDom&, WindowObj&, const VARIANT*, int, VARIANT*)
{
    return S_OK;
}

const WindowGetter kWindowGetters[] = {
    {"document", [](HeadlessDom& dom, WindowObj&, VARIANT* out) { return dom.putNode(out, dom.document); }},
    {"event",
     [](HeadlessDom& dom, WindowObj&, VARIANT* out) {
         return dom.currentEvent ? dom.putObject(out, dom.currentEvent) : S_OK;
     }},
    {"self", itself},
    {"top", itself},
    {"window", itself},
    {"parent", itself},
    {"closed", [](HeadlessDom&, WindowObj&, VARIANT* out) { return putBool(out, false); }},
    {"name", [](HeadlessDom& dom, WindowObj&, VARIANT* out) { return putText(out, dom.windowName); }},
    {"status", windowStatus},
    {"defaultStatus", windowStatus},
};

const WindowSetter kWindowSetters[] = {
    {"name",
     [](HeadlessDom& dom, WindowObj&, const VARIANT& v) {
         dom.windowName = utf8Of(v);
         return S_OK;
     }},
    {"status", setWindowStatus},
    {"defaultStatus", setWindowStatus},
};

// The text of a BSTR argument; empty for any other.
SString bstrText(const VARIANT& v)
{
    SString text;
    if (v.vt == VT_BSTR)
        text = v.bstrVal;
    return text;
}

const WindowMethod kWindowMethods[] = {
    // Recorded, not run: there is no script engine here.
    {"execScript", 2,
     [](HeadlessDom& dom, WindowObj&, const VARIANT* a, int, VARIANT*) {
         dom.scripts.push_back(bstrText(a[0]));
         return S_OK;
     }},
    {"focus", kAnyCount, nothingToDo},
    {"blur", kAnyCount, nothingToDo},
    {"navigate", 1,
     [](HeadlessDom& dom, WindowObj&, const VARIANT* a, int, VARIANT*) {
         dom.navigateFromPage(bstrText(a[0]), false);
         return S_OK;
     }},
    {"toString", kAnyCount,
     [](HeadlessDom&, WindowObj&, const VARIANT*, int, VARIANT* r) { return putText(r, "[object]"); }},
};

} // namespace

HRESULT WindowObj::get(HeadlessDom& dom, HtmlIface, const char* p, VARIANT* out)
{
    return getFrom(kWindowGetters, dom, *this, p, out);
}

HRESULT WindowObj::put(HeadlessDom& dom, HtmlIface, const char* p, const VARIANT& v)
{
    return putInto(kWindowSetters, dom, *this, p, v);
}

HRESULT WindowObj::call(HeadlessDom& dom, HtmlIface, const char* m, const VARIANT* a, int n, VARIANT* r)
{
    return callOn(kWindowMethods, dom, *this, m, a, n, r);
}

HRESULT EventObject::get(HeadlessDom& dom, HtmlIface, const char* p, VARIANT* out)
{
    if (std::strcmp(p, "srcElement") == 0)
        return dom.putNode(out, source);
    return DomEvent::get(p, out);
}

HRESULT EventObject::put(HeadlessDom&, HtmlIface, const char* p, const VARIANT& v)
{
    if (std::strcmp(p, "returnValue") == 0)
        return VariantCopy(&returnValue, &v);
    if (std::strcmp(p, "cancelBubble") == 0) {
        cancelBubble = boolOf(v);
        return S_OK;
    }
    if (std::strcmp(p, "keyCode") == 0) {
        keyCode = longOf(v);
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
    return load(target, false);
}

bool HeadlessPageHost::load(const SString& target, bool userGesture)
{
    if (listener && listener->onBeforeNavigate(target, userGesture))
        return false;
    std::string address = SString(target).toUtf8();
    std::string html;
    if (htmlpage::toLowerAscii(address.substr(0, 6)) != "about:") {
        if (target.startsWith(SResources::contentScheme)) {
            // A page of the resources, read without a copy on disk.
            SString content;
            if (!SResources::instance().readPageAddress(target, content))
                return false;
            html.assign(content.getBuffer(), size_t(content.getLength()));
        } else {
            std::ifstream file(pathOfUrl(address), std::ios::binary);
            if (!file)
                return false;
            std::ostringstream content;
            content << file.rdbuf();
            html = content.str();
        }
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

bool HeadlessPageHost::navigateFromPage(const SString& target, bool userGesture)
{
    return load(target, userGesture);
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
