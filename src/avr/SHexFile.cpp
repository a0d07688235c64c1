#include "SHexFile.h"

#include "SDebug.h"
#include "SFile.h"
#include "SMem.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The value of each hex digit; 0xFF for every other character.
struct DigitTable {
    uint8_t value[256];
    constexpr DigitTable() : value()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = c >= '0' && c <= '9'   ? uint8_t(c - '0')
                       : c >= 'A' && c <= 'F' ? uint8_t(c - 'A' + 10)
                       : c >= 'a' && c <= 'f' ? uint8_t(c - 'a' + 10)
                                              : uint8_t(0xFF);
    }
};
constexpr DigitTable kDigits;

// Turns 2 * count hex digits into count bytes; a character that is no digit sets a high bit
// of the result. Sixteen digits at a time where the processor has the registers for it.
unsigned decodeDigits(const unsigned char* digits, int count, uint8_t* bytes)
{
    unsigned bad = 0;
    int i = 0;
#if defined(__SSE2__)
    // Eight bytes from sixteen digits at at.
    auto decodeEight = [&](int at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + 2 * at));
        const __m128i isDigit = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)),
                                              _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1)));
        // 'A'..'F' and 'a'..'f' alike; a byte above 127 compares as negative and is neither.
        const __m128i lower = _mm_or_si128(x, _mm_set1_epi8(0x20));
        const __m128i isLetter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                               _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
        if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF)
            bad |= 0xF0;
        const __m128i value = _mm_add_epi8(_mm_and_si128(x, _mm_set1_epi8(0x0F)),
                                           _mm_and_si128(isLetter, _mm_set1_epi8(9)));
        // Each 16-bit lane holds a byte's high digit in its low half, its low digit above.
        const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(value, _mm_set1_epi16(0x00FF)), 4),
                                           _mm_srli_epi16(value, 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + at), _mm_packus_epi16(pairs, pairs));
    };
    for (; i + 8 <= count; i += 8)
        decodeEight(i);
    // The last bytes: the eight that end with them, again over some done already.
    if (i < count && count >= 8) {
        decodeEight(count - 8);
        i = count;
    }
#endif
    for (; i < count; ++i) {
        const unsigned high = kDigits.value[digits[2 * i]];
        const unsigned low = kDigits.value[digits[2 * i + 1]];
        bad |= high | low;
        bytes[i] = uint8_t(high << 4 | low);
    }
    return bad;
}

// Writes count bytes as 2 * count hex digits in upper case; sixteen bytes at a time where
// the processor has the registers for it.
void encodeDigits(const uint8_t* data, int count, char* out)
{
    static const char digits[] = "0123456789ABCDEF";
    int i = 0;
#if defined(__SSE2__)
    const __m128i nibble = _mm_set1_epi8(0x0F);
    auto text = [](__m128i v) {
        // '0' + v, and 7 more for 'A'..'F'.
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(9)), _mm_set1_epi8(7));
        return _mm_add_epi8(_mm_add_epi8(v, _mm_set1_epi8('0')), letter);
    };
    for (; i + 16 <= count; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), nibble);
        const __m128i low = _mm_and_si128(x, nibble);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), text(_mm_unpacklo_epi8(high, low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), text(_mm_unpackhi_epi8(high, low)));
    }
#endif
    for (; i < count; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 0x0F];
    }
}

// The two hex digits of every byte, in upper case.
struct HexPairs {
    char text[512];
    constexpr HexPairs() : text()
    {
        const char digits[] = "0123456789ABCDEF";
        for (int byte = 0; byte < 256; ++byte) {
            text[2 * byte] = digits[byte >> 4];
            text[2 * byte + 1] = digits[byte & 0x0F];
        }
    }
};
constexpr HexPairs kPairs;

// The sum of count bytes; sixteen at a time where the processor has the registers for it.
unsigned byteSum(const uint8_t* data, int count)
{
    unsigned sum = 0;
    int i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16) {
        const __m128i sums = _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)),
                                          _mm_setzero_si128());
        sum += unsigned(_mm_cvtsi128_si32(sums)) + unsigned(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; i < count; ++i)
        sum += data[i];
    return sum;
}

// The longest record: ":" count address type, 255 bytes, checksum, CR LF.
constexpr size_t kLongestRecord = 1 + 2 * (4 + 255 + 1) + 2;

