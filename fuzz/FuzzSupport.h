#pragma once
// Shared pieces of the fuzz targets: raw byte texts, one scratch file per process, and a
// presenter that swallows the message boxes a rejected input raises.

#include "Presenter.h"
#include "SMem.h"
#include "SString.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace fuzz {

// The bytes as they are (no translation, no terminating zero needed).
inline SString text(const uint8_t* data, size_t size)
{
    SString s;
    if (size > 0)
        s.append(reinterpret_cast<const char*>(data), static_cast<int>(size));
    return s;
}

inline SMem bytes(const uint8_t* data, size_t size)
{
    return SMem(text(data, size));
}

// A scratch path of this process (several fuzzers may run side by side).
inline std::string scratchPath(const char* suffix)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = tmp && *tmp ? tmp : "/tmp";
    path += "/zentrim-fuzz-" + std::to_string(::getpid()) + suffix;
    return path;
}

inline bool writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

class QuietPresenter : public Presenter {
public:
    int messageBox(HWND, const std::string&, const std::string&, UINT flags) override
    {
        return presenterUnattendedAnswer(flags);
    }
};

// Installs the quiet presenter for the life of the process.
inline void quiet()
{
    static QuietPresenter presenter;
    static bool installed = (setActivePresenter(&presenter), true);
    (void)installed;
}

}  // namespace fuzz
