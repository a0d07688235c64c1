#include "IntHtmView.h"

#include "SDebug.h"
#include "Cp1252.h"
#include "SFile.h"
#include "SFileFind.h"
#include "SFileIni.h"
#include "SFileSystem.h"
#include "SLanguage.h"
#include "SRegExp.h"
#include "SResources.h"
#include "SStringList.h"
#include "WebBrowserObject.h"

#include <string>
#include <unistd.h>

namespace {

// A tag lies on one line and ends at its first ">": command, argument, optional type.
const char* const kTagPattern = "/<!!qox_([^=]*)=\"([^\"]*)\"\\s*(type=\"([^\"]*)\"){0,1}.*?(>)/";
const int kTagFields = 6;   // whole tag and five groups

// Start of the next "<script" or "<style" at or after pos (any case); -1 when none.
int findRawBlock(const SString& text, int pos, SString& closing)
{
    int script = text.find("<script", pos, true);
    int style = text.find("<style", pos, true);
    if (script < 0 && style < 0)
        return -1;
    if (script >= 0 && (style < 0 || script < style)) {
        closing = "</script";
        return script;
    }
    closing = "</style";
    return style;
}

} // namespace

IntHtmView::IntHtmView() = default;

IntHtmView::~IntHtmView() = default;

// ---- loading -------------------------------------------------------------------------------------

SString IntHtmView::folderUrl(const SString& path)
{
    SString folder = SFileSystem::getDirectory(path);
    folder.replaceChar('\\', '/');
    if (!folder.startsWith("/")) {
        char cwd[4096];
        SString base;
        if (getcwd(cwd, sizeof cwd)) {
            const std::string converted = cp1252::fromOs(cwd);
            base = rawCopy(converted.data(), static_cast<int>(converted.size()));
        }
        folder = folder.isEmpty() ? base : base + "/" + folder;
    }
    std::string url = fileUrl(folder.toOs());
    if (url.back() != '/')
        url += '/';
    return rawCopy(url.data(), static_cast<int>(url.size()));
}

SString IntHtmView::resourcePage(const SString& name)
{
    SResources& resources = SResources::instance();
    return WebBrowserObject::hostLoadsFiles() ? resources.getFile(name) : resources.getPageAddress(name);
}

void IntHtmView::showPage(const SString& path, const SString& list)
{
    if (!SFileFind::exists(path)) {
        messageBox(SString().format("~~pageFileMissing~~Die Datei %1$s existiert nicht.~~The file %1$s does not exist.",
                                    path.c_str()),
                   "Info", MB_ICONINFORMATION);
        return;
    }
    SString text = SFile::readAllText(path);
    SString substitutions = rawCopy(list.c_str(), list.getLength());
    if (!substitutions.isEmpty())
        substitutions += ";";
    substitutions += "respfad=";
    substitutions += folderUrl(path);
    SDebug::instance().print(SString("IntHtmView::showPage(..): rep=") + substitutions);
    preprocessPage(text, substitutions);
}

void IntHtmView::preprocessPage(const SString& text, const SString& list)
{
    if (running) {
        // The browser called back while this control writes a page: that one goes first.
        pendingText = rawCopy(text.c_str(), text.getLength());
        pendingList = rawCopy(list.c_str(), list.getLength());
        return;
    }
    if (text.isEmpty())
        return;
    running = true;
    SString page = rawCopy(text.c_str(), text.getLength());
    SString substitutions = rawCopy(list.c_str(), list.getLength());
    for (;;) {
        processPage(page, substitutions);
        if (pendingText.isEmpty())
            break;
        page = rawCopy(pendingText.c_str(), pendingText.getLength());
        substitutions = rawCopy(pendingList.c_str(), pendingList.getLength());
        pendingText.clear();
        pendingList.clear();
    }
    running = false;
}

void IntHtmView::processPage(const SString& text, const SString& list)
{
    SMapStringToString map;
    map.parse(list, ";", "=");
    SString page = expandTags(text, map);
    onPagePreprocessed(page);
    page = map.substitute(page, "%", "%");
    // Translations first, so that what they bring is encoded like the rest of the page.
    page.translateEmbedded();
    if (SLanguage::instance().language.left(2) != "cn")
        encodeOutsideScripts(page);

    SHtmlDocument2& doc = getDocument();
    doc.clear();
    doc.write(page);
    doc.close();
    initSwitchableHtml(page);
    onPageShown();
}

// ---- the preprocessor ---------------------------------------------------------------------------

