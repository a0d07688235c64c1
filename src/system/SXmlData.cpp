#include "SXmlData.h"

#include "SDebug.h"
#include "SFile.h"
#include "SFileFind.h"
#include "SKompress.h"
#include "SMem.h"

SXmlData::SXmlData() = default;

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
    if (root)
        return 0;
    int start = 0;
    // The leading declaration: only when "<?" opens the first element of the text.
    int open = text.find("<?");
    if (open >= 0 && open == text.findChar('<')) {
        int close = text.find("?>", open + 2);
        if (close >= 0) {
            declaration = text.mid(open, close + 2 - open);
            start = close + 2;
        }
    }
    // Comments and <!DOCTYPE ...> heads in front of the root belong to no element.
    for (;;) {
        int lt = text.findChar('<', start);
        if (lt < 0 || text.getAt(lt + 1) != '!')
            break;
        int gt = text.findChar('>', lt);
        if (gt < 0)
            break;
        start = gt + 1;
    }
    root = new SXmlTag(nullptr, nullptr, options);
    return root->parse(text, start);
}

SXmlTag* SXmlData::getRoot()
{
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
    SString text;
    bool read = false;
    if (!SFileFind::exists(path)) {
        errorText = "Fehler: Datei nicht gefunden: ";
        errorText.append(path);
    } else {
        SFile file;
        uint8_t head[20] = {};
        int got = 0;
        if (file.open(path, "r", true)) {
            got = file.read(head, sizeof(head));
            file.close();
            if (got >= 3 && head[0] == SKompress::ID0 && head[1] == SKompress::ID1 && head[2] == SKompress::ID2) {
                SMem data;
                SString error;
                SKompress kompress;
                if (SFile::readAllBytes(path, data, &error)) {
                    SMem& expanded = kompress.expand(data);
                    if (expanded.getSize() > 0) {
                        text.append(reinterpret_cast<const char*>(expanded.getBuffer()), expanded.getSize());
                        read = true;
                    }
                }
                if (!read) {
                    errorText = "Fehler: beim Dekomprimieren der Datei ";
                    errorText.append(path);
                }
            } else {
                text = SFile::readAllText(path, nullptr);
                read = true;
            }
        } else {
            errorText = "Fehler: beim Einlesen der Datei ";
            errorText.append(path);
        }
    }

    int result = 0;
    if (read) {
        // A second load replaces the tree of the first one.
        clear();
        result = parse(text);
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
