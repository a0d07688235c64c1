#pragma once
// The open and save dialogs in place of comdlg32: GetOpenFileNameA and GetSaveFileNameA
// take the OPENFILENAMEA record as Win32 does and ask the active presenter (Presenter.h)
// for the files: the GTK file chooser with a display, nobody (cancelled) without one, a
// scripted choice in tests.
//
// What the record means here:
//  - lpstrFilter: pairs of description and pattern, each ended by a zero byte, the list
//    ended by a second zero byte; a pattern may hold several patterns separated by ";".
//    The Windows wildcard "*.*" means every file.
//  - lpstrFile: on entry a folder or a file path to start with (may be empty); on return
//    the chosen path. With OFN_ALLOWMULTISELECT and several files chosen it holds the
//    folder, then each file name, each ended by a zero byte, and a final zero byte.
//  - nFileOffset, nFileExtension: offsets of the file name and its extension (the
//    extension offset points at the terminating zero when there is none; 0 with several
//    files).
//  - OFN_OVERWRITEPROMPT, OFN_FILEMUSTEXIST, OFN_ALLOWMULTISELECT and lpstrDefExt as in
//    Win32; paths use "/" and are cp1252.
// Both return FALSE when the dialog was cancelled or failed; CommDlgExtendedError then
// tells which (0 for a cancel, FNERR_BUFFERTOOSMALL when lpstrFile is too small).
#include "WinTypes.h"

BOOL GetOpenFileNameA(OPENFILENAMEA* record);
BOOL GetSaveFileNameA(OPENFILENAMEA* record);
DWORD CommDlgExtendedError();
