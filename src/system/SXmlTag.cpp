/*
 * Builds, edits and writes a tree of XML elements linked by raw pointers: a tag owns its children,
 * and the whole tree shares one null tag that stands for a failed lookup. Reading is recursive:
 * parse reads a head and finds the matching end tag, then either hands the range between them to
 * parseContent, which makes the children and calls parse on each, or keeps that range unread.
 * Lookups of children or text go through ensureParsed first, which turns a kept range into
 * children or decoded text. The root carries the state of a scan for its tree: the source in use,
 * whether children are deferred, and whether the depth limit was hit.
 */
#include "SXmlTag.h"

#include "SDebug.h"
#include "SStringList.h"

#include <cstring>

namespace {

// A pattern for searches without regard to case: a byte matches when it equals the
// byte of the upper- or the lower-case form (umlauts included, as SString compares).
struct NoCase {
    // Both forms must have the same length, because findEndTag takes the length of upper and
    // indexes both with it.
    explicit NoCase(const SString& what) : upper(rawCopy(what)), lower(rawCopy(what))
    {
        upper.toUpper();
        lower.toLower();
    }
    SString upper;
    SString lower;
};

}  // namespace

// Pointing to itself is what makes isValid() false for the null tag. It starts as parsed, so a
// lookup on it returns empty results without a scan.
SXmlTag::SXmlTag(NullTagMark)
{
    nullTag = this;
    parsed = 1;
}

// The null tag comes from a relative, so that isValid() and chained lookups agree across the tree;
// a tag with neither parent nor sibling makes one and owns it. With a previous tag the new one
// goes between that tag and its old next, otherwise it becomes the parent's first child.
// previousTag has to be a child of parentTag, as the callers below see to.
SXmlTag::SXmlTag(SXmlTag* parentTag, SXmlTag* previousTag, int tagOptions)
    : parent(parentTag), options(tagOptions)
{
    if (parentTag) {
        nullTag = parentTag->nullTag;
    } else if (previousTag) {
        nullTag = previousTag->nullTag;
    } else {
        nullTag = new SXmlTag(NullTagMark{});
        ownsNullTag = true;
    }
    if (previousTag) {
        previous = previousTag;
        next = previousTag->next;
        previousTag->next = this;
        if (next)
            next->previous = this;
    } else if (parentTag) {
        next = parentTag->firstChild;
        if (next)
            next->previous = this;
        parentTag->firstChild = this;
    }
}

// Children go first, since they still point to this tag and to the null tag. The loop ends because
// each child's unlink() moves firstChild on to the next one. The null tag is freed last and by its
// owner alone, so pointers to it handed out by lookups end with that owner.
SXmlTag::~SXmlTag()
{
    while (firstChild)
        delete firstChild;   // each child unlinks itself
    unlink();
    delete attributes;
    delete replacements;
    if (ownsNullTag)
        delete nullTag;
}

// Closes the gap between the neighbours; a first child passes the parent's firstChild on to its
// next sibling. parent stays set, so this is a step of destruction and not a way to detach a tag
// for use elsewhere.
void SXmlTag::unlink()
{
    if (previous)
        previous->next = next;
    else if (parent && parent->firstChild == this)
        parent->firstChild = next;
    if (next)
        next->previous = previous;
    previous = nullptr;
    next = nullptr;
}

// Counts the ancestors on each call: 0 for the root, so MAX_DEPTH allows 256 levels below it.
int SXmlTag::depth() const
{
    int d = 0;
    for (const SXmlTag* p = parent; p; p = p->parent)
        ++d;
    return d;
}

SXmlTag* SXmlTag::rootTag()
{
    SXmlTag* t = this;
    while (t->parent)
        t = t->parent;
    return t;
}

// parse and parseContent set the flag at the root, so the answer is the same from any tag of the
// tree. Content still unread has not been checked, so a later lookup can turn it true.
bool SXmlTag::isTooDeep() const
{
    const SXmlTag* t = this;
    while (t->parent)
        t = t->parent;
    return t->tooDeep;
}

// The reader's range comes before the kept source's range, and text is the last resort. Whoever
// sets one of these places has to clear those asked before it, or the old content would be
// returned.
SString SXmlTag::rawContent() const
{
    if (lazyReader)
        return lazyReader->read(lazyStart, lazyEnd);
    if (!lazySource)
        return rawCopy(text);
    SString raw;
    raw.append(lazySource->getBuffer() + lazyStart, lazyEnd - lazyStart);
    return raw;
}