SString IntHtmView::expandTags(const SString& text, const SMapStringToString& map)
{
    SString page = rawCopy(text.c_str(), text.getLength());
    SRegExp tags(kTagPattern);
    for (int pass = 0;; pass++) {
        SStringList found;
        int count = tags.findAll(page, found);
        if (count <= 0)
            break;
        if (pass == MAX_TAG_PASSES) {
            SDebug::instance().print(SString().format("IntHtmView::preprocessPage(..) tags left after %d passes", pass));
            break;
        }
        SStringList done;
        for (int i = 0; i < count; i++) {
            const SString& tag = found[i * kTagFields];
            if (done.find(tag) >= 0)
                continue;   // the same tag again: its places were all replaced already
            done.add(tag);
            SString replacement = replacementOf(found[i * kTagFields + 1], found[i * kTagFields + 2],
                                                found[i * kTagFields + 4], map);
            page.replace(tag, replacement, false);
        }
    }
    return page;
}

SString IntHtmView::replacementOf(const SString& command, const SString& argument, const SString& type,
                                  const SMapStringToString& map)
{
    SString result = "\r\n";
    if (type == "css")
        result += "<style type='text/css'>\r\n";
    else if (type == "js")
        result += "<script>\r\n";
    SResources& resources = SResources::instance();

    if (command == "loadFromResFile") {
        SString name = map.substitute(argument, "%", "%");
        SString content;
        resources.getContent(name, content);
        if (content.isEmpty())
            messageBox(SString().format("~~resFileEmpty~~Fehler: Datei %1$s ist leer oder nicht vorhanden.\r\n~~"
                                        "Error: the file %1$s is empty or missing.\r\n",
                                        argument.c_str()),
                       "Info", MB_ICONINFORMATION);
        result += content;
    } else if (command == "loadFromResIni" || command == "loadFromResIni_Quoted") {
        SString rest = rawCopy(argument.c_str(), argument.getLength());
        SString file = map.substitute(rest.splitOff(":"), "%", "%");
        rest.replaceChar(':', '|');
        if (rest.isEmpty())
            rest = "*";
        SFileIni ini;
        if (resources.openIni(file, ini)) {
            SStringList names, bodies;
            ini.findSections(names, rest, &bodies);
            result += bodies.join("\r\n");
        }
        if (command == "loadFromResIni_Quoted") {
            // A script string literal: the whole replacement, its wrapper opening included.
            result.replace("\\", "\\\\");
            result.replace("'", "\\'");
            result.replace("\"", "\\\"");
            result.replace("\t", "\xB0");
            result.replace("\r", "");
            result.replace("\n", "\\n");
            result.trim();
        }
    } else if (command == "loadFromResIni_Entry") {
        SString rest = rawCopy(argument.c_str(), argument.getLength());
        SString file = map.substitute(rest.splitOff(":"), "%", "%");
        SString section = map.substitute(rest.splitOff(":"), "%", "%");
        const SString& entry = rest;
        static const char* const kMissing = "\x01\x02missing";
        SFileIni ini;
        resources.openIni(file, ini);
        SString value = ini.getValue(section, entry, kMissing);
        if (value == kMissing) {
            value.format("~~resEntryMissing~~Fehler: Eintrag %1$s in Sektion %2$s nicht gefunden.~~Error: entry "
                         "%1$s in section %2$s not found.",
                         entry.c_str(), section.c_str());
        }
        value.trim();
        result += value;
        result.trim();
    } else if (command == "loadGlobalStyle") {
        SString name = rawCopy(argument.c_str(), argument.getLength()).splitOff(":");
        result += resources.getStyle(map.substitute(name, "%", "%"));
        result.trim();
    }

    if (type == "css")
        result += "\r\n</style>";
    else if (type == "js")
        result += "\r\n</script>";
    return result;
}

void IntHtmView::encodeOutsideScripts(SString& text)
{
    std::string out;
    out.reserve(static_cast<size_t>(text.getLength()) + 256);
    int pos = 0;
    for (;;) {
        SString closing;
        int open = findRawBlock(text, pos, closing);
        int end = open < 0 ? text.getLength() : open;
        for (int i = pos; i < end; i++) {
            // The tilde keeps its form: the entity table writes it as "&sup3;", which
            // the browser would show as a superscript three.
            char c = text.charAt(i);
            const char* entity = c == '~' ? nullptr : SString::getHtmlEntity(c, true);
            if (entity)
                out += entity;
            else
                out += c;
        }
        if (open < 0)
            break;
        int close = text.find(closing, open, true);
        int stop = close < 0 ? text.getLength() : text.findChar('>', close);
        stop = stop < 0 ? text.getLength() : stop + 1;
        out.append(text.c_str() + open, static_cast<size_t>(stop - open));
        pos = stop;
    }
    text.clear();
    text.append(out.data(), static_cast<int>(out.size()));
}
