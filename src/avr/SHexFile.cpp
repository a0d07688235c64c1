#include "SHexFile.h"

#include "SDebug.h"
#include "SFile.h"
#include "SMem.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

int hexDigit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The byte written by the two hex digits at p (both already known to be hex digits).
int byteAt(const char* p)
{
    return hexDigit(static_cast<unsigned char>(p[0])) * 16 + hexDigit(static_cast<unsigned char>(p[1]));
}

// Appends one record ":" count address type data checksum CR LF, digits in upper case.
void appendRecord(std::string& text, int type, unsigned address, const uint8_t* data, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    char line[1 + 2 * (4 + 255 + 1) + 2];
    int n = 0;
    unsigned sum = 0;
    auto put = [&](unsigned byte) {
        byte &= 0xFF;
        line[n++] = digits[byte >> 4];
        line[n++] = digits[byte & 0x0F];
        sum += byte;
    };
    line[n++] = ':';
    put(unsigned(count));
    put(address >> 8);
    put(address);
    put(unsigned(type));
    for (int i = 0; i < count; ++i)
        put(data[i]);
    put(0x100 - (sum & 0xFF));
    line[n++] = '\r';
    line[n++] = '\n';
    text.append(line, size_t(n));
}

} // namespace

bool SHexFile::fail(int lineNumber, const SString& reason)
{
    errorText.format("~~hexLineError~~Fehler in Zeile %d der HEX-Datei: %s", lineNumber, reason.getBuffer());
    SDebug::instance().print(SString("SHexFile::parse(..) ") + errorText);
    return false;
}

bool SHexFile::load(const SString& path, SMem& out)
{
    errorText = SString();
    SString readError;
    SString text = SFile::readAllText(path, &readError);
    if (!readError.isEmpty()) {
        out.setSize(0);
        errorText.format("~~hexReadError~~Die Datei '%s' konnte nicht gelesen werden: %s", path.getBuffer(),
                         readError.getBuffer());
        SDebug::instance().print(SString("SHexFile::load(..) ") + errorText);
        return false;
    }
    return parse(text, out);
}

bool SHexFile::parse(const SString& text, SMem& out)
{
    errorText = SString();
    out.setSize(0);
    uint32_t base = 0;
    int64_t highest = -1;

    const char* all = text.getBuffer();
    const int length = text.getLength();
    int lineNumber = 0;
    for (int pos = 0; pos < length;) {
        int end = pos;
        while (end < length && all[end] != '\n')
            ++end;
        int next = end + 1;
        ++lineNumber;
        // Trim bytes 0..32 at both ends (this removes the CR).
        int first = pos;
        int last = end;
        while (first < last && static_cast<unsigned char>(all[first]) <= 32)
            ++first;
        while (last > first && static_cast<unsigned char>(all[last - 1]) <= 32)
            --last;
        pos = next;
        if (first == last)
            continue;

        const char* line = all + first;
        const int n = last - first;
        if (line[0] != ':')
            return fail(lineNumber, "~~hexNoRecord~~die Zeile beginnt nicht mit ':'");
        for (int i = 1; i < n; ++i)
            if (hexDigit(static_cast<unsigned char>(line[i])) < 0)
                return fail(lineNumber, "~~hexBadDigit~~ung\xFCltiges Zeichen im Datensatz");
        if (n < 11 || (n - 1) % 2 != 0)
            return fail(lineNumber, "~~hexBadLength~~die L\xE4nge des Datensatzes passt nicht zur Zeile");
        const int count = byteAt(line + 1);
        if (n != 11 + 2 * count)
            return fail(lineNumber, "~~hexBadLength~~die L\xE4nge des Datensatzes passt nicht zur Zeile");
        unsigned sum = 0;
        for (int i = 1; i < n; i += 2)
            sum += unsigned(byteAt(line + i));
        if ((sum & 0xFF) != 0)
            return fail(lineNumber, "~~hexChecksum~~die Pr\xFC" "fsumme stimmt nicht");

        const uint32_t address = uint32_t(byteAt(line + 3)) << 8 | uint32_t(byteAt(line + 5));
        const int type = byteAt(line + 7);
        const char* data = line + 9;
        if (type == 0x00) {
            if (count == 0)
                continue;
            const int64_t top = int64_t(base) + address + count - 1;
            if (top >= MAX_IMAGE_SIZE)
                return fail(lineNumber, "~~hexAddressTooHigh~~die Adresse liegt au\xDF" "erhalb des Speichers");
            if (top > highest)
                highest = top;
            if (out.getSize() <= top) {
                // Grows by half at least, so that records climbing through the memory in
                // small steps cost a few copies of the image, not one per record.
                const int64_t wanted = std::max<int64_t>(
                    top + 1 + 1000, std::min<int64_t>(int64_t(out.getSize()) * 3 / 2, MAX_IMAGE_SIZE));
                if (!out.setSize(uint32_t(wanted)))
                    return fail(lineNumber, "~~hexNoMemory~~zu wenig Speicher");
            }
            uint8_t* buffer = out.getBuffer();
            for (int i = 0; i < count; ++i)
                buffer[base + address + uint32_t(i)] = uint8_t(byteAt(data + 2 * i));
        } else if (type == 0x01) {
            break;   // end of file: what follows is not part of the image
        } else if (type == 0x02 || type == 0x04) {
            if (count != 2 || address != 0)
                return fail(lineNumber, "~~hexBadAddressRecord~~fehlerhafter Adress-Datensatz");
            const uint32_t value = uint32_t(byteAt(data)) << 8 | uint32_t(byteAt(data + 2));
            base = type == 0x02 ? value * 16 : value << 16;
        }
        // Start-address records (03, 05) and unknown types are passed over.
    }

    out.setSize(uint32_t(highest + 1));
    return true;
}

SString SHexFile::toText(const SMem& image)
{
    // Built in one growing buffer: the file of a large flash has tens of thousands of lines.
    std::string text;
    const int size = image.getSize();
    const uint8_t* data = image.getBuffer();
    text.reserve(size_t(size) / 16 * 44 + 64);
    for (int offset = 0; offset < size;) {
        const int count = offset + 16 > size ? size - offset : 16;
        if ((offset & 0xFFFF) == 0) {
            // Segment records reach 1 MB; beyond it linear address records take over.
            uint8_t record[2];
            int type = 0x02;
            unsigned value = unsigned(offset) / 16;
            if (offset >= 0x100000) {
                type = 0x04;
                value = unsigned(offset) >> 16;
            }
            record[0] = uint8_t(value >> 8);
            record[1] = uint8_t(value);
            appendRecord(text, type, 0, record, 2);
        }
        appendRecord(text, 0x00, unsigned(offset), data + offset, count);
        offset += count;
    }
    text += ":00000001FF\r\n";
    SString result;
    result.assign(text.data(), int(text.size()));
    return result;
}

bool SHexFile::save(const SString& path, const SMem& image)
{
    errorText = SString();
    SString writeError;
    if (SFile::writeAllText(path, toText(image), &writeError))
        return true;
    errorText = writeError;
    SDebug::instance().print(SString("SHexFile::save(..) ") + path + ": " + writeError);
    return false;
}
