#pragma once
// Cuts a byte stream into frames and hands each frame to the receivers registered for its
// id. A frame is [start byte, in start-byte mode] [id: 1 to 4 bytes, least significant
// first] [length: 2 or 4 bytes little-endian, when the receiver says so] [payload].
// A receiver that accepts id 0 sees every byte of the stream unframed.
#include "SArrayList.h"
#include "SMem.h"
#include "SString.h"

#include <cstdint>
#include <mutex>

class SStreamReceiver {
public:
    // True when this receiver handles frames of the id; lengthKind is then 0 (payload of the
    // fixed length given in length), -2 or -4 (payload preceded by a 16- or 32-bit
    // little-endian length).
    virtual bool getFrameInfo(int id, int& length, int& lengthKind);
    // True when the receiver wants frames of the id; asked with 0 for every single byte.
    virtual bool acceptsId(int id);
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SStreamReceiver"; }
    virtual ~SStreamReceiver() = default;
    // A frame (its payload in the first length bytes of data) or one byte (length 1, id 0);
    // value is the number given when the receiver was connected.
    virtual void receiveData(const SMem& data, int length, int id, int value);
};

class Connector {
public:
    Connector() = default;
    Connector(SStreamReceiver* receiver, int value);
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "Connector"; }
    virtual ~Connector() = default;
    Connector(const Connector&) = default;
    Connector& operator=(const Connector&) = default;

    bool operator==(const Connector& other) const { return pReceiver == other.pReceiver && nValue == other.nValue; }

    SStreamReceiver* pReceiver = nullptr;   // not owned
    int32_t nValue = 0;
};

// The connectors of a splitter. Reading outside the range gives an empty connector
// without a message; writing outside it shows the getAt range message.
class ConnectorList : public SObjectArrayList<Connector> {
public:
    ConnectorList() : SObjectArrayList<Connector>(SListRange::SilentSpare) {}
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "ConnectorList"; }
};

class SStreamSplitter {
public:
    SStreamSplitter();
    SStreamSplitter(const SStreamSplitter&) = delete;
    SStreamSplitter& operator=(const SStreamSplitter&) = delete;

    // Feeds one byte (from the thread that reads the stream).
    virtual void onStreamData(uint8_t byte);
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SStreamSplitter"; }
    virtual ~SStreamSplitter();
    // Offered every complete frame first; true keeps the frame from the receivers.
    virtual bool onFrame(SMem& data, int& length, int& id);

    bool connect(SStreamReceiver* receiver, int value);
    bool disconnect(SStreamReceiver* receiver, int value);
    bool disconnectAll();
    // Sets raw mode (no frames are parsed) and returns the previous setting.
    bool setRawMode(bool raw);
    void setStartByteMode(bool on);
    void setStartByte(uint8_t byte);
    // Number of id bytes, 1 to 4.
    void setIdWidth(int width);
    void reset();

    const SString& getLastError() const { return lastError; }
    int getConnectorCount() const;

private:
    bool framingStep(uint8_t byte);
    // Looks up the receiver of the current id. False when the frame ended there (no
    // receiver, or an empty frame that has been delivered).
    bool beginFrame();
    void deliverFrame();
    void endFrame();

    mutable std::recursive_mutex mutex;
    SString lastError;
    uint8_t startByte = 0xC5;
    int idWidth = 1;
    ConnectorList connectors;
    SMem frameBuffer;
    SMem byteBuffer;
    int currentId = 0;
    int frameLength = -1;
    int framePosition = -1;
    bool waitingForStart = false;
    bool startByteMode = false;
    bool rawMode = false;
    int lengthKind = 0;
    bool readingId = true;
    int idBytesRead = 0;
    bool readingLength = false;   // the length prefix of kind -2 or -4 is being read
};