void SXmlTag::ensureParsed()
{
    if (parsed || !isValid())
        return;
    // Read on its own, as a copy of its content: a faulty element stays inside it. Its
    // children are found now, but each one's own content is read only when it is asked for:
    // a look at a controller's flash size reads that size, not the whole description.
    auto raw = std::make_shared<const SString>(rawContent());
    // raw already holds the bytes, so the old places can go. This lets a shared source be freed
    // once no other tag refers to it, and leaves text empty for parseContent to fill.
    lazySource.reset();
    lazyReader.reset();
    text.clear();
    SXmlTag* root = rootTag();
    // The root's source and flag are borrowed for this scan. parse compares the string it is given
    // with the root's source and, when they are the same object, stores just a range and a
    // reference in the child. Each such child then keeps raw alive by itself, so the former values
    // can be put back afterwards.
    std::shared_ptr<const SString> outerSource = std::move(root->sharedSource);
    const bool outerDefer = root->deferChildren;
    root->sharedSource = raw;
    root->deferChildren = true;
    parseContent(*raw, 0, -1);
    root->sharedSource = std::move(outerSource);
    root->deferChildren = outerDefer;
}

// ---- lookups ---------------------------------------------------------------------------------------

SString SXmlTag::getText()
{
    ensureParsed();
    return text;
}

SXmlTag* SXmlTag::getFirstChild()
{
    ensureParsed();
    return firstChild ? firstChild : nullTag;
}

bool SXmlTag::hasChildren()
{
    ensureParsed();
    return firstChild != nullptr;
}

SXmlTag* SXmlTag::getChild(const SString& childName, int n)
{
    ensureParsed();
    if (n < 1)
        n = 1;
    // n is counted down on matching names alone. With children a, b, a and n = 2, the first a
    // makes it 1, b leaves it, and the second a makes it 0 and is returned.
    for (SXmlTag* c = firstChild; c; c = c->next) {
        if (c->name == childName && --n == 0)
            return c;
    }
    return nullTag;
}

int SXmlTag::getChildCount(const SString& childName, bool skipComments)
{
    ensureParsed();
    int count = 0;
    for (SXmlTag* c = firstChild; c; c = c->next) {
        if (!childName.isEmpty() && !(c->name == childName))
            continue;
        // A prefix test, because a comment without a blank after its dashes takes more into its
        // name: "<!--x-->" is named "!--x--".
        if (skipComments && c->name.startsWith("!--"))
            continue;
        ++count;
    }
    return count;
}

// A child without the attribute does not match, even when value is empty. Attributes are read with
// the head, so unread children can be tested without reading their content.
SXmlTag* SXmlTag::findChildByAttribute(const SString& attributeName, const SString& value)
{
    ensureParsed();
    for (SXmlTag* c = firstChild; c; c = c->next) {
        SString v;
        if (c->attributes && c->attributes->lookup(attributeName, v) && v == value)
            return c;
    }
    return nullTag;
}

SXmlTag* SXmlTag::findParent(const SString& parentName)
{
    if (parentName.isEmpty())
        return parent ? parent : nullTag;
    for (SXmlTag* p = parent; p; p = p->parent) {
        if (p->name == parentName)
            return p;
    }
    return nullTag;
}

SString SXmlTag::getAttribute(const SString& attributeName, const SString& defaultValue) const
{
    if (attributeName.isEmpty() || !attributes)
        return defaultValue;
    SString value;
    // An attribute that is present but empty yields the empty value, not the default.
    if (attributes->lookup(attributeName, value))
        return value;
    return defaultValue;
}

// Adds to out without emptying it first, so pairs that were there under other names remain.
int SXmlTag::getAttributes(SMapStringToString& out) const
{
    if (!attributes)
        return 0;
    int n = attributes->getCount();
    for (int i = 0; i < n; ++i) {
        SString k, v;
        if (attributes->getAt(i, k, v))
            out.set(k, v);
    }
    return n;
}

