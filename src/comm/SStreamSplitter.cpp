/*
 * Parses a byte stream one byte at a time and passes the frames found to the connected receivers.
 * onStreamData drives it: framingStep takes the start and id bytes, beginFrame asks the receivers
 * for the payload's layout, the payload gathers in frameBuffer, and deliverFrame hands it out
 * before endFrame readies the parser for the next id. The parser's state and the connector list
 * share one recursive mutex, held during the callbacks, so a receiver may call back into the
 * splitter from the same thread.
 */
#include "SStreamSplitter.h"

#include "SDebug.h"

namespace {

// Frame buffers grow in steps of this many bytes.
constexpr int kGrowStep = 1000;
// A declared length up to this size is allocated at once; larger frames grow as they come.
constexpr int kPreallocateLimit = 1 << 20;

}  // namespace

bool SStreamReceiver::getFrameInfo(int, int&, int&) { return false; }
bool SStreamReceiver::acceptsId(int) { return false; }
void SStreamReceiver::receiveData(const SMem&, int, int, int) {}

Connector::Connector(SStreamReceiver* receiver, int value) : pReceiver(receiver), nValue(value)
{
    SString line;
    line.format("Connector::Connector(..) new Connector(%08X)", unsigned(reinterpret_cast<uintptr_t>(receiver)));
    SDebug::instance().print(line);
}

SStreamSplitter::SStreamSplitter() : frameBuffer(5), byteBuffer(1)
{
    reset();
}

SStreamSplitter::~SStreamSplitter() = default;

bool SStreamSplitter::onFrame(SMem&, int&, int&)
{
    return false;
}

bool SStreamSplitter::connect(SStreamReceiver* receiver, int value)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    connectors.add(Connector(receiver, value));
    SString line;
    line.format("SStreamSplitter::connect(..) conectionNr=%d", connectors.getCount());
    SDebug::instance().print(line);
    return true;
}

bool SStreamSplitter::disconnect(SStreamReceiver* receiver, int value)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Runs backwards so that a removal does not shift entries still to be checked. connect accepts
    // duplicates, and every entry equal to the pair goes.
    for (int i = connectors.getCount() - 1; i >= 0; --i) {
        const Connector& c = connectors.getAt(i);
        if (c.pReceiver == receiver && c.nValue == value)
            connectors.removeAt(i);
    }
    return true;
}

bool SStreamSplitter::disconnectAll()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    connectors.removeAll();
    return true;
}

int SStreamSplitter::getConnectorCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return connectors.getCount();
}

bool SStreamSplitter::setRawMode(bool raw)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    bool previous = rawMode;
    rawMode = raw;
    return previous;
}

void SStreamSplitter::setStartByteMode(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    startByteMode = on;
    // Turning the mode on in the middle of a frame abandons that frame: framingStep swallows bytes
    // up to the next start byte and then reads a new id.
    waitingForStart = on;
}

void SStreamSplitter::setStartByte(uint8_t byte)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    startByte = byte;
}

void SStreamSplitter::setIdWidth(int width)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    idWidth = width < 1 ? 1 : (width > 4 ? 4 : width);
    // A partly read id starts over. With three bytes read and the width cut to 2, the count would
    // step to 4 and never equal idWidth.
    idBytesRead = 0;
    currentId = 0;
}

// Drops the frame in progress and shrinks the buffers, but keeps the connectors, raw mode,
// start-byte mode, start byte, id width and last error.
void SStreamSplitter::reset()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    frameBuffer.setSize(5);
    byteBuffer.setSize(1);
    waitingForStart = startByteMode;
    readingId = true;
    currentId = 0;
    idBytesRead = 0;
    framePosition = -1;
    frameLength = -1;
    readingLength = false;
}

// The start and id part of the parser; true when the byte was taken there.
bool SStreamSplitter::framingStep(uint8_t byte)
{
    if (waitingForStart) {
        // The start byte has a meaning only here; the same value inside an id or a payload is
        // plain data.
        if (byte == startByte) {
            waitingForStart = false;
            readingId = true;
            idBytesRead = 0;
            currentId = 0;
        }
        return true;
    }
    if (!readingId)
        return false;
    // With a width of 2, the bytes 0x34 0x12 give the id 0x1234. The shift is done unsigned
    // because a fourth byte can reach the sign bit; such an id is negative.
    currentId |= int(uint32_t(byte) << (8 * idBytesRead));
    if (++idBytesRead == idWidth) {
        readingId = false;
        idBytesRead = 0;
        frameLength = -1;
        // A position of -1 means that beginFrame has not run for this id. In raw mode it stays so,
        // and onStreamData makes up for it at the first payload byte after raw mode ends.
        framePosition = -1;
        // Look the receiver up as soon as the id is complete, so that an unknown id or an
        // empty frame ends here and the next byte starts the next frame.
        if (!rawMode && !beginFrame())
            endFrame();
    }
    return true;
}