// Writes one record ":" count address type data checksum CR LF at out, digits in upper case;
// where it ends.
char* putRecord(char* out, int type, unsigned address, const uint8_t* data, int count)
{
    auto put = [&out](unsigned byte) {
        std::memcpy(out, kPairs.text + 2 * (byte & 0xFF), 2);
        out += 2;
    };
    const unsigned sum = unsigned(count) + (address >> 8 & 0xFF) + (address & 0xFF) + unsigned(type) + byteSum(data, count);
    *out++ = ':';
    put(unsigned(count));
    put(address >> 8);
    put(address);
    put(unsigned(type));
    encodeDigits(data, count, out);
    out += 2 * count;
    put(0x100 - (sum & 0xFF));
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

// Builds an image from records given one line at a time, so a file can be read in pieces.
class RecordReader {
public:
    RecordReader(SMem& image, int limit) : image(image), limit(limit) { image.setSize(0); }

    // Takes one line (without its LF); nullptr when it was read, else why it is faulty.
    const char* take(const char* text, int length);
    // Takes every complete line from p on; p is left at the first byte of an unfinished
    // line. Stops at a fault (returned) and at the end record.
    const char* takeLines(const char*& p, const char* end)
    {
        while (!ended) {
            const void* lf = std::memchr(p, '\n', size_t(end - p));
            if (!lf)
                break;
            const char* next = static_cast<const char*>(lf) + 1;
            if (const char* fault = take(p, int(next - 1 - p)))
                return fault;
            p = next;
        }
        return nullptr;
    }
    // Cuts the image to the highest byte written.
    void finish() { image.setSize(uint32_t(highest + 1)); }

    bool ended = false;        // the end record was read
    bool contiguous = true;    // every data record began where the one before ended, the first at 0
    ImageSpans spans;          // the addresses the data records gave
    int lineNumber = 0;
    uint32_t beyond = 0;       // the first address beyond the limit, for the message
    std::vector<SHexFile::Overlap> overlaps;
    int overlapLines = 0;

private:
    // Records that follow one another in address and line, all of count bytes but the last
    // (which may be shorter and closes the run): the line of an address is computed.
    struct Run {
        uint32_t begin;
        uint32_t end;
        int firstLine;
        int lastLine;
        int count;
        bool closed;
    };
    // A file of scattered records keeps this many runs at most; lines are not named beyond.
    static constexpr size_t kMaxRuns = 65536;

    void checkOverlap(uint32_t begin, uint32_t end, const uint8_t* data);
    void addRun(uint32_t begin, uint32_t end, int count);
    // The line of the latest record that gave address (0 when not known), and in groupEnd
    // where the bytes of that record end (cut to end).
    int lineAt(uint32_t address, uint32_t end, uint32_t& groupEnd) const;

    std::vector<Run> runs;
    bool runsFull = false;
    SMem& image;
    int limit;                 // bytes the image may hold
    uint32_t base = 0;
    int64_t highest = -1;
};

const char* const kBeyondLimit = "beyond";   // the fault of a record past the limit

const char* RecordReader::take(const char* text, int length)
{
    ++lineNumber;
    // Trim bytes 0..32 at both ends (this removes the CR).
    const auto* line = reinterpret_cast<const unsigned char*>(text);
    int first = 0;
    int last = length;
    // A UTF-8 byte-order mark some editors put before the first line.
    if (lineNumber == 1 && length >= 3 && line[0] == 0xEF && line[1] == 0xBB && line[2] == 0xBF)
        first = 3;
    while (first < last && line[first] <= 32)
        ++first;
    while (last > first && line[last - 1] <= 32)
        --last;
    if (first == last)
        return nullptr;
    line += first;
    const int n = last - first;
    if (line[0] != ':')
        return "~~hexNoRecord~~die Zeile beginnt nicht mit ':'";

    // Digits to bytes in one pass; a character that is no digit sets a high bit of bad.
    // Bytes beyond the longest record are only checked: such a line is too long anyway.
    constexpr int kMaxBytes = 4 + 255 + 1;
    uint8_t bytes[kMaxBytes];
    const unsigned char* digits = line + 1;
    const int digitCount = n - 1;
    const int stored = std::min(digitCount / 2, kMaxBytes);
    unsigned bad = decodeDigits(digits, stored, bytes);
    const unsigned sum = byteSum(bytes, stored);
    for (int i = 2 * stored; i < digitCount; ++i)
        bad |= kDigits.value[digits[i]];
    if (bad & 0xF0)
        return "~~hexBadDigit~~ung\xFCltiges Zeichen im Datensatz";
    if (n < 11 || digitCount % 2 != 0)
        return "~~hexBadLength~~die L\xE4nge des Datensatzes passt nicht zur Zeile";
    const int count = bytes[0];
    if (n != 11 + 2 * count)
        return "~~hexBadLength~~die L\xE4nge des Datensatzes passt nicht zur Zeile";
    if ((sum & 0xFF) != 0)
        return "~~hexChecksum~~die Pr\xFC" "fsumme stimmt nicht";

    const uint32_t address = uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]);
    const int type = bytes[3];
    const uint8_t* data = bytes + 4;
    if (type == 0x00) {
        if (count == 0)
            return nullptr;
        const int64_t start = int64_t(base) + address;
        const int64_t top = start + count - 1;
        if (top >= limit) {
            beyond = uint32_t(std::max<int64_t>(start, limit));
            return limit < SHexFile::MAX_IMAGE_SIZE ? kBeyondLimit
                                                    : "~~hexAddressTooHigh~~die Adresse liegt au\xDF" "erhalb des Speichers";
        }
        if (start != highest + 1)
            contiguous = false;
        checkOverlap(uint32_t(start), uint32_t(top + 1), data);
        addRun(uint32_t(start), uint32_t(top + 1), count);
        spans.add(uint32_t(start), uint32_t(top + 1));
        if (top > highest)
            highest = top;
        if (image.getSize() <= top) {
            // Grows by half at least, so that records climbing through the memory in small
            // steps cost a few copies of the image, not one per record.
            const int64_t wanted = std::max<int64_t>(
                top + 1 + 1000, std::min<int64_t>(int64_t(image.getSize()) * 3 / 2, limit));
            const int64_t old = image.getSize();
            if (!image.setSize(uint32_t(wanted)))
                return "~~hexNoMemory~~zu wenig Speicher";
            // Addresses no record names read as erased memory.
            std::memset(image.getBuffer() + old, 0xFF, size_t(wanted - old));
        }
        std::memcpy(image.getBuffer() + base + address, data, size_t(count));
    } else if (type == 0x01) {
        ended = true;   // end of file: what follows is not part of the image
    } else if (type == 0x02 || type == 0x04) {
        if (count != 2 || address != 0)
            return "~~hexBadAddressRecord~~fehlerhafter Adress-Datensatz";
        const uint32_t value = uint32_t(data[0]) << 8 | uint32_t(data[1]);
        base = type == 0x02 ? value * 16 : value << 16;
    } else if (type != 0x03 && type != 0x05) {
        // Start-address records (03, 05) are passed over; other types are no Intel HEX.
        return "~~hexRecordType~~unbekannter Datensatztyp~~unknown record type";
    }
    return nullptr;
}

