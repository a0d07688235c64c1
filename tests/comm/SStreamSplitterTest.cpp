// The stream splitter's frame grammar: start byte, ids of 1 to 4 bytes, fixed lengths and
// 2- or 4-byte length prefixes, empty frames, unknown ids and getting back in step, raw
// mode, receivers of id 0, and the connector list.
#include "SStreamSplitter.h"

#include "Presenter.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Frame {
    int id;
    Bytes data;
    int value;
    bool operator==(const Frame& o) const { return id == o.id && data == o.data && value == o.value; }
};

std::ostream& operator<<(std::ostream& os, const Frame& f)
{
    os << "{id " << f.id << ", value " << f.value << ":";
    for (uint8_t b : f.data)
        os << ' ' << std::hex << int(b) << std::dec;
    return os << '}';
}

// Reports a frame format per id and records what it receives.
class Recorder : public SStreamReceiver {
public:
    struct Format {
        int length;
        int kind;
    };
    std::map<int, Format> formats;
    std::vector<int> accepted;          // ids it wants frames of (0: every byte)
    std::vector<Frame> frames;          // frames with id != 0
    Bytes bytes;                        // what came as single bytes (id 0)

    bool getFrameInfo(int id, int& length, int& kind) override
    {
        auto it = formats.find(id);
        if (it == formats.end())
            return false;
        length = it->second.length;
        kind = it->second.kind;
        return true;
    }
    bool acceptsId(int id) override
    {
        for (int a : accepted)
            if (a == id)
                return true;
        return false;
    }
    void receiveData(const SMem& data, int length, int id, int value) override
    {
        SMem& d = const_cast<SMem&>(data);
        if (id == 0 && length == 1) {
            bytes.push_back(d.getAt(0));
            return;
        }
        Bytes b;
        for (int i = 0; i < length; ++i)
            b.push_back(d.getAt(i));
        frames.push_back(Frame{id, b, value});
    }
};

// The formats the grammar cases use.
Recorder standardRecorder()
{
    Recorder r;
    r.formats = {
        {7, {3, 0}},             // fixed 3
        {5, {0, -2}},            // 16-bit length in front
        {8, {0, -4}},            // 32-bit length in front
        {6, {0, 0}},             // fixed 0: an id alone
        {0x0201, {1, 0}},        // two-byte id
        {0x030201, {2, 0}},      // three-byte id
        {0x04030201, {2, 0}},    // four-byte id
    };
    r.accepted = {0, 7, 5, 8, 6, 0x0201, 0x030201, 0x04030201};
    return r;
}

void feed(SStreamSplitter& s, const Bytes& bytes)
{
    for (uint8_t b : bytes)
        s.onStreamData(b);
}

struct SplitCase {
    const char* what;
    int idWidth;
    bool startByteMode;
    Bytes input;
    std::vector<Frame> frames;
    const char* error;   // text expected in the last error, "" for none
};