// Recursion starts at the root, whose own "/" gives the path its double slash: a root a with
// name="x" and a child b without name or id give "//a:x/b". "id" counts when "name" is missing or
// empty.
SString SXmlTag::getPath() const
{
    if (!isValid())
        return "";
    SString path = parent ? parent->getPath() : SString("/");
    path += "/";
    path.append(name);
    SString id = getAttribute("name");
    if (id.isEmpty())
        id = getAttribute("id");
    if (!id.isEmpty()) {
        path += ":";
        path.append(id);
    }
    return path;
}

SString SXmlTag::toString(const SString& indent, bool encode) const
{
    if (!isValid())
        return "";
    SString attrs;
    if (attributes) {
        for (int i = 0; i < attributes->getCount(); ++i) {
            SString k, v;
            attributes->getAt(i, k, v);
            // A double quote inside the value would end it early; the reader turns the
            // entity back into the quote.
            v.replace("\"", "&quot;");
            attrs += " ";
            attrs.append(k);
            attrs += "=\"";
            attrs.append(v);
            attrs += "\"";
        }
    }
    SString content;
    // An unread element is written from its raw content and stays unread. Its entities have not
    // been decoded, so encode does not apply here; encoding would escape them twice.
    if (!parsed) {
        content.append(rawContent());
    } else if (firstChild) {
        content += "\r\n";
        SString childIndent = rawCopy(indent);
        childIndent += "\t";
        for (const SXmlTag* c = firstChild; c; c = c->next)
            content.append(c->toString(childIndent, encode));
        content.append(indent);
    } else {
        content.append(text);
        if (encode)
            content.htmlEncode(false);
    }
    SString out = rawCopy(indent);
    out += "<";
    out.append(name);
    out.append(attrs);
    // An element without content is written in the short form, which parse accepts without looking
    // for an end tag.
    if (content.isEmpty()) {
        out += " />\r\n";
    } else {
        out += ">";
        out.append(content);
        out += "</";
        out.append(name);
        out += ">\r\n";
    }
    return out;
}

// ---- changes ---------------------------------------------------------------------------------------

SXmlTag* SXmlTag::appendChild(SXmlTag* after)
{
    if (!isValid())
        return nullTag;
    // Null, the null tag or a tag of another parent all mean "at the end"; with no children yet,
    // after becomes null and the new tag is the first child.
    if (!after || after == nullTag || after->parent != this) {
        after = firstChild;
        while (after && after->next)
            after = after->next;
    }
    return new SXmlTag(this, after, options);
}

SXmlTag* SXmlTag::insertAfter()
{
    // A tag without a parent has nobody to own its siblings.
    if (!isValid() || !parent)
        return nullTag;
    return new SXmlTag(parent, this, options);
}

SXmlTag* SXmlTag::insertBefore()
{
    if (!isValid() || !parent)
        return nullTag;
    // When this is the first child, previous is null and the constructor puts the new tag at the
    // head of the list.
    return new SXmlTag(parent, previous, options);
}

void SXmlTag::setText(const SString& value)
{
    if (!isValid())
        return;
    // rawContent() prefers a pending range to text, so the ranges have to go for the new value to
    // count.
    lazySource.reset();
    lazyReader.reset();
    text = value;
}

// Makes the tag unread again, whatever it held. Nothing is read here: start and end are passed to
// the source when the content is first needed, so they must still be right for it then.
void SXmlTag::setLazyContent(const std::shared_ptr<const SXmlSource>& source, int start, int end)
{
    if (!isValid())
        return;
    while (firstChild)
        delete firstChild;
    text.clear();
    lazySource.reset();
    lazyReader = source;
    lazyStart = start;
    lazyEnd = end;
    parsed = 0;
}

void SXmlTag::setAttribute(const SString& attributeName, const SString& value)
{
    if (!isValid() || attributeName.isEmpty())
        return;
    if (!attributes)
        attributes = new SMapStringToString();
    attributes->set(attributeName, value);
}

bool SXmlTag::removeChild(SXmlTag* child)
{
    ensureParsed();
    // The parent check keeps a tag of another element or tree from being deleted here.
    if (!isValid() || !child || child == nullTag || child->parent != this)
        return false;
    delete child;
    return true;
}

bool SXmlTag::removeChildByName(const SString& childName, int n)
{
    SXmlTag* child = getChild(childName, n);
    if (!child->isValid())
        return false;
    SDebug::instance().print("SXmlTag::removeChildByName(..) find elem, delete it");
    delete child;
    return true;
}

