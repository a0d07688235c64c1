// Image file readers of the PDF generator: PNG (compressed data taken over for FlateDecode),
// BMP (rows unpacked into PDF sample order, top row first) and JPEG (taken over whole for
// DCTDecode). Every length is checked against the file, so a cut or damaged file is refused
// with a message instead of leaving half a record in the document.
#include "SError.h"
#include "SFile.h"
#include "SPdfLists.h"

#include <cstdint>
#include <cstring>

namespace {

void refuse(const char* text, const SString& file)
{
    SString message;
    message.append(text);
    message.append(file);
    SError::instance().messageBox(message, 0, "Fehler !", MB_ICONERROR);
}

// Reads numbers and blocks from a byte block; every read past the end fails.
class Cursor {
public:
    // Keeps a pointer into the block instead of a copy, so the block must outlive the cursor and
    // must not be resized meanwhile.
    explicit Cursor(const SMem& bytes) : data(bytes.getBuffer()), size(size_t(bytes.getSize())) {}

    // The position never passes the end, so the subtraction cannot wrap. Written as pos + n <=
    // size, a huge length from a damaged file could overflow and pass.
    bool has(size_t n) const { return n <= size - pos; }
    bool skip(size_t n)
    {
        if (!has(n))
            return false;
        pos += n;
        return true;
    }
    bool seek(size_t at)
    {
        if (at > size)
            return false;
        pos = at;
        return true;
    }
    // Reads n bytes, highest first, and moves on; n is at most 4 because v has 32 bits. The bytes
    // 00 00 01 2C give 300. On failure neither v nor the position changes.
    bool bigEndian(uint32_t& v, int n)
    {
        if (!has(size_t(n)))
            return false;
        v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | data[pos++];
        return true;
    }
    // Starts at the last of the n bytes, since that one is the highest: 2C 01 gives 300. The
    // position moves only after the loop, because the index counts from it.
    bool littleEndian(uint32_t& v, int n)
    {
        if (!has(size_t(n)))
            return false;
        v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | data[pos + size_t(i)];
        pos += size_t(n);
        return true;
    }
    const uint8_t* take(size_t n)
    {
        if (!has(n))
            return nullptr;
        const uint8_t* p = data + pos;
        pos += n;
        return p;
    }
    size_t position() const { return pos; }
    size_t length() const { return size; }

private:
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

SString decimal(uint32_t v) { return SString::formatNumber(int(v)); }

} // namespace

// Works on a local record and appends it only after a reader has succeeded, so a refused file
// leaves the list as it was. An unknown type returns false without a message. Adding the same file
// twice gives two records, of which find returns the first.
bool SPdfImageList::add(const SString& file, int type, int objectNumber)
{
    SPdfImage image;
    image.file = file;
    image.objectNumber = objectNumber;
    if (type != Jpeg && type != Png && type != Bmp)
        return false;
    SMem bytes(0u);
    if (!SFile::readAllBytes(file, bytes)) {
        refuse("Die Datei konnte nich ge\xF6" "ffnet werden: ", file);
        return false;
    }
    bool ok = type == Png ? readPng(file, bytes, image) : type == Bmp ? readBmp(file, bytes, image)
                                                                     : readJpeg(file, bytes, image);
    if (!ok)
        return false;
    SPdfList<SPdfImage>::add(image);
    return true;
}

// ---- PNG --------------------------------------------------------------------------------------

bool SPdfImageList::readPng(const SString& file, const SMem& bytes, SPdfImage& image)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    image.data.setSize(0);
    image.palette.setSize(0);
    Cursor in(bytes);
    const uint8_t* head = in.take(8);
    if (!head || std::memcmp(head, signature, 8) != 0) {
        refuse("Not a PNG file: ", file);
        return false;
    }
    uint32_t length = 0;
    const uint8_t* type = nullptr;
    // IHDR must come first with 13 data bytes: two numbers of four bytes and five of one. Testing
    // here for these and the four-byte checksum lets the reads below go without their own checks.
    if (!in.bigEndian(length, 4) || !(type = in.take(4)) || std::memcmp(type, "IHDR", 4) != 0 || length != 13 ||
        !in.has(13 + 4)) {
        refuse("Incorrect PNG file: ", file);
        return false;
    }
    uint32_t width, height, depth, colorType, compression, filterMethod, interlace;
    in.bigEndian(width, 4);
    in.bigEndian(height, 4);
    in.bigEndian(depth, 1);
    in.bigEndian(colorType, 1);
    in.bigEndian(compression, 1);
    in.bigEndian(filterMethod, 1);
    in.bigEndian(interlace, 1);
    in.skip(4);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        refuse("Incorrect PNG file: ", file);
        return false;
    }
    if (depth > 8) {
        refuse("16-bit depth not supported: ", file);
        return false;
    }
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) {
        refuse("Incorrect PNG file: ", file);
        return false;
    }
    image.width = int(width);
    image.height = int(height);
    image.bitsPerComponent = int(depth);
    if (colorType == 4 || colorType == 6) {
        // The alpha samples sit between the colour samples; no filter can take them apart.
        SString message;
        message.append("Alpha channel not supported");
        message.append(decimal(colorType));
        message.append(" : ");
        message.append(file);
        SError::instance().messageBox(message, 0, "Fehler !", MB_ICONERROR);
        return false;
    }
    if (colorType == 0)
        image.colorSpace = "DeviceGray";
    else if (colorType == 2 && depth == 8)
        image.colorSpace = "DeviceRGB";
    else if (colorType == 3)
        image.colorSpace = "Indexed";
    else {
        refuse("Incorrect PNG file: ", file);
        return false;
    }
    if (compression != 0) {
        refuse("Unknown compression method: ", file);
        return false;
    }
    if (filterMethod != 0) {
        refuse("Unknown filter method: ", file);
        return false;
    }
    // An interlaced image stores its pixels in seven passes with rows of differing width, which a
    // single /Columns value cannot describe.
    if (interlace != 0) {
        refuse("Interlacing not supported: ", file);
        return false;
    }
    // The data keeps PNG's filter byte in front of each row, and these entries tell the PDF reader
    // how to undo the filters. An 8-bit RGB image 100 pixels wide gets /Colors 3 /BitsPerComponent
    // 8 /Columns 100; a palette image counts as one colour, its index.
    image.decodeParms = "/DecodeParms <</Predictor 15 /Colors " + SString(colorType == 2 ? "3" : "1") +
                        " /BitsPerComponent " + decimal(depth) + " /Columns " + decimal(width) + ">>";

    bool palette = false;
    bool ended = false;
    // Each chunk is a length, a type, the data and a checksum, and one test covers the data and
    // the checksum before either is touched. Only IEND ends the loop normally, so a file cut off
    // earlier runs into the refusal.
    while (!ended) {
        const uint8_t* chunk = nullptr;
        if (!in.bigEndian(length, 4) || !(type = in.take(4)) || !in.has(size_t(length) + 4)) {
            refuse("Incorrect PNG file: ", file);
            return false;
        }
        chunk = in.take(length);
        if (std::memcmp(type, "PLTE", 4) == 0) {
            if (length == 0 || length % 3 != 0 || length > 768) {
                refuse("Incorrect PNG file: ", file);
                return false;
            }
            image.palette.setSize(0);
            image.palette.append(chunk, length);
            palette = true;
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            // Colour-key masking: the fully transparent palette index, or the grey or RGB
            // sample values, as numbers.
            image.transparency.removeAll();
            // Byte i of the chunk is the alpha value of palette entry i. Only the first entry with
            // alpha 0 is noted: FF 00 80 gives "1". Partly transparent entries are ignored, and
            // without a 0 the list stays empty.
            if (colorType == 3) {
                for (uint32_t i = 0; i < length; ++i)
                    if (chunk[i] == 0) {
                        image.transparency.add(decimal(i));
                        break;
                    }
            } else {
                // Each sample takes two bytes, high byte first, whatever the image's depth, so
                // grey needs 2 bytes and RGB 6. The bytes 00 FF give "255".
                uint32_t samples = colorType == 0 ? 1 : 3;
                if (length < 2 * samples) {
                    refuse("Incorrect PNG file: ", file);
                    return false;
                }
                for (uint32_t i = 0; i < samples; ++i)
                    image.transparency.add(decimal(uint32_t(chunk[2 * i] << 8 | chunk[2 * i + 1])));
            }
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The IDAT chunks are pieces of one compressed stream, so they are joined in file
            // order with nothing in between.
            image.data.append(chunk, length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
        }
        in.skip(4);
    }
    image.filter = "FlateDecode";
    if (image.colorSpace == "Indexed" && !palette) {
        refuse("Missing palette in ", file);
        return false;
    }
    if (image.data.getSize() == 0) {
        refuse("Incorrect PNG file: ", file);
        return false;
    }
    return true;
}

