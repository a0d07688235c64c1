#include "OutputConverter.h"

#include "PageText.h"

namespace {

bool isTagStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == '!';
}

// Blanks outside the markup become "&nbsp;"; inside a tag ("<font style=...>") they stay,
// or the tag would be text.
SString blanksToNbsp(const SString& html)
{
    SString out;
    bool inTag = false;
    const int length = html.getLength();
    for (int i = 0; i < length; ++i) {
        const char c = html.charAt(i);
        if (!inTag && c == '<' && i + 1 < length && isTagStart(html.charAt(i + 1)))
            inTag = true;
        else if (inTag && c == '>')
            inTag = false;
        if (c == ' ' && !inTag)
            out.append("&nbsp;");
        else
            out += c;
    }
    return out;
}

} // namespace

SString OutputConverter::convert(const SString& text, bool markup) const
{
    // Built with append: a console line that happens to begin with "~~" is no literal.
    SString html;
    html.append(markup ? text : pagetext::html(text));
    html.replace("\r", "");
    html.replace("\n", "<br>");
    html.replace("\t", "&nbsp;&nbsp;&nbsp;&nbsp;");
    html.trimLeft();
    html.replace("  ", " ", true);
    return blanksToNbsp(html);
}