// Exchanges direct neighbours; for two children further apart, or the same one twice, nothing
// changes.
void SXmlTag::swapChildren(SXmlTag* a, SXmlTag* b)
{
    if (!a || !b || !a->isValid() || !b->isValid()) {
        SDebug::instance().print("{SXmlTag::swapChildren(..) one of the params is not valid");
        return;
    }
    if (!isValid() || a->parent != this || b->parent != this)
        return;
    // Given in reverse order, the two trade roles, so that below a is directly followed by b. The
    // order before, a, b, after then becomes before, b, a, after.
    if (b->next == a) {
        SXmlTag* t = a;
        a = b;
        b = t;
    }
    if (a->next != b)
        return;
    SXmlTag* before = a->previous;
    SXmlTag* after = b->next;
    b->previous = before;
    if (before)
        before->next = b;
    else
        firstChild = b;
    b->next = a;
    a->previous = b;
    a->next = after;
    if (after)
        after->previous = a;
}

// ---- scanner ---------------------------------------------------------------------------------------

void SXmlTag::applyReplacements(SString& value) const
{
    // The walk goes from this tag up to the root, and the second pass catches keys that a
    // replacement further up has brought in. If this tag maps b to 1 and its parent maps a to b,
    // the value "a" becomes "b" in the first pass and "1" in the second.
    for (int pass = 0; pass < 2; ++pass) {
        for (const SXmlTag* t = this; t; t = t->parent) {
            if (!t->replacements)
                continue;
            for (int i = 0; i < t->replacements->getCount(); ++i) {
                SString k, v;
                if (t->replacements->getAt(i, k, v) && !k.isEmpty())
                    value.replace(k, v);
            }
        }
    }
}

void SXmlTag::readAttributes(const SString& rest)
{
    // Each name=value in turn: a name of letters, digits, '_' and ':' right before the '=',
    // the value in double or single quotes up to the next quote of its kind (line ends
    // included). Anything else in the head is passed over.
    auto isNameByte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
    };
    const char* text = rest.getBuffer();
    const int length = rest.getLength();
    int at = 0;
    while (at < length) {
        if (!isNameByte(text[at])) {
            ++at;
            continue;
        }
        const int nameStart = at;
        while (at < length && isNameByte(text[at]))
            ++at;
        // at already stands behind the name, so going on from here cannot loop. The length test
        // also covers reading the byte after '='.
        if (at + 1 >= length || text[at] != '=' || (text[at + 1] != '"' && text[at + 1] != '\''))
            continue;
        const char quote = text[at + 1];
        const void* close = std::memchr(text + at + 2, quote, size_t(length - at - 2));
        if (!close)
            continue;
        const int valueEnd = int(static_cast<const char*>(close) - text);
        SString attributeName;
        attributeName.append(text + nameStart, at - nameStart);
        SString value;
        value.append(text + at + 2, valueEnd - at - 2);
        // Continuing behind the closing quote keeps text inside a value, such as b='2' in
        // a="b='2'", from being taken for another attribute.
        at = valueEnd + 1;
        // Keys are matched against the text as written in the file; decoding comes after, so
        // entities in the inserted text are decoded too.
        applyReplacements(value);
        value.htmlDecode();
        setAttribute(attributeName, value);
    }
}

// Needs a parent, which parse checks before the call. The pairs are stored there, so they reach
// elements read afterwards below that parent, while its own attributes have been read already.
void SXmlTag::readReplacements(const SString& content)
{
    SStringList lines;
    lines.split(content, "\n");
    for (int i = 0; i < lines.getCount(); ++i) {
        SString line = lines.getAt(i);
        // The first '=' separates key and text, so the text may contain more of them: "k=a=b"
        // gives the key k and the text a=b. Lines without one are skipped.
        int eq = line.findChar('=');
        if (eq < 0)
            continue;
        SString key = line.left(eq);
        SString value = line.mid(eq + 1);
        key.trim();
        value.trim();
        if (key.isEmpty())
            continue;
        if (!parent->replacements)
            parent->replacements = new SMapStringToString();
        parent->replacements->set(key, value);
    }
}

