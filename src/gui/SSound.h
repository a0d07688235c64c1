#pragma once
// SSound: the application's sound player. Single sounds at once, a queue of sounds played
// one after another (tick, called on the application timer, starts the next one once the
// present one has ended), and background music that loops (.wav) or runs on the MIDI
// sequencer (.mid). File names are resolved by the resource manager.
#include "SString.h"
#include "SStringList.h"

#include <functional>

class SSound {
public:
    SSound() = default;
    SSound(const SSound&) = delete;
    SSound& operator=(const SSound&) = delete;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SSound"; }
    virtual ~SSound();

    // Plays one file at once (waiting for its end when wait is set).
    void play(const SString& file, bool wait);
    // Adds a sound to the queue, or plays it at once while the looping music plays.
    void queue(const SString& file);
    // One step of the queue and of the looping music.
    void tick();
    // Sets and starts the music: returns its kind (0 none, 1 wave, 2 MIDI).
    int setMusic(const SString& file);
    void startMusic();
    // Empties the queue and stops the sound that plays.
    void stopAll();
    // True while tick has something to do: a queued sound, or looping music to keep going.
    bool wantsTicks() const { return soundQueue.getCount() > 0 || musicKind == 1; }
    // Called when a sound is queued or music is set: the owner of the ticks starts them.
    std::function<void()> onWantsTicks;

    int getMusicKind() const { return musicKind; }
    const SString& getMusicFile() const { return musicFile; }
    int isMusicPlaying() const { return musicPlaying; }
    const SStringList& getQueue() const { return soundQueue; }

private:
    SString resolve(const SString& file) const;
    void closeMidi();

    int musicKind = 0;
    SString musicFile;
    int musicPlaying = 0;
    SStringList soundQueue;
    unsigned midiDevice = 0;
};
