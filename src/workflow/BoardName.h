#pragma once

#include "SString.h"

// The name a board is shown by, in the loaded language: the language file's text of
// "boardName_<id>" where there is one, else the board list's text. The list's text and the
// board's id, which settings and files store, stay as they are.
SString shownBoardName(const SString& id, const SString& text);