// ---- BMP --------------------------------------------------------------------------------------

bool SPdfImageList::readBmp(const SString& file, const SMem& bytes, SPdfImage& image)
{
    image.data.setSize(0);
    image.palette.setSize(0);
    Cursor in(bytes);
    uint32_t magic = 0, fileSize, reserved, dataOffset;
    if (!in.littleEndian(magic, 2) || magic != 0x4D42) {
        refuse("Not a BMP file: ", file);
        return false;
    }
    uint32_t headerSize, width, rawHeight, planes, bitCount, compression, imageSize, xRes, yRes, colorsUsed, important;
    // The reads stand in the order of the file's fields, and || stops at the first that fails. The
    // file header takes 14 bytes and the fields from headerSize on take 40, so a smaller header
    // size is refused.
    if (!in.littleEndian(fileSize, 4) || !in.littleEndian(reserved, 4) || !in.littleEndian(dataOffset, 4) ||
        !in.littleEndian(headerSize, 4) || headerSize < 40 || !in.littleEndian(width, 4) ||
        !in.littleEndian(rawHeight, 4) || !in.littleEndian(planes, 2) || !in.littleEndian(bitCount, 2) ||
        !in.littleEndian(compression, 4) || !in.littleEndian(imageSize, 4) || !in.littleEndian(xRes, 4) ||
        !in.littleEndian(yRes, 4) || !in.littleEndian(colorsUsed, 4) || !in.littleEndian(important, 4)) {
        refuse("Incorrect BMP file: ", file);
        return false;
    }
    int32_t signedWidth = int32_t(width);
    int32_t height = int32_t(rawHeight);
    bool topDown = height < 0;
    // The most negative height has no positive counterpart; it is refused below.
    if (topDown && height != INT32_MIN)
        height = -height;
    if (signedWidth <= 0 || height <= 0 || signedWidth > 0xFFFFFF || height > 0xFFFFFF) {
        refuse("Incorrect BMP file: ", file);
        return false;
    }
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) {
        refuse("BMP bit count not supported: ", file);
        return false;
    }
    if (compression != 0) {
        refuse("Compressed BMP files are not supported: ", file);
        return false;
    }
    image.width = signedWidth;
    image.height = height;
    image.filter.clear();
    image.decodeParms.clear();
    image.colorSpace = bitCount == 24 ? "DeviceRGB" : "Indexed";
    image.bitsPerComponent = bitCount == 24 ? 8 : int(bitCount);

    // Colour table: blue, green, red, reserved per entry, right after the information header.
    if (bitCount != 24) {
        uint32_t most = 1u << bitCount;
        // Zero colours used stands for the full table, 256 entries at 8 bits. The seek uses the
        // header's own size, because headers longer than 40 bytes push the table back.
        uint32_t count = colorsUsed != 0 ? colorsUsed : most;
        if (count > most || !in.seek(14 + size_t(headerSize)) || !in.has(size_t(count) * 4)) {
            refuse("Incorrect BMP file: ", file);
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* entry = in.take(4);
            // Turns blue, green, red into the red, green, blue order of the record's palette and
            // drops the fourth byte.
            image.palette += entry[2];
            image.palette += entry[1];
            image.palette += entry[0];
        }
    }

    // Pixel rows, each padded to a multiple of four bytes; bottom row first unless top-down.
    size_t rowBytes = (size_t(signedWidth) * bitCount + 7) / 8;
    size_t stride = (rowBytes + 3) & ~size_t(3);
    // The last row is tested without its padding, so a file that ends right after the last pixel
    // is still accepted. Two rows of 30 bytes at offset 54 start the last row at 86 and need 116
    // bytes.
    size_t lastRow = size_t(dataOffset) + stride * size_t(height - 1);
    if (dataOffset < 14 + headerSize || lastRow + rowBytes > in.length()) {
        refuse("Incorrect BMP file: ", file);
        return false;
    }
    if (!image.data.setSize(uint32_t(rowBytes * size_t(height)))) {
        refuse("Incorrect BMP file: ", file);
        return false;
    }
    const uint8_t* pixels = bytes.getBuffer();
    uint8_t* out = image.data.getBuffer();
    for (int32_t row = 0; row < height; ++row) {
        // The output starts with the top row: with three bottom-up rows, output row 0 comes from
        // file row 2.
        size_t fileRow = topDown ? size_t(row) : size_t(height - 1 - row);
        const uint8_t* src = pixels + dataOffset + stride * fileRow;
        uint8_t* dst = out + rowBytes * size_t(row);
        if (bitCount == 24) {
            for (size_t i = 0; i + 2 < rowBytes; i += 3) {
                dst[i] = src[i + 2];
                dst[i + 1] = src[i + 1];
                dst[i + 2] = src[i];
            }
        } else {
            // Palette indices keep their packing, as both formats put the leftmost pixel into the
            // highest bits.
            std::memcpy(dst, src, rowBytes);
        }
    }
    return true;
}

