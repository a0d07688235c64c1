// The element model of the headless page host: a small HTML tree (elements, texts,
// comments) in UTF-8, parsed with libxml2's HTML parser and written back as HTML, with
// the form state of inputs and options, inline style declarations and style sheets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace htmlpage {

std::string toLowerAscii(std::string text);
std::string toUpperAscii(std::string text);
// "backgroundColor" -> "background-color"; "styleFloat" and "cssFloat" -> "float".
std::string cssName(const std::string& scriptName);

// A declaration block: ordered property/value pairs, names in CSS form ("background-color").
class CssDeclarations {
public:
    void parse(const std::string& text);
    std::string text() const;   // "display: none; width: 10px"
    std::string get(const std::string& name) const;
    // An empty value removes the property.
    void set(const std::string& name, const std::string& value);
    bool remove(const std::string& name);
    bool empty() const { return items.empty(); }

    std::vector<std::pair<std::string, std::string>> items;
};

struct CssRule {
    std::string selector;
    CssDeclarations style;
};

struct CssSheet {
    std::vector<std::shared_ptr<CssRule>> rules;
    std::string media;
    bool disabled = false;

    // Rules of a style text; comments and at-rules are skipped.
    void parse(const std::string& text);
    std::string cssText() const;
    // Appends (index < 0 or past the end) or inserts; returns the rule's index.
    int addRule(const std::string& selector, const std::string& declarations, int index);
};

struct Node {
    enum Type { ELEMENT = 1, TEXT = 3, COMMENT = 8, DOCUMENT = 9 };

    explicit Node(Type type) : type(type) {}

    Type type;
    std::string tag;    // lower-case element name
    std::string text;   // content of a text or comment node
    std::vector<std::pair<std::string, std::string>> attributes;   // lower-case names
    Node* parent = nullptr;
    std::vector<std::shared_ptr<Node>> children;

    // Form state changed by the program (before that, the attributes count).
    bool valueSet = false;
    std::string value;
    bool checkedSet = false;
    bool checked = false;
    bool selectedSet = false;
    bool selected = false;
    // Style sheet of a STYLE element, made from its text on first use.
    std::shared_ptr<CssSheet> sheet;

    bool isElement() const { return type == ELEMENT; }
    bool is(const char* name) const { return type == ELEMENT && tag == name; }
    // Attribute by name (ignoring case); null when absent.
    const std::string* attribute(const std::string& name) const;
    std::string attributeOr(const std::string& name, const std::string& fallback = "") const;
    bool hasAttribute(const std::string& name) const { return attribute(name) != nullptr; }
    void setAttribute(const std::string& name, const std::string& value);
    bool removeAttribute(const std::string& name);

    int indexInParent() const;
    Node* nextSibling() const;
    Node* previousSibling() const;
    std::shared_ptr<Node> self() const;   // the parent's owning pointer; null at the root
};

using NodePtr = std::shared_ptr<Node>;
using NodeList = std::vector<NodePtr>;

NodePtr makeElement(const std::string& tag);
NodePtr makeText(const std::string& text);

// A whole document (a DOCUMENT node holding html, head and body).
NodePtr parseDocument(const std::string& html);
// Replaces the children of an existing DOCUMENT node by those of the parsed text.
void loadDocument(Node& document, const std::string& html);
// The nodes of an HTML fragment as it would stand inside a body.
NodeList parseFragment(const std::string& html);

// Tree changes; a node that has a parent is taken out of it first.
void appendChild(Node& parent, const NodePtr& child);
// before null or not a child: append.
void insertBefore(Node& parent, const NodePtr& child, const Node* before);
NodePtr removeChild(Node& parent, const Node* child);
NodePtr cloneNode(const Node& node, bool deep);
bool contains(const Node& ancestor, const Node* node);

std::string outerHtml(const Node& node);
std::string innerHtml(const Node& node);
// The text of every text node below, without scripts and styles; BR as a line break.
std::string innerText(const Node& node);
std::string textContent(const Node& node);
void setInnerHtml(Node& node, const std::string& html);
void setInnerText(Node& node, const std::string& text);

// Changes whenever an element with an id or a name attribute is put into or taken out of a
// tree, or such an attribute is set or removed: an index of elements by id or name stays
// right as long as this number does.
uint64_t namedElementsVersion();

// Every element below node in document order (node itself not included).
void forEachElement(const Node& node, const std::function<void(const NodePtr&)>& visit);
NodeList elementsByTag(const Node& node, const std::string& tag);   // "*": all
Node* documentOf(Node* node);
Node* findElement(Node& document, const char* tag);   // first element of that tag

// Form elements.
std::string inputType(const Node& input);   // lower-case, "text" when unset
std::string inputValue(const Node& input);
bool inputChecked(const Node& input);
void setInputChecked(Node& input, bool checked);
NodeList selectOptions(const Node& select);
Node* selectOf(const Node& option);
std::string optionValue(const Node& option);
std::string optionText(const Node& option);
int selectedIndex(const Node& select);
void setSelectedIndex(Node& select, int index);
bool optionSelected(const Node& option);
void setOptionSelected(Node& option, bool selected);

// The sheet of a STYLE element (made on first use from its text).
std::shared_ptr<CssSheet> sheetOf(Node& style);

} // namespace htmlpage
