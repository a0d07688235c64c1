/*
 * Turns HTML text into a tree of nodes, lets callers search and change that tree and its form
 * state, and writes it back as HTML or plain text. Text passes through a comment rewrite, then
 * libxml2, whose tree is copied into nodes so that nothing of the library's document outlives the
 * parse. Children are owned through shared pointers while the parent link is a plain pointer, so
 * tree changes go through insertBefore and removeChild, which keep both sides in step. The same
 * two functions and the attribute setters advance one process-wide counter when an id or name may
 * have moved. Form state set by the program lies beside the attributes and overrides them, and a
 * style element's sheet is parsed on demand and dropped when its content is replaced.
 */
#include "HtmlPageModel.h"

#include "AsciiCase.h"

#include <libxml/HTMLparser.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace htmlpage {

namespace {

bool equalsIgnoreCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (platform::asciiLower(a[i]) != platform::asciiLower(b[i]))
            return false;
    return true;
}

// Gives an empty string when the text is nothing but white space. Otherwise both searches find a
// character and end is not below start: "  a b " has start 2 and end 4, so three characters are
// kept.
std::string trimmed(const std::string& text)
{
    size_t start = text.find_first_not_of(" \t\r\n\f");
    if (start == std::string::npos)
        return "";
    size_t end = text.find_last_not_of(" \t\r\n\f");
    return text.substr(start, end - start + 1);
}

// Runs of white space as one blank, trimmed (how an option shows its text).
std::string collapsed(const std::string& text)
{
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
            blank = true;
            continue;
        }
        // The blank is written only once the next visible character arrives, so white space at the
        // end never reaches the output. The test for empty output drops it at the start: " a \n b
        // " becomes "a b".
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// Elements that are written without an end tag. Names are compared as they stand, which works
// because node tags are kept in lower case.
const char* const kVoidElements[] = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                     "link", "meta", "param", "source", "track", "wbr"};

bool isVoid(const std::string& tag)
{
    for (const char* name : kVoidElements)
        if (tag == name)
            return true;
    return false;
}

// The content of these elements is source text, not markup: it is written without escaping, left
// out of the visible text and never parsed as HTML when it is replaced.
bool isRawText(const std::string& tag)
{
    return tag == "script" || tag == "style";
}

// libxml2 reads "<!...>" that is neither a comment nor a doctype as text; browsers take
// it for a comment. The page's own tags such as <!!qox_switchableStyle=...> must not show.
std::string bogusCommentsAsComments(const std::string& html)
{
    std::string out;
    out.reserve(html.size());
    size_t pos = 0;
    while (pos < html.size()) {
        size_t at = html.find("<!", pos);
        if (at == std::string::npos)
            break;
        out.append(html, pos, at - pos);
        bool comment = html.compare(at, 4, "<!--") == 0;
        // Nine characters must be left, two for "<!" and seven for the word, which is matched in
        // either case.
        bool doctype = html.size() >= at + 9 && equalsIgnoreCase(html.substr(at + 2, 7), "doctype");
        bool cdata = html.compare(at, 9, "<![CDATA[") == 0;
        if (comment || doctype || cdata) {
            // Only the two opening characters are copied here. The rest follows with the next
            // stretch of plain text, and moving past them keeps the search from finding the same
            // place again.
            out += "<!";
            pos = at + 2;
            continue;
        }
        size_t end = html.find('>', at + 2);
        if (end == std::string::npos) {
            // Without a closing bracket there is nothing to wrap, so the rest is left as it was
            // and copied by the append after the loop.
            pos = at;
            break;
        }
        std::string body = html.substr(at + 2, end - at - 2);
        size_t dash;
        // A double dash could end the new comment early, so each pair is split until none is left:
        // "<!x--y>" becomes "<!--x- -y-->". The search starts over each time because a run of
        // three dashes still holds a pair after the first replacement.
        while ((dash = body.find("--")) != std::string::npos)
            body.replace(dash, 2, "- -");
        out += "<!--" + body + "-->";
        pos = end + 1;
    }
    out.append(html, pos, std::string::npos);
    return out;
}

