/*
 * Keeps an XML document as a declaration string and a tree under root, and loads it from files or
 * memory. Loading runs from load or loadText, through loadBytes where data must be unpacked, to
 * parseRead, which clears the old tree and parses the new text. Parsing fills a document that has
 * no root yet, so clear must come before a second parse. Load failures leave a message in
 * errorText, print it to SDebug and return 0.
 */
#include "SXmlData.h"

#include "SDebug.h"
#include "SFile.h"
#include "SFileFind.h"
#include "SKompress.h"
#include "SMem.h"

SXmlData::SXmlData() = default;

// Copies by writing the other document out and parsing that text; the options come first because
// parsing hands them to the new root.
SXmlData::SXmlData(const SXmlData& other) : options(other.options)
{
    parse(other.toString(true));
}

SXmlData::~SXmlData()
{
    delete root;
}

SXmlData& SXmlData::operator=(const SXmlData& other)
{
    if (this != &other)
        parse(other.toString(true));
    return *this;
}

int SXmlData::parse(const SString& text)
{
    return parseFrom(text, nullptr);
}

int SXmlData::parse(const std::shared_ptr<const SString>& text)
{
    return text ? parseFrom(*text, &text) : parse(SString());
}

int SXmlData::parseFrom(const SString& text, const std::shared_ptr<const SString>* shared)
{
    if (root)
        return 0;
    int start = 0;
    // The leading declaration: only when "<?" opens the first element of the text.
    int open = text.find("<?");
    // "<?xml version="1.0"?><a/>": open is 0 and close 19, so the declaration takes 21 characters
    // and the search for the root starts at 21. Without "?>" start stays 0.
    if (open >= 0 && open == text.findChar('<')) {
        int close = text.find("?>", open + 2);
        if (close >= 0) {
            declaration = text.mid(open, close + 2 - open);
            start = close + 2;
        }
    }
    // Comments and <!DOCTYPE ...> heads in front of the root belong to no element.
    for (;;) {
        // "<!-- x --><a/>": lt 0 and gt 9 move start to 10, where '<' is followed by 'a' and the
        // loop ends.
        int lt = text.findChar('<', start);
        if (lt < 0 || text.getAt(lt + 1) != '!')
            break;
        int gt = text.findChar('>', lt);
        if (gt < 0)
            break;
        start = gt + 1;
    }
    root = new SXmlTag(nullptr, nullptr, options);
    return shared ? root->parseShared(*shared, start) : root->parse(text, start);
}

SXmlTag* SXmlData::getRoot()
{
    // A document without a root gets one on first use, so callers need no null check; parse then
    // refuses to fill it until clear.
    if (!root)
        root = new SXmlTag(nullptr, nullptr, options);
    return root;
}

SXmlTag* SXmlData::getTag(const SString& name, int n)
{
    SXmlTag* r = getRoot();
    if (r->getName() == name)
        return r;
    return r->getChild(name, n);
}

void SXmlData::clear()
{
    delete root;
    // Null lets parse fill the document again and keeps the destructor from deleting the tree
    // twice.
    root = nullptr;
    declaration.clear();
}

SString SXmlData::toString(bool encode) const
{
    SString out;
    if (!declaration.isEmpty()) {
        out.append(declaration);
        out += "\r\n";
    }
    if (root)
        out.append(root->toString("", encode));
    return out;
}

int SXmlFile::load(const SString& path)
{
    SMem data(0u);
    if (!SFileFind::exists(path)) {
        errorText = "Fehler: Datei nicht gefunden: ";
        errorText.append(path);
    } else if (!SFile::readAllBytes(path, data, nullptr)) {
        errorText = "Fehler: beim Einlesen der Datei ";
        errorText.append(path);
    } else {
        return loadBytes(data.getBuffer(), data.getSize(), path);
    }
    SString line = "SXmlFile::load(..) ";
    line.append(errorText);
    SDebug::instance().print(line);
    return 0;
}

int SXmlFile::loadText(SString&& bytes, const SString& path)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.getBuffer());
    // The length test comes first so that a short text is not read past its end; packed data goes
    // to loadBytes to be expanded.
    if (bytes.getLength() >= 3 && data[0] == SKompress::ID0 && data[1] == SKompress::ID1 && data[2] == SKompress::ID2)
        return loadBytes(data, bytes.getLength(), path);
    // The document keeps the text: elements read on use take their content from it.
    return parseRead(std::make_shared<const SString>(std::move(bytes)), true, path);
}

int SXmlFile::loadBytes(const uint8_t* bytes, int length, const SString& path)
{
    SString text;
    bool read = false;
    if (length >= 3 && bytes[0] == SKompress::ID0 && bytes[1] == SKompress::ID1 && bytes[2] == SKompress::ID2) {
        SKompress kompress;
        SMem& expanded = kompress.expand(bytes, uint32_t(length));
        // Nothing expanded counts as failure: read stays false and parseRead reports the message
        // without touching the old tree.
        if (expanded.getSize() > 0) {
            text.append(reinterpret_cast<const char*>(expanded.getBuffer()), expanded.getSize());
            read = true;
        } else {
            errorText = "Fehler: beim Dekomprimieren der Datei ";
            errorText.append(path);
        }
    } else {
        if (length > 0)
            text.append(reinterpret_cast<const char*>(bytes), length);
        read = true;
    }
    return parseRead(std::make_shared<const SString>(std::move(text)), read, path);
}

int SXmlFile::parseRead(const std::shared_ptr<const SString>& text, bool read, const SString& path)
{
    int result = 0;
    if (read) {
        // A second load replaces the tree of the first one.
        clear();
        result = parse(text);
        // root is set here, since parse creates it after clear. The first matching check picks the
        // message; the tree read so far stays in place although 0 is returned.
        if (root->getName().isEmpty()) {
            errorText = "Fehler: kein XML-Element in der Datei ";
            errorText.append(path);
            result = 0;
        } else if (root->isTooDeep()) {
            errorText.format("Fehler: XML-Elemente tiefer als %d Ebenen verschachtelt in der Datei ",
                             SXmlTag::MAX_DEPTH);
            errorText.append(path);
            result = 0;
        } else if (result < 0) {
            errorText = "Fehler: fehlendes Ende-Tag des Elements <";
            errorText.append(root->getName());
            errorText += "> in der Datei ";
            errorText.append(path);
            result = 0;
        }
    }
    if (result == 0) {
        SString line = "SXmlFile::load(..) ";
        line.append(errorText);
        SDebug::instance().print(line);
    }
    return result;
}