void RecordReader::addRun(uint32_t begin, uint32_t end, int count)
{
    if (!runs.empty()) {
        Run& last = runs.back();
        if (!last.closed && last.end == begin && last.lastLine + 1 == lineNumber && count <= last.count) {
            last.end = end;
            last.lastLine = lineNumber;
            last.closed = count < last.count;
            return;
        }
    }
    if (runs.size() >= kMaxRuns) {
        runsFull = true;
        return;
    }
    runs.push_back({begin, end, lineNumber, lineNumber, count, false});
}

int RecordReader::lineAt(uint32_t address, uint32_t end, uint32_t& groupEnd) const
{
    groupEnd = end;
    if (runsFull)
        return 0;
    // Later records win: the newest run that holds the address gave its byte; a newer run
    // that begins further on takes over from there.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (address >= run->begin && address < run->end) {
            const uint32_t record = (address - run->begin) / uint32_t(run->count);
            const uint32_t recordEnd = std::min<uint64_t>(run->begin + uint64_t(record + 1) * uint32_t(run->count), run->end);
            groupEnd = std::min(groupEnd, recordEnd);
            return run->firstLine + int(record);
        }
        if (run->begin > address && run->begin < groupEnd)
            groupEnd = run->begin;
    }
    return 0;
}

void RecordReader::checkOverlap(uint32_t begin, uint32_t end, const uint8_t* data)
{
    // Records in rising order, the common case, meet no earlier byte.
    if (!spans.intersects(begin, end))
        return;
    const uint8_t* old = image.getBuffer();
    bool differs = false;
    for (const ImageSpans::Span& s : spans.get()) {
        const uint32_t b = std::max(s.begin, begin);
        const uint32_t e = std::min(s.end, end);
        if (b < e && std::memcmp(old + b, data + (b - begin), e - b) != 0) {
            differs = true;
            break;
        }
    }
    if (!differs)
        return;
    ++overlapLines;
    // One note per earlier record whose bytes differ; the same bytes again are no news.
    for (const ImageSpans::Span& s : spans.get()) {
        uint32_t address = std::max(s.begin, begin);
        const uint32_t stop = std::min(s.end, end);
        while (address < stop && overlaps.size() < size_t(SHexFile::MAX_OVERLAPS)) {
            uint32_t groupEnd = stop;
            const int earlier = lineAt(address, stop, groupEnd);
            if (std::memcmp(old + address, data + (address - begin), groupEnd - address) != 0)
                overlaps.push_back({lineNumber, earlier, address, groupEnd});
            address = groupEnd;
        }
    }
}

} // namespace

