#include "OutputConverter.h"

SString OutputConverter::convert(const SString& text) const
{
    // Built with append: a console line that happens to begin with "~~" is no literal.
    SString html;
    html.append(text);
    html.replace("\r", "");
    html.replace("\n", "<br>");
    html.replace("\t", "&nbsp;&nbsp;&nbsp;&nbsp;");
    html.replace("'", "&quot;");
    html.replace("\\", "\\\\");
    html.trimLeft();
    html.replace("  ", " ", true);
    html.replace(" ", "&nbsp;");
    html.replace("<a&nbsp;", "<a ");
    return html;
}