// Copies a libxml2 node and everything below it into nodes of this model, recursing through the
// children. All strings are copied, so the result stays valid after the library's document is
// freed. Kinds other than element, text, CDATA and comment give null, which the loop over the
// children skips.
NodePtr convert(xmlNode* x)
{
    switch (x->type) {
    case XML_ELEMENT_NODE: {
        auto node = makeElement(toLowerAscii(reinterpret_cast<const char*>(x->name)));
        for (xmlAttr* a = x->properties; a; a = a->next) {
            // An attribute that has no value node is still added, with an empty value, so that
            // hasAttribute finds it.
            std::string value;
            if (a->children && a->children->content)
                value = reinterpret_cast<const char*>(a->children->content);
            node->attributes.emplace_back(toLowerAscii(reinterpret_cast<const char*>(a->name)), value);
        }
        for (xmlNode* c = x->children; c; c = c->next) {
            NodePtr child = convert(c);
            if (child)
                appendChild(*node, child);
        }
        return node;
    }
    case XML_TEXT_NODE:
    // CDATA becomes an ordinary text node, so it is escaped like other text when written back.
    case XML_CDATA_SECTION_NODE:
        return makeText(x->content ? reinterpret_cast<const char*>(x->content) : "");
    case XML_COMMENT_NODE: {
        auto node = std::make_shared<Node>(Node::COMMENT);
        node->text = x->content ? reinterpret_cast<const char*>(x->content) : "";
        return node;
    }
    default:
        return nullptr;
    }
}

// libxml2's HTML parser, opened when a page is first parsed: a run that parses no page (a
// batch burn without a display) loads neither it nor the ICU data it brings along. Null
// when the library cannot be opened.
struct HtmlParser {
    htmlDocPtr (*readMemory)(const char*, int, const char*, const char*, int) = nullptr;
    void (*freeDoc)(xmlDocPtr) = nullptr;
};

// The static local runs the search once, even when several threads arrive together, and its result
// is kept for the whole run. A failed search is kept too, so later calls return null without
// trying again. The library handle is not closed, because the stored function pointers point into
// it.
const HtmlParser* htmlParser()
{
    static const HtmlParser parser = [] {
        HtmlParser found;
        // The library the program was built against first; then the other names under which
        // libxml2 ships with this interface (its SONAME changed with 2.14, not these calls).
        void* library = nullptr;
        for (const char* name : {ZENTRIM_LIBXML2_SONAME, "libxml2.so.2", "libxml2.so.16"}) {
            library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (library)
                break;
        }
        if (!library)
            return found;
        found.readMemory = reinterpret_cast<decltype(found.readMemory)>(dlsym(library, "htmlReadMemory"));
        found.freeDoc = reinterpret_cast<decltype(found.freeDoc)>(dlsym(library, "xmlFreeDoc"));
        // Both functions or neither: after this, a set readMemory alone proves that freeDoc can be
        // called as well.
        if (!found.readMemory || !found.freeDoc)
            found = HtmlParser();
        return found;
    }();
    return parser.readMemory ? &parser : nullptr;
}

// The html element of a parsed text, converted; null when the text gave nothing.
NodePtr parseHtml(const std::string& html)
{
    std::string text = bogusCommentsAsComments(html);
    if (text.empty())
        return nullptr;
    const HtmlParser* parser = htmlParser();
    if (!parser)
        return nullptr;
    // The input is declared as UTF-8 and HTML_PARSE_IGNORE_ENC makes the parser disregard a
    // charset named in the page, which would otherwise have the bytes decoded a second way.
    // RECOVER accepts broken markup, and NONET keeps the parser off the network.
    htmlDocPtr doc = parser->readMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                            HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);
    if (!doc)
        return nullptr;
    NodePtr root;
    // The document's top level can also hold a doctype or comments. Only the first element is
    // taken, so those do not enter the tree.
    for (xmlNode* x = doc->children; x; x = x->next) {
        if (x->type == XML_ELEMENT_NODE) {
            root = convert(x);
            break;
        }
    }
    // The document belongs to this function. It can go now because convert has copied what it
    // needs.
    parser->freeDoc(doc);
    return root;
}