TEST(StreamSplitter, FrameGrammar)
{
    const int v = 42;
    const SplitCase cases[] = {
        {"fixed length", 1, false, {0x07, 0x01, 0x02, 0x03}, {{7, {1, 2, 3}, v}}, ""},
        {"two frames in a row", 1, false, {0x07, 1, 2, 3, 0x07, 4, 5, 6}, {{7, {1, 2, 3}, v}, {7, {4, 5, 6}, v}}, ""},
        {"start byte", 1, true, {0x11, 0x07, 0xC5, 0x07, 0x01, 0x02, 0x03}, {{7, {1, 2, 3}, v}}, ""},
        {"start byte between frames", 1, true, {0xC5, 7, 1, 2, 3, 0x99, 0xC5, 7, 4, 5, 6}, {{7, {1, 2, 3}, v}, {7, {4, 5, 6}, v}}, ""},
        {"16-bit length", 1, false, {0x05, 0x02, 0x00, 0xAA, 0xBB}, {{5, {0xAA, 0xBB}, v}}, ""},
        {"32-bit length", 1, false, {0x08, 0x03, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC}, {{8, {0xAA, 0xBB, 0xCC}, v}}, ""},
        {"length bytes that look like a start byte", 1, true, {0xC5, 0x05, 0xC5, 0x00}, {}, ""},
        {"two-byte id", 2, false, {0x01, 0x02, 0xFF}, {{0x0201, {0xFF}, v}}, ""},
        {"three-byte id", 3, false, {0x01, 0x02, 0x03, 0x10, 0x20}, {{0x030201, {0x10, 0x20}, v}}, ""},
        {"four-byte id", 4, false, {0x01, 0x02, 0x03, 0x04, 0x10, 0x20}, {{0x04030201, {0x10, 0x20}, v}}, ""},
        {"four-byte id with start byte", 4, true, {0xC5, 0x01, 0x02, 0x03, 0x04, 0x10, 0x20}, {{0x04030201, {0x10, 0x20}, v}}, ""},
        // A declared length of 0 is an empty frame; the next byte starts the next frame.
        {"declared length 0", 1, false, {0x05, 0x00, 0x00, 0x07, 1, 2, 3}, {{5, {}, v}, {7, {1, 2, 3}, v}}, ""},
        {"declared length 0, 32 bits", 1, false, {0x08, 0, 0, 0, 0, 0x07, 1, 2, 3}, {{8, {}, v}, {7, {1, 2, 3}, v}}, ""},
        {"fixed length 0", 1, false, {0x06, 0x07, 1, 2, 3}, {{6, {}, v}, {7, {1, 2, 3}, v}}, ""},
        // An unknown id ends its frame at once: the byte after it is not stored, it is the
        // next frame's first byte.
        {"unknown id", 1, false, {0x09}, {}, "ID 9 "},
        {"unknown id, the byte after it is read as the next id", 1, false, {0x09, 0x41}, {}, "ID 65 "},
        {"unknown id, then a frame", 1, false, {0x09, 0x07, 1, 2, 3}, {{7, {1, 2, 3}, v}}, "ID 9 "},
        {"unknown id, start byte right after", 1, true, {0xC5, 0x09, 0xC5, 0x07, 1, 2, 3}, {{7, {1, 2, 3}, v}}, "ID 9 "},
        {"unknown id, payload skipped up to the start byte", 1, true, {0xC5, 0x09, 1, 2, 0xC5, 0x07, 1, 2, 3}, {{7, {1, 2, 3}, v}}, "ID 9 "},
        {"unknown two-byte id", 2, false, {0x09, 0x01, 0x01, 0x02, 0xEE}, {{0x0201, {0xEE}, v}}, "ID 265 "},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r = standardRecorder();
        SStreamSplitter s;
        s.setIdWidth(c.idWidth);
        s.setStartByteMode(c.startByteMode);
        ASSERT_TRUE(s.connect(&r, v));
        feed(s, c.input);
        EXPECT_EQ(r.frames, c.frames);
        EXPECT_EQ(r.bytes, c.input);   // receivers of id 0 see every byte
        std::string error = s.getLastError().getBuffer();
        if (*c.error)
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        else
            EXPECT_EQ(error, "");
    }
}

TEST(StreamSplitter, UnknownIdText)
{
    Recorder r = standardRecorder();
    SStreamSplitter s;
    s.connect(&r, 1);
    feed(s, {0x09});
    EXPECT_STREQ(s.getLastError().getBuffer(),
                 "Fehler: SStreamSplitter::onStreamData(..) Es konnte kein Receiver-Eintrag f\xFCr die ID 9 gefunden werden.");
}

TEST(StreamSplitter, LargeFrameGrowsTheBuffer)
{
    Recorder r = standardRecorder();
    SStreamSplitter s;
    s.connect(&r, 0);
    Bytes input{0x05, 0xB8, 0x0B};   // 3000 bytes
    Bytes payload;
    for (int i = 0; i < 3000; ++i)
        payload.push_back(uint8_t(i * 7));
    input.insert(input.end(), payload.begin(), payload.end());
    feed(s, input);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0].data, payload);
}

TEST(StreamSplitter, RawModeParsesNoFramesAndKeepsTheParserState)
{
    Recorder r = standardRecorder();
    SStreamSplitter s;
    s.connect(&r, 3);
    EXPECT_FALSE(s.setRawMode(true));
    EXPECT_TRUE(s.setRawMode(true));
    feed(s, {0x07, 0x01, 0x02, 0x03, 0x04});
    EXPECT_TRUE(r.frames.empty());
    EXPECT_EQ(r.bytes, (Bytes{7, 1, 2, 3, 4}));

    // The id was taken while raw; the frame follows once raw mode is off.
    SStreamSplitter t;
    t.connect(&r, 3);
    t.setRawMode(true);
    feed(t, {0x07});
    EXPECT_TRUE(t.setRawMode(false));
    feed(t, {0x01, 0x02, 0x03});
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0], (Frame{7, {1, 2, 3}, 3}));
}

