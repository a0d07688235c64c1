#pragma once
// SXmlTag: one element of an XML tree, with the forgiving scanner that reads the class
// library's XML data files. Elements are found by searching "<", ">" and the matching end
// tag (without regard to case), attributes by a regular expression. An element with the
// attribute parseOnlyWhenUse="1" keeps its content as raw text until a lookup needs it.
//
// Every lookup that finds nothing returns the tree's null tag instead of a null pointer,
// so lookups can be chained and tested once with isValid(). The null tag cannot be
// changed: setting its text or attributes, or adding children to it, does nothing.
//
// With option bit 0 (HONOUR_REPLACES) a child named "replaces" holds lines key=text;
// its parent's later attribute values get every key replaced by its text.

#include "SMapStringToString.h"
#include "SString.h"

#include <memory>

// Where the content of an element read on use lies until it is used (a range of a file
// that is read then).
class SXmlSource {
public:
    virtual ~SXmlSource() = default;
    // The bytes from start to end ("" when they cannot be read).
    virtual SString read(int start, int end) const = 0;
};

class SXmlTag {
public:
    static constexpr int HONOUR_REPLACES = 1;
    // Deeper elements are not read (a hostile file must not exhaust the stack).
    static constexpr int MAX_DEPTH = 256;

    // Links the new tag into parent's children after previous (first child when previous
    // is null). Takes the parent's null tag, else the previous sibling's, else makes its own.
    explicit SXmlTag(SXmlTag* parent = nullptr, SXmlTag* previous = nullptr, int options = 0);
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SXmlTag"; }
    // Deletes the children, unlinks the tag from parent and siblings.
    virtual ~SXmlTag();

    SXmlTag(const SXmlTag&) = delete;
    SXmlTag& operator=(const SXmlTag&) = delete;

    // ---- lookups (the ones that read children or text parse a lazy tag first) ----------------
    bool isValid() const { return this != nullTag; }
    SString getName() const { return name; }
    SString getText();
    SXmlTag* getFirstChild();
    SXmlTag* getNext() const { return next ? next : nullTag; }
    SXmlTag* getPrevious() const { return previous ? previous : nullTag; }
    bool isFirst() const { return previous == nullptr; }
    bool isLast() const { return next == nullptr; }
    bool hasChildren();
    // The n-th child (from 1) whose name equals name exactly.
    SXmlTag* getChild(const SString& name, int n = 1);
    // Children named name (all when name is empty); skipComments leaves out "!--" children.
    int getChildCount(const SString& name = "", bool skipComments = false);
    SXmlTag* findChildByAttribute(const SString& attributeName, const SString& value);
    // Nearest ancestor named name; the parent when name is empty.
    SXmlTag* findParent(const SString& name = "");
    SString getAttribute(const SString& name, const SString& defaultValue = "") const;
    int getAttributes(SMapStringToString& out) const;
    // "//root:id/child/..." : each name followed by ":" and its "name" or "id" attribute.
    SString getPath() const;
    SString toString(const SString& indent = "", bool encode = false) const;

    // ---- changes ---------------------------------------------------------------------------------
    SXmlTag* appendChild(SXmlTag* after = nullptr);
    SXmlTag* insertAfter();
    SXmlTag* insertBefore();
    void setText(const SString& value);
    void setAttribute(const SString& attributeName, const SString& value);
    bool removeChild(SXmlTag* child);
    bool removeChildByName(const SString& childName, int n = 1);
    void swapChildren(SXmlTag* a, SXmlTag* b);

    // ---- scanner ---------------------------------------------------------------------------------
    // Reads one element at or after position; the position after it, or -1.
    int parse(const SString& source, int position = 0);
    // The same for a source the tree may keep: an element read on use refers to its content
    // in it instead of copying it now.
    int parseShared(const std::shared_ptr<const SString>& source, int position = 0);
    // Position of the end tag of name ("" = this tag's name) from position, skipping nested
    // elements of that name; -1 when there is none.
    int findEndTag(const SString& source, const SString& tagName, int position) const;
    // Splits source[start, end) into children and text (end -1: to the end of source).
    void parseContent(const SString& source, int start, int end = -1);

    // Reads the name="value" (or name='value') pairs of an element's head text into the
    // attributes, as parse reads a head.
    void readAttributes(const SString& rest);

    bool isParsed() const { return parsed != 0; }
    // Makes this element one read on use, its content the range of source: read when a
    // lookup needs it. Children it had go.
    void setLazyContent(const std::shared_ptr<const SXmlSource>& source, int start, int end);
    int getOptions() const { return options; }
    // True when an element of this tree lay deeper than MAX_DEPTH and was not read.
    bool isTooDeep() const;

private:
    struct NullTagMark {};
    explicit SXmlTag(NullTagMark);

    void ensureParsed();
    void unlink();
    int depth() const;
    SXmlTag* rootTag();
    void applyReplacements(SString& value) const;
    void readReplacements(const SString& content);

    // The content of an element not yet read: text, or this range of a kept source.
    SString rawContent() const;

    SMapStringToString* replacements = nullptr;
    SString name;
    SString text;
    std::shared_ptr<const SString> lazySource;
    std::shared_ptr<const SXmlSource> lazyReader;
    int lazyStart = 0;
    int lazyEnd = 0;
    std::shared_ptr<const SString> sharedSource;   // the root's, while parseShared runs
    // The root's, while an element read late reads its content: its children keep theirs
    // unread in the shared source until they are asked for it.
    bool deferChildren = false;
    SXmlTag* parent = nullptr;
    SXmlTag* firstChild = nullptr;
    SXmlTag* next = nullptr;
    SXmlTag* previous = nullptr;
    SXmlTag* nullTag = nullptr;
    SMapStringToString* attributes = nullptr;
    int parsed = 0;
    int options = 0;
    bool ownsNullTag = false;
    bool tooDeep = false;   // kept by the root for the whole tree
};
