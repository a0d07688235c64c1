/*
 * Plays single sounds, queued sounds and .wav music through PlaySound, which plays one sound at a
 * time, and .mid music through an MCI sequencer device. File names go through resolve before use,
 * and setMusic keeps the resolved name so that startMusic can be repeated. tick serves the queue
 * before the music: it retries the .wav loop only when nothing is queued. The id in midiDevice is
 * held from a successful open until closeMidi.
 */
#include "SSound.h"

#include "SError.h"
#include "SResources.h"
#include "SoundOut.h"

SSound::~SSound()
{
    // An open sequencer device would otherwise outlive the object that holds its id.
    closeMidi();
}

SString SSound::resolve(const SString& file) const
{
    SString path = SResources::instance().getFile(file);
    // A name the resource manager does not know is tried as it was given.
    return path.isEmpty() ? file : path;
}

void SSound::play(const SString& file, bool wait)
{
    SString path = resolve(file);
    // Without SND_ASYNC the call blocks until the sound has ended. SND_NODEFAULT keeps Windows
    // from playing its default sound when the file is missing.
    DWORD flags = SND_FILENAME | SND_NODEFAULT | (wait ? 0 : SND_ASYNC);
    if (!PlaySoundA(path, nullptr, flags)) {
        SString text("SSound::play() -> Fehler beim Abspielen von :");
        text += file;
        SError::instance().log(text, 0);
    }
}

void SSound::queue(const SString& file)
{
    SString path = resolve(file);
    if (!musicPlaying)
        soundQueue.add(path);
    else
        PlaySoundA(path, nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
    if (wantsTicks() && onWantsTicks)
        onWantsTicks();
}

void SSound::tick()
{
    if (soundQueue.getCount() > 0) {
        // SND_NOSTOP: refused while another sound plays, so queued sounds never cut in.
        if (PlaySoundA(soundQueue.getAt(0), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT | SND_NOSTOP))
            soundQueue.removeAt(0);
        // The music waits for a later tick, even if the last queued sound was started just now.
        return;
    }
    if (musicKind == 1)
        startMusic();
}

int SSound::setMusic(const SString& file)
{
    closeMidi();
    // Kept as resolved: file names are case-sensitive here (only the extension test
    // ignores case).
    musicFile = resolve(file);
    SString ext = file.right(4);
    // The kind depends on the last four characters of the name as given: "Theme.WAV" yields ".wav"
    // and kind 1, while "Theme.ogg" yields 0, for which startMusic does nothing.
    ext.toLower();
    musicKind = ext == SString(".wav") ? 1 : ext == SString(".mid") ? 2 : 0;
    startMusic();
    if (wantsTicks() && onWantsTicks)
        onWantsTicks();
    return musicKind;
}

void SSound::startMusic()
{
    if (musicKind == 1) {
        musicPlaying = PlaySoundA(musicFile, nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT | SND_LOOP | SND_NOSTOP);
        return;
    }
    if (musicKind != 2)
        return;
    // startMusic can be called again without setMusic, so a device still open is closed before its
    // id is overwritten.
    closeMidi();
    MCI_OPEN_PARMSA open{};
    open.lpstrDeviceType = "sequencer";
    open.lpstrElementName = musicFile;
    if (mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)) != 0)
        return;
    midiDevice = open.wDeviceID;
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_SEQ_STATUS_PORT;
    // A device that cannot report its port is closed at once and nothing is played.
    if (mciSendCommandA(midiDevice, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)) != 0) {
        closeMidi();
        return;
    }
    MCI_PLAY_PARMS playParms{};
    if (mciSendCommandA(midiDevice, MCI_PLAY, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&playParms)) != 0)
        closeMidi();
}

void SSound::stopAll()
{
    soundQueue.removeAll();
    // A null name stops the present sound. The MIDI device and musicKind are left alone, so with
    // kind 1 the next tick calls startMusic again.
    sndPlaySoundA(nullptr, 0);
}

void SSound::closeMidi()
{
    // 0 stands for no open device, which makes a repeated close harmless.
    if (!midiDevice)
        return;
    mciSendCommandA(midiDevice, MCI_CLOSE, 0, 0);
    midiDevice = 0;
}