bool SStreamSplitter::beginFrame()
{
    for (int i = 0; i < connectors.getCount(); ++i) {
        SStreamReceiver* r = connectors.getAt(i).pReceiver;
        int length = 0;
        int kind = 0;
        // The first receiver that knows the id fixes the layout for everyone; deliverFrame later
        // chooses the recipients by acceptsId.
        if (!r || !r->getFrameInfo(currentId, length, kind))
            continue;
        lengthKind = kind;
        framePosition = 0;
        if (kind == -2 || kind == -4) {
            frameLength = 0;
            readingLength = true;
            return true;
        }
        readingLength = false;
        frameLength = length;
        if (frameLength <= 0) {
            // A frame without payload is complete with its id.
            frameLength = 0;
            // Delivered here because no payload byte will follow to trigger it; the false result
            // makes the caller end the frame.
            deliverFrame();
            return false;
        }
        frameBuffer.ensureSize(frameLength < kPreallocateLimit ? frameLength + 1 : 1, 0, -1);
        return true;
    }
    lastError.format("Fehler: SStreamSplitter::onStreamData(..) Es konnte kein Receiver-Eintrag f\xFC" "r die ID %d gefunden werden.", currentId);
    return false;
}

void SStreamSplitter::deliverFrame()
{
    // Local copies, because onFrame gets them by reference: when it returns false, a changed
    // length or id is what the receivers are chosen by and given.
    int length = frameLength;
    int id = currentId;
    if (onFrame(frameBuffer, length, id))
        return;
    for (int i = 0; i < connectors.getCount(); ++i) {
        // Copied because acceptsId may change the connector list under the recursive lock, while
        // the entry is still needed for the next call.
        Connector c = connectors.getAt(i);
        if (c.pReceiver && c.pReceiver->acceptsId(id))
            c.pReceiver->receiveData(frameBuffer, length, id, c.nValue);
    }
}

// Must follow deliverFrame, which still reads frameLength and currentId. Unlike reset, it leaves
// the buffers' sizes alone.
void SStreamSplitter::endFrame()
{
    framePosition = -1;
    frameLength = -1;
    currentId = 0;
    waitingForStart = startByteMode;
    readingId = true;
    idBytesRead = 0;
    readingLength = false;
}

void SStreamSplitter::onStreamData(uint8_t byte)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    bool consumed = framingStep(byte);
    if (!rawMode && !consumed) {
        bool inFrame = true;
        if (framePosition < 0 && !beginFrame()) {
            // No receiver, or an empty frame (left over from raw mode): the frame ends,
            // and this byte belongs to the next one.
            endFrame();
            // The result can be ignored: after endFrame the parser waits for a start byte or an
            // id, so this byte is always taken.
            framingStep(byte);
            inFrame = false;
        }
        if (inFrame) {
            frameBuffer.ensureSize(framePosition + 1, kGrowStep, -1);
            frameBuffer.setAt(framePosition, byte);
            ++framePosition;
            int prefix = lengthKind == -4 ? 4 : 2;
            if (readingLength) {
                if (framePosition == prefix) {
                    uint32_t declared = 0;
                    // The prefix was gathered in frameBuffer and is read from its last byte down:
                    // 0x2C 0x01 gives 0x012C, 300 bytes. The position then returns to 0, so the
                    // payload overwrites the prefix.
                    for (int i = prefix - 1; i >= 0; --i)
                        declared = (declared << 8) | frameBuffer.getAt(i);
                    readingLength = false;
                    framePosition = 0;
                    // Only a 4-byte prefix can get here; as an int the length would be negative.
                    // The frame is dropped undelivered, and the next byte is taken as the start of
                    // a new one.
                    if (declared > 0x7FFFFFFFu) {
                        endFrame();   // not a length a frame can have
                    } else if (declared == 0) {
                        frameLength = 0;
                        deliverFrame();
                        endFrame();
                    } else {
                        frameLength = int(declared);
                        if (frameLength < kPreallocateLimit)
                            frameBuffer.ensureSize(frameLength + 1, 0, -1);
                    }
                }
            } else if (framePosition == frameLength) {
                deliverFrame();
                endFrame();
            }
        }
    }

    // Every byte goes to the receivers of id 0.
    byteBuffer.setAt(0, byte);
    // Runs in raw mode too, and for start, id and length bytes. The byte that completes a frame
    // comes here after that frame was delivered.
    for (int i = 0; i < connectors.getCount(); ++i) {
        Connector c = connectors.getAt(i);
        if (c.pReceiver && c.pReceiver->acceptsId(0))
            c.pReceiver->receiveData(byteBuffer, 1, 0, c.nValue);
    }
}