void serialize(const Node& node, std::string& out);

// The two contexts need different escapes. Inside a quoted attribute only the ampersand and the
// double quote matter, while in text the angle brackets do and quotes stay as they are: a<"b"
// gives a<&quot;b&quot; as an attribute and a&lt;"b" as text.
void escapeText(const std::string& text, std::string& out, bool attribute)
{
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += attribute ? "<" : "&lt;";
            break;
        case '>':
            out += attribute ? ">" : "&gt;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        default:
            out += c;
        }
    }
}

void serializeChildren(const Node& node, std::string& out)
{
    // Entities are not decoded inside script and style, so escaping "a<b" there would change the
    // program when the page is parsed again.
    bool raw = isRawText(node.tag);
    for (const NodePtr& child : node.children) {
        if (raw && child->type == Node::TEXT)
            out += child->text;
        else
            serialize(*child, out);
    }
}

void serialize(const Node& node, std::string& out)
{
    switch (node.type) {
    case Node::TEXT:
        escapeText(node.text, out, false);
        return;
    case Node::COMMENT:
        out += "<!--" + node.text + "-->";
        return;
    case Node::DOCUMENT:
        serializeChildren(node, out);
        return;
    case Node::ELEMENT:
        break;
    }
    out += "<" + node.tag;
    for (const auto& [name, value] : node.attributes) {
        out += " " + name + "=\"";
        escapeText(value, out, true);
        out += "\"";
    }
    out += ">";
    // Returning here leaves out the end tag and also any children that a script may have hung
    // below such an element.
    if (isVoid(node.tag))
        return;
    serializeChildren(node, out);
    out += "</" + node.tag + ">";
}

// Gathers text in document order; comments add nothing. With visibleOnly, script and style
// elements are skipped and br gives a line break. Only elements below the given node are tested,
// so asking a script element itself still yields its source.
void collectText(const Node& node, std::string& out, bool visibleOnly)
{
    for (const NodePtr& child : node.children) {
        if (child->type == Node::TEXT) {
            out += child->text;
        } else if (child->type == Node::ELEMENT) {
            if (visibleOnly && isRawText(child->tag))
                continue;
            if (visibleOnly && child->tag == "br") {
                out += "\n";
                continue;
            }
            collectText(*child, out, visibleOnly);
        }
    }
}

// A block of declarations up to the closing brace; pos stops after it.
std::string readBlock(const std::string& text, size_t& pos)
{
    // The caller has already stepped over the opening brace, hence the depth of 1. Nested pairs
    // stay in the result: from "a{b}c}d" it returns "a{b}c" and leaves pos at the "d".
    size_t start = pos;
    int depth = 1;
    while (pos < text.size() && depth > 0) {
        if (text[pos] == '{')
            depth++;
        else if (text[pos] == '}')
            depth--;
        pos++;
    }
    // The final brace is not part of the block. If the text ended first there is no such brace,
    // and everything up to the end is returned.
    size_t end = depth == 0 ? pos - 1 : pos;
    return text.substr(start, end - start);
}

} // namespace

