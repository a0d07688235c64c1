// PageText: the one way a text reaches a page as text. Whatever a text holds (a device's
// name, a file name, a port, a line of avrdude, a value of the settings), it shows as the
// characters it is and never becomes markup or script.
//
// The program's own escapes (Cp1252.h: a character cp1252 lacks, a byte of a name that is
// no UTF-8) are read as the characters they stand for before anything is written, and what
// is written holds no escape any more: nothing on the way to the browser can turn a piece of
// it into a quote or a bracket afterwards.
#pragma once

#include "SString.h"

namespace pagetext {

// The text as page markup (element text or a quoted attribute value): "<", ">", "&", '"'
// and "'" as entities, a character cp1252 lacks (and U+0081) as a numeric reference.
SString html(const SString& text);

// The text as a single-quoted JavaScript string literal, quotes included: quotes,
// backslashes, "<", line ends and other control characters escaped, a character cp1252
// lacks (and U+0081) as \u.
SString script(const SString& text);

// What markup of the program shows as text: tags left out, entities and numeric
// references as their characters (a character cp1252 lacks in the program's escaped form).
SString plain(const SString& markup);

} // namespace pagetext
