// Font metric files: small scripts of "$name=value;" statements, read by cutting the text
// at its punctuation.
#include "SFile.h"
#include "SPdfLists.h"

namespace {

// The statements a metric file is read for, each with its own bit. A complete file names
// type, name, desc, up, ut, cw, enc, diff and file, plus originalsize (TrueType) or size1
// and size2 (Type1), and not both; a repeated statement counts once.
struct Statement {
    // Spelled without the leading "$", which is stripped before the comparison.
    const char* name;
    int bit;
};
const Statement kStatements[] = {
    {"type", 1},    {"name", 2},    {"desc", 4},     {"up", 8},
    {"ut", 16},     {"cw", 32},     {"enc", 64},     {"diff", 128},
    {"file", 256},  {"size1", 512}, {"size2", 1024}, {"originalsize", 2048},
};
// The sum of the nine common bits, 1 to 256. TrueType adds 2048 for 2559, Type1 adds 512 and 1024
// for 2047.
constexpr int kCommon = 511;
constexpr int kTrueType = kCommon | 2048;
constexpr int kType1 = kCommon | 512 | 1024;

SString without(SString text, const char* what)
{
    text.replace(SString(what), SString(""));
    return text;
}

// "array(...)" becomes "...," so that every entry ends with a comma.
SString arrayText(const SString& value)
{
    // Traced: "array('A'=>667)" loses its opening to become "'A'=>667)", then its last character,
    // the closing bracket, and ends as "'A'=>667,".
    SString text = without(value, "array(");
    if (text.getLength() > 0)
        text.setLength(text.getLength() - 1);
    text.append(",");
    return text;
}

// Cuts the next "key=>value" entry off the front of an array text.
void nextEntry(SString& text, SString& key, SString& value)
{
    SString entry = text.splitOff(",");
    entry.trimLeft();
    // An entry without an arrow becomes a key with an empty value, so callers need no separate
    // error path.
    int at = entry.find("=>");
    if (at < 0) {
        key = entry;
        value.clear();
        return;
    }
    key = entry.left(at);
    value = entry.mid(at + 2);
}

} // namespace

bool SPdfFontList::loadFontFile(const SString& key, const SString& path)
{
    SString text = SFile::readAllText(path);
    if (text.isEmpty())
        return false;
    // Carriage returns go first, so that a statement ending in ";" and a Windows line end is still
    // found by the ";\n" separator.
    text = without(without(without(text, "<?php"), "?>"), "\r");
    text.trimRight();
    text.trimLeft();
    // The trimming removed the final line end; this puts one back so the last statement also ends
    // in ";\n".
    text.append("\n");

    SString type, name, desc, up, ut, cw, enc, file, diff;
    int originalSize = 0;
    int size1 = 0;
    int size2 = 0;
    int seen = 0;
    while (!text.isEmpty()) {
        // Splitting at ";\n" instead of ";" alone keeps a width entry for the semicolon character,
        // such as "';'=>278", inside its statement.
        SString statement = text.splitOff(";\n");
        if (statement.isEmpty())
            continue;
        // The first "=" is the assignment; later ones belong to the arrows in the value.
        // "$cw=array('A'=>667)" gives the variable cw and the value "array('A'=>667)".
        int at = statement.find("=");
        SString variable = without(at < 0 ? statement : statement.left(at), "$");
        SString value = at < 0 ? SString() : statement.mid(at + 1);
        // Used for the scalar statements only. The two arrays are passed on with their quotes,
        // because add needs them to recognise the comma and the escaped characters.
        SString plain = without(value, "'");
        const Statement* known = nullptr;
        for (const Statement& s : kStatements)
            if (variable == s.name)
                known = &s;
        if (!known)
            continue;
        seen |= known->bit;
        if (variable == "type")
            type = plain;
        else if (variable == "name")
            name = plain;
        else if (variable == "up")
            up = plain;
        else if (variable == "ut")
            ut = plain;
        else if (variable == "enc")
            enc = plain;
        else if (variable == "file")
            file = plain;
        else if (variable == "diff")
            diff = plain;
        else if (variable == "originalsize")
            originalSize = plain.toInt();
        else if (variable == "size1")
            size1 = plain.toInt();
        else if (variable == "size2")
            size2 = plain.toInt();
        else if (variable == "desc")
            desc = arrayText(value);
        else if (variable == "cw")
            cw = arrayText(value);
    }
    // The exact comparison rejects both a missing statement and a mix of the two font kinds: all
    // twelve bits give 4095, which matches neither. Nothing has been added to the list by then, so
    // a rejected file leaves it unchanged.
    if (seen != kTrueType && seen != kType1)
        return false;
    add(key, type, name, desc, up, ut, cw, enc, file, diff, originalSize, size1, size2);
    return true;
}

int SPdfFontList::add(const SString& key, const SString& type, const SString& name, const SString& desc,
                      const SString& up, const SString& ut, const SString& cw, const SString& enc, const SString& file,
                      const SString& diff, int originalSize, int size1, int size2)
{
    int index = addNew();
    SPdfFont* font = getAt(index);
    font->key = key;
    font->type = type;
    font->name = name;

    SString k, v;
    SString rest = desc;
    while (!rest.isEmpty()) {
        nextEntry(rest, k, v);
        font->desc.set(without(k, "'"), without(v, "'"));
    }

    rest = cw;
    // Entries are cut at commas, which would tear apart the entry whose key is the comma itself.
    // "','=>278" therefore becomes "'KOMMA'=>278" before the loop and is turned back below.
    rest.replace(SString("','"), SString("'KOMMA'"));
    while (!rest.isEmpty()) {
        nextEntry(rest, k, v);
        SString character;
        // The doubled backslash has to be tested before the escaped quote: the key '\\' also
        // contains a backslash followed by a quote, its closing one, and would otherwise be taken
        // for an apostrophe.
        if (k.find("\\\\") >= 0) {
            character = SString('\\');
        } else if (k.find("\\'") >= 0) {
            character = SString('\'');
        } else if (k.find("KOMMA") >= 0) {
            character = SString(',');
        } else if (k.find("chr(") >= 0) {
            // "chr(65)" becomes "65)", then "65", and ends as the character with code 65.
            SString code = without(k, "chr(");
            if (code.getLength() > 0)
                code.setLength(code.getLength() - 1);
            int c = code.toInt();
            if (c < 1 || c > 255)
                continue;   // no one-byte character
            character = SString(char(c));
        } else {
            character = without(k, "'");
        }
        font->cw.set(character, v.toInt());
    }

    font->up = up;
    font->ut = ut;
    font->enc = enc;
    font->file = file;
    font->differences = diff;
    // The same statement is kept twice, as text in differences and as a number here.
    font->diff = diff.toInt();
    font->originalSize = originalSize;
    font->size1 = size1;
    font->size2 = size2;
    return index;
}