bool SHexFile::fail(int lineNumber, const char* reason, uint32_t beyond)
{
    errorLine = lineNumber;
    beyondLimit = reason == kBeyondLimit;
    if (beyondLimit)
        errorReason.formatPlural(unsigned(limit),
                                 "~~hexBeyondMemory~~die Adresse 0x%1$X liegt hinter dem Ende des Speichers (%2$d "
                                 "Byte)~~die Adresse 0x%1$X liegt hinter dem Ende des Speichers (%2$d Bytes)~~the "
                                 "address 0x%1$X lies beyond the end of the memory (%2$d byte)~~the address 0x%1$X lies "
                                 "beyond the end of the memory (%2$d bytes)",
                                 unsigned(beyond), limit);
    else
        errorReason = reason;
    errorText.format("~~hexLineError~~Fehler in Zeile %d der HEX-Datei: %s", lineNumber, errorReason.getBuffer());
    SDebug::instance().print(SString("SHexFile::parse(..) ") + errorText);
    return false;
}

void SHexFile::reset()
{
    errorText = SString();
    errorReason = SString();
    errorLine = 0;
    beyondLimit = false;
    ended = false;
    contiguous = true;
    spans.clear();
    overlaps.clear();
    overlapLines = 0;
}

bool SHexFile::load(const SString& path, SMem& out)
{
    reset();
    SFile file;
    SString readError;
    if (!file.open(path, "rb", true))
        readError = file.errorText;
    // Read in pieces and parsed as they come: a large file is never held whole.
    RecordReader reader(out, limit);
    // 64 KB stay below the allocator's mapping threshold: a fresh mapping each load would
    // cost a page fault per page, more than reading a small file. Not cleared: only the bytes
    // read into it are looked at.
    size_t capacity = 64 * 1024;
    std::unique_ptr<char[]> buffer(new char[capacity]);
    size_t kept = 0;   // an unfinished line at the start of the buffer
    while (readError.isEmpty() && !reader.ended) {
        if (kept == capacity) {
            // A line longer than the buffer.
            std::unique_ptr<char[]> larger(new char[capacity * 2]);
            std::memcpy(larger.get(), buffer.get(), kept);
            buffer = std::move(larger);
            capacity *= 2;
        }
        const int n = file.read(buffer.get() + kept, int(capacity - kept));
        if (n < 0 || (n == 0 && !file.errorText.isEmpty())) {
            readError = file.errorText;
            break;
        }
        if (n == 0)
            break;
        const char* p = buffer.get();
        const char* end = p + kept + size_t(n);
        if (const char* fault = reader.takeLines(p, end))
            return fail(reader.lineNumber, fault, reader.beyond);
        kept = size_t(end - p);
        std::memmove(buffer.get(), p, kept);
    }
    if (!readError.isEmpty()) {
        out.setSize(0);
        errorReason = readError;
        errorText.format("~~hexReadError~~Die Datei '%s' konnte nicht gelesen werden: %s", path.getBuffer(),
                         readError.getBuffer());
        SDebug::instance().print(SString("SHexFile::load(..) ") + errorText);
        return false;
    }
    // The last line may end without a line feed.
    if (!reader.ended && kept > 0)
        if (const char* fault = reader.take(buffer.get(), int(kept)))
            return fail(reader.lineNumber, fault, reader.beyond);
    reader.finish();
    ended = reader.ended;
    contiguous = reader.contiguous;
    spans = reader.spans;
    overlaps = reader.overlaps;
    overlapLines = reader.overlapLines;
    return true;
}

