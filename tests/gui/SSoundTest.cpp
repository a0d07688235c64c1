// The sound player on the null sound device: the queue waits for the present sound,
// looping wave music comes back after queued sounds, the music kind by extension.
#include "GuiTestSupport.h"
#include "SSound.h"
#include "SoundOut.h"

#include <cstdint>
#include <string>

namespace {

// A wave file of 8000 bytes per second playing for the given time.
std::string waveBytes(unsigned milliseconds)
{
    uint32_t data = milliseconds * 8;
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string s = "RIFF" + u32(36 + data) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) + u32(8000) + u32(8000) +
                    u16(1) + u16(8) + "data" + u32(data);
    s.append(data, '\x80');
    return s;
}

class SSoundTest : public GuiTest {
protected:
    void SetUp() override
    {
        platform::sound::reset();
        a = folder.write("a.wav", waveBytes(60000));
        b = folder.write("b.wav", waveBytes(60000));
        music = folder.write("Music.WAV", waveBytes(60000));
    }
    void TearDown() override { platform::sound::reset(); }
    std::string a, b, music;
};

TEST_F(SSoundTest, QueuedSoundsFollowEachOther)
{
    SSound sound;
    sound.queue(a.c_str());
    sound.queue(b.c_str());
    EXPECT_EQ(sound.getQueue().getCount(), 2);
    EXPECT_FALSE(platform::sound::isPlaying());
    sound.tick();
    EXPECT_EQ(platform::sound::playingFile(), a);
    EXPECT_EQ(sound.getQueue().getCount(), 1);
    sound.tick();   // the first still plays: the second waits
    EXPECT_EQ(platform::sound::playingFile(), a);
    EXPECT_EQ(sound.getQueue().getCount(), 1);
    platform::sound::finishCurrent();
    sound.tick();
    EXPECT_EQ(platform::sound::playingFile(), b);
    EXPECT_EQ(sound.getQueue().getCount(), 0);
}

TEST_F(SSoundTest, StopAllEndsTheSoundAndDropsTheQueue)
{
    SSound sound;
    sound.queue(a.c_str());
    sound.queue(b.c_str());
    sound.tick();
    sound.stopAll();
    EXPECT_FALSE(platform::sound::isPlaying());
    EXPECT_EQ(sound.getQueue().getCount(), 0);
    sound.tick();
    EXPECT_FALSE(platform::sound::isPlaying());
}

TEST_F(SSoundTest, LoopingMusicComesBackAfterAQueuedSound)
{
    SSound sound;
    EXPECT_EQ(sound.setMusic(music.c_str()), 1);   // ".WAV" in capitals
    EXPECT_TRUE(platform::sound::isLooping());
    EXPECT_NE(sound.isMusicPlaying(), 0);
    // While the music plays a queued sound plays at once, in its place.
    sound.queue(a.c_str());
    EXPECT_EQ(sound.getQueue().getCount(), 0);
    EXPECT_EQ(platform::sound::playingFile(), a);
    EXPECT_FALSE(platform::sound::isLooping());
    sound.tick();   // the sound still plays: the music waits
    EXPECT_EQ(platform::sound::playingFile(), a);
    platform::sound::finishCurrent();
    sound.tick();
    EXPECT_TRUE(platform::sound::isLooping());
    EXPECT_STREQ(sound.getMusicFile().getBuffer(), music.c_str());
}

TEST_F(SSoundTest, MusicKindByExtension)
{
    SSound sound;
    std::string text = folder.write("song.txt", "x");
    std::string midi = folder.write("song.mid", std::string("MThd") + std::string(10, '\0'));
    EXPECT_EQ(sound.setMusic(text.c_str()), 0);
    EXPECT_FALSE(platform::sound::isPlaying());
    EXPECT_EQ(sound.setMusic(midi.c_str()), 2);
    // The null sequencer has no output port: the device is closed again at once.
    EXPECT_EQ(platform::sound::openMciDevices(), 0);
}

TEST_F(SSoundTest, PlayingAMissingFileIsLogged)
{
    SSound sound;
    sound.play("fehlt.wav", false);
    EXPECT_NE(error.getProtocol().find("SSound::play() -> Fehler beim Abspielen von :fehlt.wav"), -1);
    sound.play(a.c_str(), false);
    EXPECT_EQ(platform::sound::playingFile(), a);
}

} // namespace