// ---- JPEG -------------------------------------------------------------------------------------

bool SPdfImageList::readJpeg(const SString& file, const SMem& bytes, SPdfImage& image)
{
    image.data.setSize(0);
    image.palette.setSize(0);
    Cursor in(bytes);
    uint32_t marker = 0;
    if (!in.bigEndian(marker, 2) || marker != 0xFFD8) {
        refuse("Not a JPEG file: ", file);
        return false;
    }
    // Walk the marker segments up to the frame header, which gives size and components.
    for (;;) {
        uint32_t ff = 0, code = 0, length = 0;
        if (!in.bigEndian(ff, 1) || ff != 0xFF) {
            refuse("Incorrect JPEG file: ", file);
            return false;
        }
        do {
            if (!in.bigEndian(code, 1)) {
                refuse("Incorrect JPEG file: ", file);
                return false;
            }
        } while (code == 0xFF);
        if (code == 0xD9 || code == 0xDA) {   // end of image or scan data before any frame
            refuse("Incorrect JPEG file: ", file);
            return false;
        }
        // These markers stand alone; reading a length after them would take the next marker for
        // one.
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01)
            continue;
        // The length counts its own two bytes, so 2 is the least and length - 2 bytes follow: 16
        // leaves 14 to skip.
        if (!in.bigEndian(length, 2) || length < 2 || !in.has(length - 2)) {
            refuse("Incorrect JPEG file: ", file);
            return false;
        }
        // C4, C8 and CC lie in the frame range but carry no frame header, so they are skipped like
        // other segments.
        bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (!frame) {
            in.skip(length - 2);
            continue;
        }
        uint32_t precision, height, width, components;
        // The fields read here take six bytes, which with the length itself makes 8. Height comes
        // before width.
        if (length < 8 || !in.bigEndian(precision, 1) || !in.bigEndian(height, 2) || !in.bigEndian(width, 2) ||
            !in.bigEndian(components, 1) || width == 0 || height == 0) {
            refuse("Incorrect JPEG file: ", file);
            return false;
        }
        // Baseline, extended and progressive Huffman frames with 8-bit samples are what
        // DCTDecode reads.
        if (precision != 8 || (code != 0xC0 && code != 0xC1 && code != 0xC2)) {
            refuse("JPEG kind not supported: ", file);
            return false;
        }
        if (components == 1)
            image.colorSpace = "DeviceGray";
        else if (components == 3)
            image.colorSpace = "DeviceRGB";
        else if (components == 4)
            image.colorSpace = "DeviceCMYK";
        else {
            refuse("JPEG kind not supported: ", file);
            return false;
        }
        image.width = int(width);
        image.height = int(height);
        image.bitsPerComponent = 8;
        image.filter = "DCTDecode";
        image.decodeParms.clear();
        // The stream takes the whole file, headers and tables included, since the decoder needs
        // them. Nothing after the frame header is examined.
        image.data = bytes;
        return true;
    }
}