// Changes only A to Z, whatever the locale is. The bytes of multi-byte UTF-8 characters lie
// outside that range and pass through untouched.
std::string toLowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string toUpperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Each capital becomes a dash and its small letter, also at the start, so "MozOpacity" gives
// "-moz-opacity". The float names are handled first because the rule would turn "cssFloat" into
// "css-float".
std::string cssName(const std::string& scriptName)
{
    if (scriptName == "styleFloat" || scriptName == "cssFloat")
        return "float";
    std::string out;
    for (char c : scriptName) {
        if (c >= 'A' && c <= 'Z') {
            out += '-';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

// ---- CSS ----------------------------------------------------------------------------------

void CssDeclarations::parse(const std::string& text)
{
    items.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(pos, end - pos);
        pos = end + 1;
        size_t colon = part.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = toLowerAscii(trimmed(part.substr(0, colon)));
        std::string value = trimmed(part.substr(colon + 1));
        if (!name.empty())
            set(name, value);
    }
}

std::string CssDeclarations::text() const
{
    std::string out;
    for (const auto& [name, value] : items) {
        if (!out.empty())
            out += "; ";
        out += name + ": " + value;
    }
    return out;
}

// Names are compared exactly, so callers pass the lower-case CSS form, such as cssName produces.
// An absent property gives an empty string; set stores no empty values, so the two cases cannot be
// confused.
std::string CssDeclarations::get(const std::string& name) const
{
    for (const auto& item : items)
        if (item.first == name)
            return item.second;
    return "";
}

void CssDeclarations::set(const std::string& name, const std::string& value)
{
    if (value.empty()) {
        remove(name);
        return;
    }
    // A known property is changed in place, which keeps the order in which text writes the block.
    for (auto& item : items) {
        if (item.first == name) {
            item.second = value;
            return;
        }
    }
    items.emplace_back(name, value);
}

bool CssDeclarations::remove(const std::string& name)
{
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.first == name; });
    if (it == items.end())
        return false;
    items.erase(it);
    return true;
}

void CssSheet::parse(const std::string& source)
{
    rules.clear();
    std::string text;
    // Comments out.
    for (size_t pos = 0; pos < source.size();) {
        size_t at = source.find("/*", pos);
        if (at == std::string::npos) {
            text.append(source, pos, std::string::npos);
            break;
        }
        text.append(source, pos, at - pos);
        size_t end = source.find("*/", at + 2);
        // A comment that is never closed swallows the rest of the source.
        pos = end == std::string::npos ? source.size() : end + 2;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('{', pos);
        if (open == std::string::npos)
            break;
        std::string selector = trimmed(text.substr(pos, open - pos));
        pos = open + 1;
        // Read before the selector is judged, so that pos moves past the block in either case. An
        // at-rule with nested rules, such as @media, is thereby skipped as a whole.
        std::string block = readBlock(text, pos);
        if (selector.empty() || selector[0] == '@')
            continue;
        auto rule = std::make_shared<CssRule>();
        rule->selector = collapsed(selector);
        rule->style.parse(block);
        rules.push_back(rule);
    }
}

// The declaration text has no semicolon at its end, so one is added unless the block is empty: "p
// { color: red; }" against "p { }".
std::string CssSheet::cssText() const
{
    std::string out;
    for (const auto& rule : rules)
        out += rule->selector + " { " + rule->style.text() + (rule->style.empty() ? "}\n" : "; }\n");
    return out;
}

int CssSheet::addRule(const std::string& selector, const std::string& declarations, int index)
{
    auto rule = std::make_shared<CssRule>();
    rule->selector = collapsed(selector);
    rule->style.parse(declarations);
    // An index equal to the number of rules also appends. With three rules, index 1 inserts and
    // returns 1, while -1 or 3 appends and returns 3.
    if (index < 0 || index >= static_cast<int>(rules.size())) {
        rules.push_back(rule);
        return static_cast<int>(rules.size()) - 1;
    }
    rules.insert(rules.begin() + index, rule);
    return index;
}

// ---- nodes --------------------------------------------------------------------------------

const std::string* Node::attribute(const std::string& name) const
{
    for (const auto& attr : attributes)
        if (equalsIgnoreCase(attr.first, name))
            return &attr.second;
    return nullptr;
}

std::string Node::attributeOr(const std::string& name, const std::string& fallback) const
{
    const std::string* found = attribute(name);
    return found ? *found : fallback;
}