bool SHexFile::parse(const SString& text, SMem& out)
{
    reset();
    RecordReader reader(out, limit);
    const char* p = text.getBuffer();
    const char* end = p + text.getLength();
    if (const char* fault = reader.takeLines(p, end))
        return fail(reader.lineNumber, fault, reader.beyond);
    if (!reader.ended && p < end)
        if (const char* fault = reader.take(p, int(end - p)))
            return fail(reader.lineNumber, fault, reader.beyond);
    reader.finish();
    ended = reader.ended;
    contiguous = reader.contiguous;
    spans = reader.spans;
    overlaps = reader.overlaps;
    overlapLines = reader.overlapLines;
    return true;
}

SString SHexFile::toText(const SMem& image)
{
    ImageSpans whole;
    whole.add(0, uint32_t(image.getSize()));
    return toText(image, whole);
}

SString SHexFile::toText(const SMem& image, const ImageSpans& spans)
{
    // Written into one buffer made large enough at once: the file of a large flash has tens
    // of thousands of lines.
    const int size = image.getSize();
    const uint8_t* data = image.getBuffer();
    const std::vector<ImageSpans::Span> parts = spans.within(uint32_t(size));
    // At most: per span, a record per 16 bytes and two partial ones, an address record per
    // 64 KB block it touches; the end record.
    size_t room = kLongestRecord;
    for (const ImageSpans::Span& span : parts) {
        const size_t length = span.end - span.begin;
        room += (length / 16 + 2) * (1 + 2 * (4 + 16 + 1) + 2) + ((length >> 16) + 2) * (1 + 2 * (4 + 2 + 1) + 2);
    }
    SString result;
    // A text beyond what a string holds (an image of hundreds of megabytes) cannot be made.
    if (room >= size_t(std::numeric_limits<int>::max()) - 128)
        return result;
    result.reserve(int(room));
    char* const begin = result.getBuffer();
    char* out = begin;
    int64_t lastBlock = -1;   // the 64 KB block the last address record named
    for (const ImageSpans::Span& span : parts)
    for (int offset = int(span.begin), end = int(span.end); offset < end;) {
        // Records stay inside their 16-byte line and their 64 KB block.
        int count = std::min(16 - (offset & 15), end - offset);
        count = std::min(count, 0x10000 - (offset & 0xFFFF));
        if ((offset >> 16) != lastBlock) {
            lastBlock = offset >> 16;
            // Segment records reach 1 MB; beyond it linear address records take over.
            uint8_t record[2];
            int type = 0x02;
            unsigned value = (unsigned(offset) & ~0xFFFFu) / 16;
            if (offset >= 0x100000) {
                type = 0x04;
                value = unsigned(offset) >> 16;
            }
            record[0] = uint8_t(value >> 8);
            record[1] = uint8_t(value);
            out = putRecord(out, type, 0, record, 2);
        }
        out = putRecord(out, 0x00, unsigned(offset) & 0xFFFF, data + offset, count);
        offset += count;
    }
    static const char kEnd[] = ":00000001FF\r\n";
    std::memcpy(out, kEnd, sizeof kEnd - 1);
    out += sizeof kEnd - 1;
    result.setLength(int(out - begin));
    return result;
}

bool SHexFile::save(const SString& path, const SMem& image)
{
    ImageSpans whole;
    whole.add(0, uint32_t(image.getSize()));
    return save(path, image, whole);
}

bool SHexFile::save(const SString& path, const SMem& image, const ImageSpans& spans)
{
    errorText = SString();
    SString writeError;
    if (SFile::writeAllText(path, toText(image, spans), &writeError))
        return true;
    errorText = writeError;
    SDebug::instance().print(SString("SHexFile::save(..) ") + path + ": " + writeError);
    return false;
}