TEST(StreamSplitter, ReceiversByIdAndOrder)
{
    Recorder first;     // decides the format of id 7
    first.formats = {{7, {2, 0}}};
    first.accepted = {7};
    Recorder second;    // would say 3, but is asked only when the first does not know
    second.formats = {{7, {3, 0}}, {4, {1, 0}}};
    second.accepted = {7, 4};
    Recorder bytesOnly;
    bytesOnly.accepted = {0};

    SStreamSplitter s;
    s.connect(&first, 1);
    s.connect(&second, 2);
    s.connect(&bytesOnly, 3);
    feed(s, {0x07, 0xA1, 0xA2, 0x04, 0xB1});
    EXPECT_EQ(first.frames, (std::vector<Frame>{{7, {0xA1, 0xA2}, 1}}));
    EXPECT_EQ(second.frames, (std::vector<Frame>{{7, {0xA1, 0xA2}, 2}, {4, {0xB1}, 2}}));
    EXPECT_TRUE(bytesOnly.frames.empty());
    EXPECT_EQ(bytesOnly.bytes, (Bytes{0x07, 0xA1, 0xA2, 0x04, 0xB1}));
    EXPECT_TRUE(first.bytes.empty());
}

class KeepingSplitter : public SStreamSplitter {
public:
    std::vector<int> kept;
    bool onFrame(SMem&, int& length, int& id) override
    {
        if (id != 7)
            return false;
        kept.push_back(length);
        return true;
    }
};

TEST(StreamSplitter, OnFrameMayKeepAFrame)
{
    Recorder r = standardRecorder();
    KeepingSplitter s;
    s.connect(&r, 0);
    feed(s, {0x07, 1, 2, 3, 0x05, 0x01, 0x00, 0x99});
    EXPECT_EQ(s.kept, (std::vector<int>{3}));
    EXPECT_EQ(r.frames, (std::vector<Frame>{{5, {0x99}, 0}}));
}

TEST(StreamSplitter, ConnectAndDisconnect)
{
    Recorder a = standardRecorder();
    Recorder b = standardRecorder();
    SStreamSplitter s;
    EXPECT_TRUE(s.connect(&a, 1));
    EXPECT_TRUE(s.connect(&a, 1));   // the same pair twice
    EXPECT_TRUE(s.connect(&a, 2));
    EXPECT_TRUE(s.connect(&b, 1));
    EXPECT_EQ(s.getConnectorCount(), 4);
    EXPECT_TRUE(s.disconnect(&a, 1));   // removes both
    EXPECT_EQ(s.getConnectorCount(), 2);
    feed(s, {0x07, 1, 2, 3});
    EXPECT_EQ(a.frames, (std::vector<Frame>{{7, {1, 2, 3}, 2}}));
    EXPECT_EQ(b.frames, (std::vector<Frame>{{7, {1, 2, 3}, 1}}));
    EXPECT_TRUE(s.disconnectAll());
    EXPECT_EQ(s.getConnectorCount(), 0);
    feed(s, {0x07, 1, 2, 3});
    EXPECT_EQ(a.frames.size(), 1u);
}

TEST(StreamSplitter, ResetStartsOverInTheMiddleOfAFrame)
{
    Recorder r = standardRecorder();
    SStreamSplitter s;
    s.setStartByteMode(true);
    s.connect(&r, 0);
    feed(s, {0xC5, 0x07, 0x01});
    s.reset();
    feed(s, {0x02, 0xC5, 0x07, 4, 5, 6});
    EXPECT_EQ(r.frames, (std::vector<Frame>{{7, {4, 5, 6}, 0}}));
}

TEST(ConnectorList, OutOfRange)
{
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    Recorder r;
    ConnectorList list;
    list.add(Connector(&r, 5));
    EXPECT_EQ(list.getAt(0).pReceiver, &r);
    EXPECT_EQ(list.getAt(0).nValue, 5);

    // Reading outside gives an empty connector without a message.
    Connector& empty = list.getAt(3);
    EXPECT_EQ(empty.pReceiver, nullptr);
    EXPECT_EQ(empty.nValue, 0);
    EXPECT_EQ(presenter.callCount(), 0u);

    // Writing outside shows the getAt message and changes nothing.
    EXPECT_FALSE(list.setAt(1, Connector(&r, 9)));
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_NE(presenter.lastCall().text.find("Fehler in der Liste: ConnectorList.getAt(..)"), std::string::npos);
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_EQ(list.getAt(0).nValue, 5);
}

}  // namespace