namespace {

// One counter for all trees of the process. Relaxed order is enough for comparing numbers, but it
// does not make tree changes visible to other threads.
std::atomic<uint64_t> namedVersion{0};

bool namesElement(const std::string& attribute)
{
    return equalsIgnoreCase(attribute, "id") || equalsIgnoreCase(attribute, "name");
}

// True when node or an element below it has an id or a name.
bool holdsNamed(const Node& node)
{
    if (node.isElement())
        for (const auto& attr : node.attributes)
            if (attr.first == "id" || attr.first == "name")
                return true;
    for (const NodePtr& child : node.children)
        if (holdsNamed(*child))
            return true;
    return false;
}

} // namespace

uint64_t namedElementsVersion()
{
    return namedVersion.load(std::memory_order_relaxed);
}

void Node::setAttribute(const std::string& name, const std::string& value)
{
    // Counted even if the value stays the same or the node stands outside a tree. A needless step
    // only costs a rebuilt index, while a missed one would leave it wrong.
    if (namesElement(name))
        namedVersion.fetch_add(1, std::memory_order_relaxed);
    for (auto& attr : attributes) {
        if (equalsIgnoreCase(attr.first, name)) {
            attr.second = value;
            return;
        }
    }
    attributes.emplace_back(toLowerAscii(name), value);
}

bool Node::removeAttribute(const std::string& name)
{
    auto it = std::find_if(attributes.begin(), attributes.end(),
                           [&](const auto& attr) { return equalsIgnoreCase(attr.first, name); });
    if (it == attributes.end())
        return false;
    // Done only after the attribute was found, so removing an absent id leaves the version alone.
    if (namesElement(name))
        namedVersion.fetch_add(1, std::memory_order_relaxed);
    attributes.erase(it);
    return true;
}

// Searches the parent's children by address, so the cost grows with the number of siblings, and
// the sibling functions and self share it. The result is -1 for a node without a parent.
int Node::indexInParent() const
{
    if (!parent)
        return -1;
    for (size_t i = 0; i < parent->children.size(); i++)
        if (parent->children[i].get() == this)
            return static_cast<int>(i);
    return -1;
}

Node* Node::nextSibling() const
{
    int i = indexInParent();
    if (i < 0 || i + 1 >= static_cast<int>(parent->children.size()))
        return nullptr;
    return parent->children[i + 1].get();
}

Node* Node::previousSibling() const
{
    // Covers both the first child, at 0, and a node without a parent, at -1, so parent is not read
    // when it is null.
    int i = indexInParent();
    if (i <= 0)
        return nullptr;
    return parent->children[i - 1].get();
}

NodePtr Node::self() const
{
    int i = indexInParent();
    return i < 0 ? nullptr : parent->children[i];
}

NodePtr makeElement(const std::string& tag)
{
    auto node = std::make_shared<Node>(Node::ELEMENT);
    node->tag = toLowerAscii(tag);
    return node;
}

NodePtr makeText(const std::string& text)
{
    auto node = std::make_shared<Node>(Node::TEXT);
    node->text = text;
    return node;
}

NodePtr parseDocument(const std::string& html)
{
    auto document = std::make_shared<Node>(Node::DOCUMENT);
    loadDocument(*document, html);
    return document;
}

// The DOCUMENT node itself stays, so pointers to it survive a reload. Old children leave through
// removeChild, which clears their parent link and counts their names. Even text that yields
// nothing ends as html with an empty head and body: root is null, the wrapper is made, and both
// parts are added below.
void loadDocument(Node& document, const std::string& html)
{
    while (!document.children.empty())
        removeChild(document, document.children.back().get());
    NodePtr root = parseHtml(html);
    if (!root || root->tag != "html") {
        NodePtr wrapper = makeElement("html");
        if (root)
            appendChild(*wrapper, root);
        root = wrapper;
    }
    // Every document has a head and a body, as a browser makes them.
    if (!findElement(*root, "head"))
        insertBefore(*root, makeElement("head"), root->children.empty() ? nullptr : root->children.front().get());
    if (!findElement(*root, "body"))
        appendChild(*root, makeElement("body"));
    appendChild(document, root);
}