// Text before the next '<' is skipped. On failure the tag keeps the name and attributes read so
// far, and the caller decides what becomes of it.
int SXmlTag::parse(const SString& source, int position)
{
    if (!isValid())
        return -1;
    // parseContent stops before it makes a tag this deep, so this catches a direct call on one
    // added by other means.
    if (depth() > MAX_DEPTH) {
        rootTag()->tooDeep = true;
        SDebug::instance().printf("SXmlTag::parse(..) Verschachtelung tiefer als %d Ebenen bei Position %d",
                                  MAX_DEPTH, position);
        return -1;
    }

    bool headRead = false;
    int contentStart = position;
    int lt = source.findChar('<', position);
    int gt = lt >= 0 ? source.findChar('>', lt) : -1;
    if (lt >= 0 && gt >= 0 && gt - lt > 1) {
        SString head = source.mid(lt, gt - lt + 1);
        // The name ends at the first blank or, without one, at the end of the head; what is left
        // of the brackets and the slash is then cut off, so "<n/>" and "<n a='1'>" both give n.
        int blank = head.findChar(' ');
        SString headName = blank >= 0 ? head.left(blank) : head;
        if (headName.startsWith("<"))
            headName.removeAt(0, 1);
        if (headName.endsWith(">"))
            headName.removeAt(headName.getLength() - 1, 1);
        if (headName.endsWith("/"))
            headName.removeAt(headName.getLength() - 1, 1);
        name = headName;
        if (blank >= 0)
            readAttributes(head.mid(blank));
        headRead = !name.isEmpty();
        if (headRead) {
            // Empty elements and "<!" markup such as comments have no end tag, so the position
            // right after '>' is returned at once.
            if (source.getAt(gt - 1) == '/' || source.getAt(lt + 1) == '!')
                return gt + 1;
            contentStart = gt + 1;
        }
    }

    // An unreadable head takes the same way out as a missing end tag: both are logged and return
    // -1.
    int end = headRead ? findEndTag(source, "", contentStart) : -1;
    if (end < 0) {
        SString line = "SXmlTag::parse(..) findEndTag(..)=-1 bei ";
        line.append(name);
        line += " in ";
        if (parent)
            line.append(parent->name);
        SDebug::instance().print(line);
        if (attributes && attributes->getCount() > 0) {
            SString attrs = "\tAttribute= ";
            for (int i = 0; i < attributes->getCount(); ++i) {
                SString k, v;
                attributes->getAt(i, k, v);
                if (i > 0)
                    attrs += "\r\n\t";
                attrs.append(k);
                attrs += "=";
                attrs.append(v);
            }
            SDebug::instance().print(attrs);
        }
        return -1;
    }

    // Handled during the scan even where children are deferred, because the replacements have to
    // be in place before the following siblings' attributes are read.
    if ((options & HONOUR_REPLACES) && name == "replaces" && parent) {
        text = source.mid(contentStart, end - contentStart);
        readReplacements(text);
    } else if (getAttribute("parseOnlyWhenUse") == "1" || (rootTag()->deferChildren && rootTag()->sharedSource.get() == &source)) {
        // parsed stays 0 here, so the first lookup reads the content. The end tag has been found
        // all the same, so scanning can continue behind the element.
        text.clear();
        const SXmlTag* root = rootTag();
        // A range makes sense just for the very string it was measured in, hence the comparison of
        // addresses. For any other source the content is copied, as that string may be gone by the
        // time it is used.
        if (root->sharedSource && root->sharedSource.get() == &source) {
            lazySource = root->sharedSource;
            lazyStart = contentStart;
            lazyEnd = end;
        } else {
            text.append(source.getBuffer() + contentStart, end - contentStart);
        }
    } else {
        parseContent(source, contentStart, end);
    }
    // The 3 stands for "</" and ">": in "<a><a></a></a>" the outer end tag is at 10, and 10 + 1 +
    // 3 = 14 is the length of the text.
    return end + name.getLength() + 3;
}

int SXmlTag::parseShared(const std::shared_ptr<const SString>& source, int position)
{
    if (!source)
        return -1;
    SXmlTag* root = rootTag();
    // The root holds the source just for the scan. Elements left unread have taken their own
    // references by the time it is dropped, so the source lives as long as one of them needs it.
    root->sharedSource = source;
    const int after = parse(*source, position);
    root->sharedSource.reset();
    return after;
}

