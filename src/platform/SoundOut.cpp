/*
 * Keeps a pretend sound device in one shared record guarded by a mutex: the sound calls write it,
 * and the functions at the end query or clear it. No timer ends a sound; whether it still runs is
 * worked out from the tick count when someone asks. MIDI devices sit in the same record as a map
 * from id to file, apart from the wave sound, so closing one leaves a playing sound alone.
 */
#include "SoundOut.h"

#include "AsciiCase.h"
#include "Cp1252.h"
#include "RunLoop.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace {

struct Device {
    std::mutex m;
    std::string file;          // playing sound, "" when none
    bool loop = false;
    DWORD endTick = 0;
    std::vector<std::string> started;
    std::map<MCIDEVICEID, std::string> mci;
    MCIDEVICEID nextMci = 1;
};

Device& device()
{
    // Created on first use and never deleted, so calls made while static objects are destroyed at
    // exit still find a valid mutex.
    static Device* d = new Device;
    return *d;
}

// The caller must hold d.m; the mutex is not recursive, so taking it here would deadlock. A sound
// whose time is up is cleared on the way, so asking also updates the state.
bool playingLocked(Device& d)
{
    if (d.file.empty())
        return false;
    if (d.loop)
        return true;
    // The signed difference survives the wrap of the 32-bit tick count: with endTick 0x10 and a
    // current tick of 0xFFFFFFF0 it gives -32, still playing, where a plain comparison would call
    // the sound finished.
    if (static_cast<int32_t>(platform::RunLoop::tickCount() - d.endTick) >= 0) {
        d.file.clear();
        return false;
    }
    return true;
}

uint32_t le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Duration of a RIFF wave file in milliseconds; false when the file is no wave file.
bool waveDuration(const std::string& path, DWORD& ms)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[12];
    if (!in.read(reinterpret_cast<char*>(head), 12) || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    uint32_t byteRate = 0;
    for (;;) {
        unsigned char chunk[8];
        if (!in.read(reinterpret_cast<char*>(chunk), 8))
            return false;
        uint32_t size = le32(chunk + 4);
        if (memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < 16 || !in.read(reinterpret_cast<char*>(fmt), 16))
                return false;
            byteRate = le32(fmt + 8);
            // Sixteen bytes are already read, so only the rest is skipped, plus the pad byte after
            // an odd-sized chunk: size 18 skips 2 more.
            in.seekg(size - 16 + (size & 1), std::ios::cur);
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (byteRate == 0)
                return false;
            // The product needs 64 bits: 5,000,000 bytes times 1000 is past the 32-bit range. For
            // 176,400 bytes at 88,200 bytes per second the result is 2000 ms.
            ms = static_cast<DWORD>(uint64_t(size) * 1000 / byteRate);
            return true;
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
        if (!in)
            return false;
    }
}

bool isMidiFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char head[4];
    return in.read(head, 4) && memcmp(head, "MThd", 4) == 0;
}

} // namespace

BOOL PlaySoundA(LPCSTR sound, HMODULE, DWORD flags)
{
    Device& d = device();
    std::lock_guard<std::mutex> lk(d.m);
    if (!sound || (flags & SND_PURGE)) {
        d.file.clear();
        d.loop = false;
        return TRUE;
    }
    if ((flags & SND_NOSTOP) && playingLocked(d))
        return FALSE;
    std::string path = cp1252::toUtf8(sound);
    DWORD ms = 0;
    // Checked before any state changes, so a refused file leaves the running sound alone.
    if (!(flags & SND_MEMORY) && !waveDuration(path, ms)) {
        // Windows would play the default sound instead, unless told not to.
        return (flags & SND_NODEFAULT) ? FALSE : TRUE;
    }
    d.started.push_back(sound);
    if (!(flags & SND_ASYNC)) {
        // A synchronous sound has ended when the call returns.
        d.file.clear();
        d.loop = false;
        return TRUE;
    }
    d.file = sound;
    d.loop = (flags & SND_LOOP) != 0;
    d.endTick = platform::RunLoop::tickCount() + ms;
    return TRUE;
}

BOOL sndPlaySoundA(LPCSTR sound, UINT flags)
{
    return PlaySoundA(sound, nullptr, flags | (sound ? SND_FILENAME : 0));
}

MCIERROR mciSendCommandA(MCIDEVICEID id, UINT message, DWORD_PTR flags, DWORD_PTR param)
{
    Device& d = device();
    std::lock_guard<std::mutex> lk(d.m);
    switch (message) {
    case MCI_OPEN: {
        auto* p = reinterpret_cast<MCI_OPEN_PARMSA*>(param);
        if (!p)
            return MCIERR_UNRECOGNIZED_COMMAND;
        std::string type = (flags & MCI_OPEN_TYPE) && p->lpstrDeviceType ? p->lpstrDeviceType : "";
        for (char& c : type)
            c = platform::asciiLower(c);
        if (type != "sequencer")
            return MCIERR_INVALID_DEVICE_NAME;
        std::string element = (flags & MCI_OPEN_ELEMENT) && p->lpstrElementName ? p->lpstrElementName : "";
        if (element.empty() || !isMidiFile(cp1252::toUtf8(element)))
            return MCIERR_FILE_NOT_FOUND;
        // Ids count up from 1 and reset() does not restart them, so an id from before a reset does
        // not match a device opened later.
        p->wDeviceID = d.nextMci++;
        d.mci[p->wDeviceID] = element;
        return 0;
    }
    case MCI_CLOSE:
        return d.mci.erase(id) ? 0 : MCIERR_INVALID_DEVICE_ID;
    case MCI_STATUS:
    case MCI_PLAY:
    case MCI_STOP:
        // The id is checked first, so a closed or unknown one gets the id error and not the
        // missing-port error.
        if (!d.mci.count(id))
            return MCIERR_INVALID_DEVICE_ID;
        return message == MCI_STOP ? 0 : MCIERR_SEQ_NOMIDIPRESENT;
    default:
        return MCIERR_UNRECOGNIZED_COMMAND;
    }
}

namespace platform::sound {

bool isPlaying()
{
    Device& d = device();
    std::lock_guard<std::mutex> lk(d.m);
    return playingLocked(d);
}

std::string playingFile()
{
    Device& d = device();
    std::lock_guard<std::mutex> lk(d.m);
    return playingLocked(d) ? d.file : std::string();
}

bool isLooping()
{
    Device& d = device();
    std::lock_guard<std::mutex> lk(d.m);
    return playingLocked(d) && d.loop;
}

void finishCurrent()
{
    Device& d = device();
    std::lock_guard<std::mutex> lk(d.m);
    d.file.clear();
    d.loop = false;
}

std::vector<std::string> started()
{
    Device& d = device();
    std::lock_guard<std::mutex> lk(d.m);
    return d.started;
}

int openMciDevices()
{
    Device& d = device();
    std::lock_guard<std::mutex> lk(d.m);
    return static_cast<int>(d.mci.size());
}

void reset()
{
    Device& d = device();
    std::lock_guard<std::mutex> lk(d.m);
    d.file.clear();
    d.loop = false;
    d.started.clear();
    d.mci.clear();
}

} // namespace platform::sound
