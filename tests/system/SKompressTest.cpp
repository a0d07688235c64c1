// LZSS compression: the stream format read exactly (vectors worked out by hand), round
// trips of every size class, truncated streams and the identifier check.
#include "SKompress.h"
#include "SMem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Compress and expand return an SMem by reference, so this copy keeps a result usable after the
// next call on the same SKompress.
Bytes toBytes(SMem& m)
{
    return Bytes(m.getBuffer(), m.getBuffer() + m.getSize());
}

Bytes expand(SKompress& k, const Bytes& in)
{
    return toBytes(k.expand(in.data(), static_cast<uint32_t>(in.size())));
}

Bytes compress(SKompress& k, const Bytes& in)
{
    return toBytes(k.compress(in.data(), static_cast<uint32_t>(in.size())));
}

Bytes kompressText(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

TEST(SKompressTest, ExpandsHandWorkedVectors)
{
    // Each case pairs a complete stream, identifier included, with the exact bytes it must expand
    // to.
    struct Case {
        Bytes stream;
        Bytes expected;
    };
    // After the identifier 74 72 0C comes a flag byte, read from its lowest bit up: 1 announces a
    // literal byte, 0 a two-byte match. The first match byte holds the low 8 bits of the window
    // position; the second holds the upper 4 bits in its high nibble and the length less 3 in its
    // low one. EE FF is therefore position 0xFEE = 4078 and length 15 + 3 = 18. No length is
    // stored, so the end of the input ends the expansion and unused flag bits are ignored.
    const Case cases[] = {
        // Three literals: flag bits 1, 1, 1.
        {{0x74, 0x72, 0x0C, 0x07, 0x61, 0x62, 0x63}, kompressText("abc")},
        // A literal, then a match at 4078 (where the literal went) of 18 bytes, which
        // overlaps the bytes it produces.
        {{0x74, 0x72, 0x0C, 0x01, 0x41, 0xEE, 0xFF}, Bytes(19, 'A')},
        // A match at position 0 of 18 bytes of the blank-filled window.
        {{0x74, 0x72, 0x0C, 0x00, 0x00, 0x0F}, Bytes(18, ' ')},
        // The identifier alone.
        {{0x74, 0x72, 0x0C}, {}},
    };
    // One object serves all cases, so a window or output left over from one stream would show up
    // in the next.
    SKompress k;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.stream));
        EXPECT_EQ(expand(k, c.stream), c.expected);
        EXPECT_TRUE(k.isOk());
        EXPECT_EQ(std::string(k.getErrorText().getBuffer()), "");
    }
}

TEST(SKompressTest, CompressesToTheCodersOutput)
{
    SKompress k;
    // Empty input still yields the three identifier bytes, which the expander needs to accept the
    // stream.
    EXPECT_EQ(compress(k, {}), Bytes({0x74, 0x72, 0x0C}));
    EXPECT_EQ(compress(k, kompressText("abc")), Bytes({0x74, 0x72, 0x0C, 0x07, 0x61, 0x62, 0x63}));

    // 100 equal bytes: one literal, then matches that overlap what they produce.
    Bytes run(100, 'A');
    Bytes packed = compress(k, run);
    // Stops here on a short result, because the lines below index up to packed[6].
    ASSERT_GE(packed.size(), 7u);
    EXPECT_EQ(packed[3] & 1, 1);
    EXPECT_EQ(packed[4], 'A');
    EXPECT_EQ(packed[5], 0xEE);   // match at 4078, right behind the literal
    // Together with 0xEE the high nibble F gives 0xFEE = 4078. The low nibble is masked out, so
    // the length of this match is not pinned down.
    EXPECT_EQ(packed[6] & 0xF0, 0xF0);
    // After the literal 99 bytes remain, which take at least six matches of up to 18 bytes. The
    // smallest result is 3 + 1 flag byte + 1 literal + 6 * 2 = 17 bytes, so the limit leaves some
    // slack.
    EXPECT_LT(packed.size(), 25u);
    EXPECT_EQ(expand(k, packed), run);
}

TEST(SKompressTest, RoundTripsFromEmptyToThreeWindows)
{
    // The fixed seed makes the data the same on every run, so a failing size and kind can be
    // repeated.
    std::mt19937 rng(4711);
    // The sizes sit on and beside the limits of the format: the longest match of 18, the start
    // position 4078, the window of 4096 bytes and its multiples.
    const int sizes[] = {0, 1, 2, 3, 17, 18, 19, 100, 4077, 4078, 4095, 4096, 4097, 8191, 8192, 8193, 12287, 12288};
    const char* kinds[] = {"random", "one byte", "blanks", "pattern", "words"};
    SKompress k;
    for (int size : sizes) {
        for (int kind = 0; kind < 5; ++kind) {
            SCOPED_TRACE(std::to_string(size) + " bytes " + kinds[kind]);
            const char* words[] = {"avr ", "flash ", "eeprom ", "fuse ", "lock ", "\r\n"};
            Bytes data;
            while (data.size() < static_cast<size_t>(size)) {
                switch (kind) {
                case 0: data.push_back(static_cast<uint8_t>(rng())); break;
                case 1: data.push_back(0x55); break;
                case 2: data.push_back(' '); break;
                // The pattern repeats every 251 bytes, well inside the window, so matches are
                // possible once the first period has gone out as literals.
                case 3: data.push_back(static_cast<uint8_t>(data.size() % 251)); break;
                default:
                    for (const char* w = words[rng() % 6]; *w; ++w)
                        data.push_back(static_cast<uint8_t>(*w));
                    break;
                }
            }
            // Whole words are appended, so the loop can overshoot; this cuts the data back to the
            // exact size under test.
            data.resize(static_cast<size_t>(size));
            Bytes packed = compress(k, data);
            ASSERT_TRUE(k.isOk());
            EXPECT_EQ(k.getProgress(), 100);
            // Random bytes are left out because they hardly match: eight literals cost nine bytes.
            // Short inputs are left out because identifier and first literals weigh too much; the
            // smallest size checked here is 4077.
            if (kind != 0 && size > 100) {
                EXPECT_LT(packed.size(), data.size() / 2);
            }
            Bytes back = expand(k, packed);
            ASSERT_TRUE(k.isOk());
            EXPECT_EQ(back, data);
        }
    }
}