NodeList parseFragment(const std::string& html)
{
    NodeList nodes;
    if (html.empty())
        return nodes;
    NodePtr root = parseHtml("<html><body>" + html + "</body></html>");
    if (!root)
        return nodes;
    // Anything the parser put into the head (it does so with some tags) comes first.
    for (const char* part : {"head", "body"}) {
        Node* container = findElement(*root, part);
        if (!container)
            continue;
        // A copy of the list is walked because removeChild shortens the original. Taking each node
        // out also clears its parent link, which would otherwise point into the temporary tree
        // that is freed on return.
        NodeList children = container->children;
        for (const NodePtr& child : children) {
            removeChild(*container, child.get());
            nodes.push_back(child);
        }
    }
    return nodes;
}

void appendChild(Node& parent, const NodePtr& child)
{
    insertBefore(parent, child, nullptr);
}

void insertBefore(Node& parent, const NodePtr& child, const Node* before)
{
    // A node cannot go into itself or below one of its own descendants, as that would make a ring
    // of owners. Such calls, and a null child, leave the tree unchanged.
    if (!child || child.get() == &parent || contains(*child, &parent))
        return;
    // The caller's reference may be the very entry in the old parent's list that removeChild
    // erases. This copy keeps the node alive through the move.
    NodePtr keep = child;
    if (keep->parent)
        removeChild(*keep->parent, keep.get());
    // Looked up only after the removal: when the node moves within the same parent, erasing it
    // shifts the entries and would invalidate an iterator found earlier.
    auto it = std::find_if(parent.children.begin(), parent.children.end(),
                           [&](const NodePtr& c) { return c.get() == before; });
    parent.children.insert(before ? it : parent.children.end(), keep);
    keep->parent = &parent;
    if (holdsNamed(*keep))
        namedVersion.fetch_add(1, std::memory_order_relaxed);
}

NodePtr removeChild(Node& parent, const Node* child)
{
    auto it = std::find_if(parent.children.begin(), parent.children.end(),
                           [&](const NodePtr& c) { return c.get() == child; });
    if (it == parent.children.end())
        return nullptr;
    // Takes a share of the ownership before the entry is erased, so the node survives and can be
    // handed back. A caller that ignores the result lets it go, unless someone else holds it.
    NodePtr removed = *it;
    parent.children.erase(it);
    removed->parent = nullptr;
    if (holdsNamed(*removed))
        namedVersion.fetch_add(1, std::memory_order_relaxed);
    return removed;
}

// The copy has no parent and takes over the form state, so a ticked box stays ticked. The sheet is
// not carried over; sheetOf makes a new one from the copied text. Without deep, the children are
// left out.
NodePtr cloneNode(const Node& node, bool deep)
{
    auto copy = std::make_shared<Node>(node.type);
    copy->tag = node.tag;
    copy->text = node.text;
    copy->attributes = node.attributes;
    copy->valueSet = node.valueSet;
    copy->value = node.value;
    copy->checkedSet = node.checkedSet;
    copy->checked = node.checked;
    copy->selectedSet = node.selectedSet;
    copy->selected = node.selected;
    if (deep)
        for (const NodePtr& child : node.children)
            appendChild(*copy, cloneNode(*child, true));
    return copy;
}

// A node counts as containing itself, and a null node gives false. The walk goes upward through
// the parents, so its cost depends on the depth and not on the size of the tree.
bool contains(const Node& ancestor, const Node* node)
{
    for (; node; node = node->parent)
        if (node == &ancestor)
            return true;
    return false;
}

std::string outerHtml(const Node& node)
{
    std::string out;
    serialize(node, out);
    return out;
}

