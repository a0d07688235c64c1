#include "McuFile.h"

#include "SDebug.h"
#include "SElfFile.h"
#include "SFile.h"
#include "SFileFind.h"
#include "SHexFile.h"
#include "SMem.h"

bool McuFile::load(const SString& path, const SString& memoryName, SMem& out)
{
    errorText = SString();
    if (!SFileFind::exists(path))
        return false;
    out.setSize(0);
    SString readError;
    if (!SFile::readAllBytes(path, out, &readError)) {
        errorText = readError;
        return false;
    }

    const uint8_t* p = out.getBuffer();
    if (out.getSize() >= 4 && p[0] == 0x7F && p[1] == 'E' && p[2] == 'L' && p[3] == 'F') {
        SDebug::instance().print(SString("McuFile::load(..) ") + memoryName + " fileName=" + path);
        SElfFile elf;
        bool ok = elf.parse(out);
        SDebug::instance().printf("  ... ok=%d", ok ? 1 : 0);
        out.setSize(0);
        if (!ok) {
            errorText = elf.getErrorText();
            return false;
        }
        ok = elf.getMemory(memoryName, out);
        if (!ok)
            errorText = elf.getErrorText();
        return ok;
    }

    if (out.getSize() >= 1 && p[0] == ':') {
        out.setSize(0);
        SHexFile hex;
        bool ok = hex.load(path, out);
        if (!ok) {
            errorText = hex.getErrorText();
            out.setSize(0);
        }
        return ok;
    }

    // A raw image: the file's bytes as read, for every memory.
    return true;
}
