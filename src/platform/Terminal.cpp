#include "Terminal.h"

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>
#include <mutex>

namespace platform {

namespace {

// Bytes of the UTF-8 sequence that starts with this byte (1 for a byte that starts none).
size_t sequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// One converter for the character set in use, kept while the set stays the same.
struct Converter {
    std::mutex mutex;
    std::string charset;
    iconv_t handle = reinterpret_cast<iconv_t>(-1);
};

Converter& converter()
{
    static Converter* c = new Converter;   // lives as long as the process: written to at exit too
    return *c;
}

std::string convert(iconv_t handle, std::string_view utf8)
{
    std::string out(utf8.size() + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    size_t done = 0;
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        char* to = out.data() + done;
        size_t toLeft = out.size() - done;
        const size_t result = iconv(handle, &in, &inLeft, &to, &toLeft);
        const int error = errno;
        done = out.size() - toLeft;
        if (result != size_t(-1))
            continue;
        if (error == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        // A character the set cannot hold even in another form, or a broken sequence.
        if (done >= out.size())
            out.resize(out.size() * 2 + 16);
        out[done++] = '?';
        size_t skip = error == EILSEQ ? sequenceLength(static_cast<unsigned char>(*in)) : inLeft;
        if (skip > inLeft)
            skip = inLeft;
        in += skip;
        inLeft -= skip;
    }
    // A character set with shift states ends in its initial state.
    while (true) {
        char* to = out.data() + done;
        size_t toLeft = out.size() - done;
        const size_t result = iconv(handle, nullptr, nullptr, &to, &toLeft);
        const int error = errno;
        done = out.size() - toLeft;
        if (result != size_t(-1) || error != E2BIG)
            break;
        out.resize(out.size() * 2 + 16);
    }
    out.resize(done);
    return out;
}

} // namespace

std::string terminalText(std::string_view utf8)
{
    const char* set = nl_langinfo(CODESET);
    const std::string charset = set ? set : "";
    // The C locale names no character set (ASCII by the letter): what it is shown on is
    // taken to read UTF-8, as it always did.
    if (charset.empty() || charset == "UTF-8" || charset == "ANSI_X3.4-1968")
        return std::string(utf8);
    Converter& c = converter();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.charset != charset) {
        if (c.handle != reinterpret_cast<iconv_t>(-1))
            iconv_close(c.handle);
        c.handle = iconv_open((charset + "//TRANSLIT").c_str(), "UTF-8");
        c.charset = charset;
    }
    if (c.handle == reinterpret_cast<iconv_t>(-1))
        return std::string(utf8);
    return convert(c.handle, utf8);
}

void writeTerminal(std::FILE* stream, std::string_view utf8)
{
    const std::string text = terminalText(utf8);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

} // namespace platform