TEST(SKompressTest, SameInputGivesSameOutputOnAUsedObject)
{
    Bytes data;
    // 7 and 16 share no factor, so all 16 digits appear before the sequence repeats.
    for (int i = 0; i < 5000; ++i)
        data.push_back(static_cast<uint8_t>("0123456789abcdef"[(i * 7) % 16]));
    SKompress fresh;
    Bytes first = compress(fresh, data);
    SKompress used;
    // 9000 bytes are more than two windows, so the used object has had its whole window
    // overwritten before the comparison.
    compress(used, Bytes(9000, 0xA5));
    expand(used, {0x74, 0x72, 0x0C, 0x00, 0x10, 0x0F});
    // Any window content or search state carried over from the earlier calls would change the
    // matches chosen, and with them the output.
    EXPECT_EQ(compress(used, data), first);
}

TEST(SKompressTest, TruncatedStreamGivesWhatWasProduced)
{
    std::string original;
    for (int i = 0; i < 300; ++i)
        original += "line " + std::to_string(i % 17) + " of the board list\n";
    SKompress k;
    Bytes packed = compress(k, kompressText(original));
    // The first three cuts leave the identifier alone, then a flag byte without an item, then one
    // complete item. The others fall wherever the stream happens to be, possibly between the two
    // bytes of a match.
    for (size_t cut : {size_t(3), size_t(4), size_t(5), packed.size() / 3, packed.size() / 2 + 1, packed.size() - 1}) {
        SCOPED_TRACE(cut);
        Bytes part(packed.begin(), packed.begin() + static_cast<long>(cut));
        Bytes back = expand(k, part);
        // A stream that stops early is not an error: the caller gets a correct beginning of the
        // data and no hint that the rest is absent.
        EXPECT_TRUE(k.isOk());
        EXPECT_EQ(std::string(k.getErrorText().getBuffer()), "");
        EXPECT_EQ(k.getProgress(), 100);
        ASSERT_LE(back.size(), original.size());
        EXPECT_EQ(std::string(back.begin(), back.end()), original.substr(0, back.size()));
    }
    // A match whose second byte is missing produces nothing for it.
    EXPECT_EQ(expand(k, {0x74, 0x72, 0x0C, 0x01, 0x41, 0x00}), kompressText("A"));
}

TEST(SKompressTest, WrongIdentifierGivesEmptyBlockAndText)
{
    // In turn: nothing at all, an identifier cut short, a wrong third byte, the identifier one
    // byte too late, and plain text.
    const Bytes cases[] = {
        {},
        {0x74, 0x72},
        {0x74, 0x72, 0x0D, 0x07, 0x61, 0x62, 0x63},
        {0x00, 0x74, 0x72, 0x0C},
        kompressText("<?xml version=\"1.0\"?>"),
    };
    SKompress k;
    for (const Bytes& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        EXPECT_TRUE(expand(k, c).empty());
        EXPECT_FALSE(k.isOk());
        EXPECT_EQ(std::string(k.getErrorText().getBuffer()),
                  "Ung\xFCltige komprimierte Daten bzw. fehlerhafte Kennung.");
    }
    // The next good operation clears the failure.
    EXPECT_EQ(expand(k, {0x74, 0x72, 0x0C, 0x01, 0x7A}), kompressText("z"));
    EXPECT_TRUE(k.isOk());
    EXPECT_EQ(std::string(k.getErrorText().getBuffer()), "");
}

TEST(SKompressTest, ProgressOnEmptyAndLargeInput)
{
    SKompress k;
    EXPECT_EQ(k.getProgress(), 100);   // nothing to do
    k.compress(nullptr, 0);
    EXPECT_EQ(k.getProgress(), 100);

    // 45 MB of literal groups: (size - remaining) x 100 no longer fits in 32 bits.
    const size_t groups = 5 * 1000 * 1000;
    // Flag byte 0xFF marks all eight following bytes as literals, so 9 bytes of input give 8 of
    // output.
    const uint8_t group[9] = {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    Bytes stream(3 + groups * 9);
    stream[0] = 0x74;
    stream[1] = 0x72;
    stream[2] = 0x0C;
    for (size_t g = 0; g < groups; ++g)
        std::memcpy(&stream[3 + g * 9], group, 9);
    // Called directly, not through the helper, which would copy the 40,000,000 bytes of output
    // once more.
    SMem& out = k.expand(stream.data(), static_cast<uint32_t>(stream.size()));
    EXPECT_TRUE(k.isOk());
    EXPECT_EQ(out.getSize(), static_cast<int>(groups * 8));
    EXPECT_EQ(k.getProgress(), 100);
}

}  // namespace
