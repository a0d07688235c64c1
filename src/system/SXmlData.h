#pragma once
// SXmlData: one XML document, i.e. its leading declaration ("<?...?>"), its root element
// (an SXmlTag tree) and the text of the last failed load.
// SXmlFile: a document read from a file stored plain or LZSS-compressed (SKompress).

#include "SString.h"
#include "SXmlTag.h"

#include <memory>

class SXmlData {
public:
    SXmlData();
    // A copy holds its own tree, read from the other's text.
    SXmlData(const SXmlData& other);
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SXmlData"; }
    virtual ~SXmlData();

    // This document parses the other's toString(true); a document that already has a
    // root is left unchanged.
    SXmlData& operator=(const SXmlData& other);
    // Documents are equal only to themselves.
    bool operator==(const SXmlData& other) const { return this == &other; }
    bool operator!=(const SXmlData& other) const { return this != &other; }

    // Builds the tree when there is no root yet: the position after the root element,
    // -1 when it has no end tag (or there is no element), 0 when a root already exists.
    int parse(const SString& text);
    // The same for a text the tree may keep: elements read on use (parseOnlyWhenUse) take
    // their content from it when they are used instead of a copy made now.
    int parse(const std::shared_ptr<const SString>& text);
    // The root; an empty one is created on first use.
    SXmlTag* getRoot();
    // The root when its name is name, else the root's n-th child of that name, or the
    // null tag.
    SXmlTag* getTag(const SString& name, int n = 1);
    // Deletes the tree and the declaration.
    void clear();
    // The declaration and CR LF (when there is one), then the root element.
    SString toString(bool encode = false) const;

    bool hasRoot() const { return root != nullptr; }
    const SString& getErrorText() const { return errorText; }
    const SString& getDeclaration() const { return declaration; }
    int getOptions() const { return options; }
    // Option bits handed to every tag (SXmlTag::HONOUR_REPLACES); for trees made later.
    void setOptions(int value) { options = value; }

protected:
    int parseFrom(const SString& text, const std::shared_ptr<const SString>* shared);

    SString errorText;
    int options = 0;
    SXmlTag* root = nullptr;
    SString declaration;
};

class SXmlFile : public SXmlData {
public:
    SXmlFile() = default;
    SXmlFile(const SXmlFile& other) = default;
    SXmlFile& operator=(const SXmlFile& other) = default;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SXmlFile"; }
    ~SXmlFile() override = default;

    // Reads and parses the file, replacing what the document held. 0 on failure, with
    // errorText set (missing file, unreadable, not expandable, no element, the root
    // element without end tag, nesting too deep); otherwise the position after the root.
    int load(const SString& path);
    // The same for a file's bytes read elsewhere (a resource from the program's pack); path
    // names it in the error text.
    int loadText(SString&& bytes, const SString& path);

private:
    int loadBytes(const uint8_t* bytes, int length, const SString& path);
    // Parses what was read (read false: the error text says why nothing was) and checks it.
    int parseRead(const std::shared_ptr<const SString>& text, bool read, const SString& path);
};