std::string innerHtml(const Node& node)
{
    std::string out;
    serializeChildren(node, out);
    return out;
}

std::string innerText(const Node& node)
{
    std::string out;
    collectText(node, out, true);
    return out;
}

// A comment asked directly gives its own text, but comments below an element are not counted.
// Unlike innerText, scripts and styles are included and br adds nothing, which is what sheetOf
// relies on to read a style element.
std::string textContent(const Node& node)
{
    if (node.type == Node::TEXT || node.type == Node::COMMENT)
        return node.text;
    std::string out;
    collectText(node, out, false);
    return out;
}

void setInnerHtml(Node& node, const std::string& html)
{
    while (!node.children.empty())
        removeChild(node, node.children.back().get());
    if (isRawText(node.tag)) {
        if (!html.empty())
            appendChild(node, makeText(html));
        // The sheet was made from the old text. Dropping it makes the next sheetOf call parse the
        // new one; holders of the old pointer keep the old sheet.
        node.sheet.reset();
        return;
    }
    for (const NodePtr& child : parseFragment(html))
        appendChild(node, child);
}

void setInnerText(Node& node, const std::string& text)
{
    while (!node.children.empty())
        removeChild(node, node.children.back().get());
    if (!text.empty())
        appendChild(node, makeText(text));
    node.sheet.reset();
}

// Parents are visited before their children. The lists are walked in place, so the visitor must
// not add or remove children of the nodes being walked; collect first, as elementsByTag does, and
// change afterwards.
void forEachElement(const Node& node, const std::function<void(const NodePtr&)>& visit)
{
    for (const NodePtr& child : node.children) {
        if (child->type != Node::ELEMENT)
            continue;
        visit(child);
        forEachElement(*child, visit);
    }
}

NodeList elementsByTag(const Node& node, const std::string& tag)
{
    std::string wanted = toLowerAscii(tag);
    NodeList found;
    forEachElement(node, [&](const NodePtr& element) {
        if (wanted == "*" || element->tag == wanted)
            found.push_back(element);
    });
    return found;
}

// Returns the node itself if it is a document, and null for a detached subtree, where the walk
// runs out of parents.
Node* documentOf(Node* node)
{
    while (node && node->type != Node::DOCUMENT)
        node = node->parent;
    return node;
}

// The walk has no early exit, so the test on found is what keeps the first match from being
// overwritten. The tag is compared as given and must be in lower case.
Node* findElement(Node& document, const char* tag)
{
    Node* found = nullptr;
    forEachElement(document, [&](const NodePtr& element) {
        if (!found && element->tag == tag)
            found = element.get();
    });
    return found;
}

// ---- form elements ----------------------------------------------------------------------------

std::string inputType(const Node& input)
{
    std::string type = toLowerAscii(input.attributeOr("type"));
    return type.empty() ? "text" : type;
}

// The value set by the program comes first, even when it is empty, then the attribute. Without
// either, check boxes and radio buttons give "on", as browsers submit them.
std::string inputValue(const Node& input)
{
    if (input.valueSet)
        return input.value;
    const std::string* value = input.attribute("value");
    if (value)
        return *value;
    std::string type = inputType(input);
    return type == "checkbox" || type == "radio" ? "on" : "";
}

bool inputChecked(const Node& input)
{
    return input.checkedSet ? input.checked : input.hasAttribute("checked");
}

void setInputChecked(Node& input, bool checked)
{
    // From here on the checked attribute no longer counts, also after unchecking.
    input.checkedSet = true;
    input.checked = checked;
    if (!checked || inputType(input) != "radio")
        return;
    // One radio button of a group is checked: the group is the form, else the document.
    std::string name = input.attributeOr("name");
    // Radio buttons without a name form no group, so the others keep their state.
    if (name.empty())
        return;
    Node* scope = input.parent;
    // Climbs to the nearest form, or else to the topmost ancestor, which for a detached subtree is
    // its root rather than a document.
    while (scope && !scope->is("form") && scope->parent)
        scope = scope->parent;
    if (!scope)
        return;
    forEachElement(*scope, [&](const NodePtr& other) {
        if (other.get() != &input && other->tag == "input" && inputType(*other) == "radio" &&
            other->attributeOr("name") == name) {
            other->checkedSet = true;
            other->checked = false;
        }
    });
}

