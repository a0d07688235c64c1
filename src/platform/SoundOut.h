#pragma once
// Sound output in place of the Windows multimedia services: PlaySoundA, sndPlaySoundA and
// the MCI commands the program sends. This is the null backend: nothing is heard, but the
// rules callers depend on hold. A wave file "plays" for the time its header gives (data
// size / byte rate), a looping one until it is stopped; while a sound plays, SND_NOSTOP
// refuses a new one; a file that cannot be read as a wave file is refused. The MIDI
// sequencer opens a readable MIDI file but has no output port, so asking for the port
// and playing fail. Texts (file names) are cp1252.
#include "WinTypes.h"

#include <string>
#include <vector>

constexpr DWORD SND_SYNC = 0x0000;
constexpr DWORD SND_ASYNC = 0x0001;
constexpr DWORD SND_NODEFAULT = 0x0002;
constexpr DWORD SND_MEMORY = 0x0004;
constexpr DWORD SND_LOOP = 0x0008;
constexpr DWORD SND_NOSTOP = 0x0010;
constexpr DWORD SND_PURGE = 0x0040;
constexpr DWORD SND_FILENAME = 0x00020000;

BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);
BOOL sndPlaySoundA(LPCSTR sound, UINT flags);

typedef DWORD MCIERROR;
typedef UINT MCIDEVICEID;
constexpr UINT MCI_OPEN = 0x0803;
constexpr UINT MCI_CLOSE = 0x0804;
constexpr UINT MCI_PLAY = 0x0806;
constexpr UINT MCI_STOP = 0x0808;
constexpr UINT MCI_STATUS = 0x0814;
constexpr DWORD_PTR MCI_NOTIFY = 0x00000001;
constexpr DWORD_PTR MCI_WAIT = 0x00000002;
constexpr DWORD_PTR MCI_OPEN_ELEMENT = 0x00000200;
constexpr DWORD_PTR MCI_OPEN_TYPE = 0x00002000;
constexpr DWORD_PTR MCI_STATUS_ITEM = 0x00000100;
constexpr DWORD MCI_SEQ_STATUS_PORT = 0x00004003;
constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = 257;
constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = 263;
constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr MCIERROR MCIERR_FILE_NOT_FOUND = 275;
constexpr MCIERROR MCIERR_SEQ_NOMIDIPRESENT = 343;

struct MCI_OPEN_PARMSA {
    DWORD_PTR dwCallback;
    MCIDEVICEID wDeviceID;
    LPCSTR lpstrDeviceType;
    LPCSTR lpstrElementName;
    LPCSTR lpstrAlias;
};
struct MCI_STATUS_PARMS {
    DWORD_PTR dwCallback;
    DWORD_PTR dwReturn;
    DWORD dwItem;
    DWORD dwTrack;
};
struct MCI_PLAY_PARMS {
    DWORD_PTR dwCallback;
    DWORD dwFrom;
    DWORD dwTo;
};
struct MCI_GENERIC_PARMS {
    DWORD_PTR dwCallback;
};

MCIERROR mciSendCommandA(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR param);

namespace platform::sound {

// What the null device is doing, for tests.
bool isPlaying();                    // a sound is playing now
std::string playingFile();           // its file, "" when none plays
bool isLooping();
void finishCurrent();                // the playing sound ends now (a looping one too)
std::vector<std::string> started();  // every file started, oldest first
int openMciDevices();
void reset();                        // stops everything and forgets the history

} // namespace platform::sound