int SXmlTag::findEndTag(const SString& source, const SString& tagName, int position) const
{
    SString tag = rawCopy(tagName.isEmpty() ? name : tagName);
    SString endText = "</";
    endText.append(tag);
    endText += ">";
    SString openText = "<";
    openText.append(tag);
    NoCase endTag(endText);
    NoCase openTag(openText);

    // One walk over the tags from position: an opening of the name that nests (followed by a
    // blank or '>', and not an empty element such as <n/> or <n a='1'/>) needs one end tag
    // more before the one that ends this element.
    const char* buf = source.getBuffer();
    const int length = source.getLength();
    auto at = [buf, length](const NoCase& what, int i) {
        const int wl = what.upper.getLength();
        if (i > length - wl)
            return false;
        const char* up = what.upper.getBuffer();
        const char* low = what.lower.getBuffer();
        // Starts at 1 because the search for '<' has already matched the first byte.
        for (int k = 1; k < wl; ++k)
            if (buf[i + k] != up[k] && buf[i + k] != low[k])
                return false;
        return true;
    };
    int depth = 0;
    // In "<a><a></a></a>", searched from 3, the opening at 3 raises depth to 1, the end tag at 6
    // lowers it to 0, and the one at 10 is returned.
    for (int i = position < 0 ? 0 : position; i < length; ++i) {
        const void* hit = std::memchr(buf + i, '<', static_cast<size_t>(length - i));
        if (!hit)
            return -1;
        i = static_cast<int>(static_cast<const char*>(hit) - buf);
        if (at(endTag, i)) {
            if (depth == 0)
                return i;
            --depth;
        } else if (at(openTag, i)) {
            const int after = i + openText.getLength();
            const int c = source.getAt(after);
            // The byte after the name tells a real match from a longer name: "<ab>" does not count
            // as an opening of a.
            bool nests = (c == ' ' || c == '>');
            if (nests) {
                const int gt = source.findChar('>', after);
                if (gt > 0 && source.getAt(gt - 1) == '/')
                    nests = false;
            }
            if (nests)
                ++depth;
        }
    }
    return -1;
}

// Does nothing on a tag already read. An element ends up with children or with text, not both:
// text beside child elements is dropped.
void SXmlTag::parseContent(const SString& source, int start, int end)
{
    if (parsed || !isValid())
        return;
    if (end < 0 || end > source.getLength())
        end = source.getLength();
    int pos = start;
    // Children already present stay in front; those read now are added behind them.
    SXmlTag* last = firstChild;
    while (last && last->next)
        last = last->next;
    bool broken = false;
    // Counted through the parents, so the limit also holds for content read late by a lookup.
    const bool atDepthLimit = depth() >= MAX_DEPTH;
    for (;;) {
        int lt = source.findChar('<', pos);
        int gt = lt >= 0 ? source.findChar('>', lt) : -1;
        // A tag that closes at or beyond end belongs to what follows the range, such as this
        // element's own end tag.
        if (lt < 0 || gt < 0 || gt >= end)
            break;
        if (atDepthLimit) {
            // Nothing below this level is read; the document reports it.
            rootTag()->tooDeep = true;
            SDebug::instance().printf("SXmlTag::parseContent(..) Verschachtelung tiefer als %d Ebenen bei %s",
                                      MAX_DEPTH, name.getBuffer());
            broken = true;
            break;
        }
        last = new SXmlTag(this, last, options);
        int after = last->parse(source, lt);
        // A child that fails stays in the list with what its head gave, and its later siblings are
        // not read. This element does not fail with it: parse found its end beforehand and still
        // returns the position after it.
        if (after < 0) {
            broken = true;
            break;
        }
        pos = after;
    }
    if (!broken && pos < end)
        text = source.mid(pos, end - pos);
    else if (!broken)
        text.clear();

    parsed = 1;
    if (firstChild) {
        text.clear();
        return;
    }
    int len = text.getLength();
    // One pair of quotes around the whole text is removed; the length test keeps a single quote
    // character as it is. Decoding comes after, so quotes written as entities survive.
    if (len >= 2 && text.getAt(0) == '"' && text.getAt(len - 1) == '"')
        text = text.mid(1, len - 2);
    text.htmlDecode();
}