// Finds options at any depth, so those inside an optgroup count too. The indexes used by the
// functions below refer to this order.
NodeList selectOptions(const Node& select)
{
    return elementsByTag(select, "option");
}

Node* selectOf(const Node& option)
{
    for (Node* p = option.parent; p; p = p->parent)
        if (p->is("select"))
            return p;
    return nullptr;
}

std::string optionValue(const Node& option)
{
    const std::string* value = option.attribute("value");
    return value ? *value : optionText(option);
}

std::string optionText(const Node& option)
{
    return collapsed(textContent(option));
}

namespace {

bool optionSelectedness(const Node& option)
{
    return option.selectedSet ? option.selected : option.hasAttribute("selected");
}

bool isMultiple(const Node& select)
{
    return select.hasAttribute("multiple");
}

} // namespace

// The first option marked as selected wins, whether by the program or by its attribute. With no
// mark, a drop-down list gives 0, while an empty, multiple or cleared one gives -1.
int selectedIndex(const Node& select)
{
    NodeList options = selectOptions(select);
    for (size_t i = 0; i < options.size(); i++)
        if (optionSelectedness(*options[i]))
            return static_cast<int>(i);
    // A drop-down list shows its first entry until something else was chosen; a list
    // whose choice was cleared by the program shows none.
    if (options.empty() || isMultiple(select) || select.valueSet)
        return -1;
    return 0;
}

void setSelectedIndex(Node& select, int index)
{
    NodeList options = selectOptions(select);
    for (size_t i = 0; i < options.size(); i++) {
        // Every option gets an explicit state, so a selected attribute in the markup cannot bring
        // back an old choice.
        options[i]->selectedSet = true;
        options[i]->selected = static_cast<int>(i) == index;
    }
    // On a select element this flag records that the choice was cleared. With three options, index
    // 1 leaves it false, while -1 or 3 deselects all and sets it, so that selectedIndex returns -1
    // and not 0.
    select.valueSet = index < 0 || index >= static_cast<int>(options.size());
}

bool optionSelected(const Node& option)
{
    Node* select = selectOf(option);
    if (!select || isMultiple(*select))
        return optionSelectedness(option);
    // In a single-choice list the answer comes from selectedIndex, not from the option's own
    // state. So the first entry of an untouched list counts as selected without a mark, and at
    // most one option does.
    NodeList options = selectOptions(*select);
    int index = selectedIndex(*select);
    return index >= 0 && options[index].get() == &option;
}

void setOptionSelected(Node& option, bool selected)
{
    Node* select = selectOf(option);
    // Choosing an option in a single-choice list first clears all of them, this one included; its
    // own state is set afterwards, so the order matters.
    if (select && !isMultiple(*select) && selected) {
        NodeList options = selectOptions(*select);
        for (const NodePtr& other : options) {
            other->selectedSet = true;
            other->selected = false;
        }
    }
    option.selectedSet = true;
    option.selected = selected;
    // A new choice ends the cleared state. Deselecting leaves the flag as it is.
    if (select && selected)
        select->valueSet = false;
}

// Later calls return the same object, so rules added by a script persist. The media attribute is
// read only when the sheet is made; changing it later does not reach an existing sheet.
std::shared_ptr<CssSheet> sheetOf(Node& style)
{
    if (!style.sheet) {
        style.sheet = std::make_shared<CssSheet>();
        style.sheet->parse(textContent(style));
        style.sheet->media = style.attributeOr("media");
    }
    return style.sheet;
}

} // namespace htmlpage
