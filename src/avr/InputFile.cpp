#include "InputFile.h"

#include "McuFile.h"
#include "SDebug.h"
#include "SFileFind.h"
#include "SFileSystem.h"
#include "SMem.h"
#include "SStringList.h"

#include <memory>
#include <mutex>

namespace {

struct TempState {
    std::mutex mutex;
    std::unique_ptr<SStringList> files;   // exists from the first name to removeTempFiles
    SString lastError;
};

TempState& state()
{
    static TempState s;
    return s;
}

void setLastError(const SString& text)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().lastError = text;
}

bool loadMemory(const SString& file, const SString& memoryType, SMem& out, int limit = 0)
{
    SString type(memoryType);
    type.toLower();
    out.setSize(0);
    McuFile mcuFile;
    mcuFile.setLimit(limit);
    bool ok = mcuFile.load(file, type, out);
    setLastError(mcuFile.getErrorText());
    if (!ok)
        out.setSize(0);
    return ok;
}

} // namespace

bool InputFile::getBinaryData(const SString& file, const SString& memoryType, SMem& out, int limit)
{
    SDebug::instance().print("InputFile::getBinaryData(..)");
    return loadMemory(file, memoryType, out, limit);
}

int InputFile::getBinarySize(const SString& file, const SString& memoryType, int limit)
{
    SDebug::instance().print("InputFile::getBinarySize(..)");
    SMem data(0u);
    loadMemory(file, memoryType, data, limit);
    return data.getSize();
}

SString InputFile::getHexDump(const SString& file, const SString& memoryType, int bytesPerLine)
{
    SDebug::instance().print("InputFile::getHexDump(..)");
    SString dump;
    int size = 0;
    getPreview(file, memoryType, bytesPerLine, dump, size);
    return dump;
}

bool InputFile::getPreview(const SString& file, const SString& memoryType, int bytesPerLine, SString& dump, int& size,
                           int limit)
{
    dump = SString();
    size = 0;
    SMem data(0u);
    if (!loadMemory(file, memoryType, data, limit))
        return false;
    size = data.getSize();
    if (size > PREVIEW_BYTES) {
        // Only the head is shown: the dump of a whole large image is megabytes of text.
        data.setSize(PREVIEW_BYTES);
        dump = data.toHexDump(bytesPerLine);
        SString more;
        more.formatPlural(unsigned(size - PREVIEW_BYTES),
                          "~~previewCut~~... (%1$d weiteres Byte wird nicht gezeigt)~~... (%1$d weitere Bytes werden "
                          "nicht gezeigt)~~... (%1$d more byte is not shown)~~... (%1$d more bytes are not shown)",
                          size - PREVIEW_BYTES);
        dump += "\r\n";
        dump += more;
    } else if (size > 0) {
        dump = data.toHexDump(bytesPerLine);
    }
    return true;
}

SString InputFile::getLastError()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().lastError;
}

SString InputFile::getObjcopyArguments(int kind, const SString& elfFile, const SString& target)
{
    static const char* const options[] = {
        " -R .eeprom -R .fuse -R .lock -O ihex ",
        " -j .eeprom --change-section-lma .eeprom=0 -O ihex ",
        " -j .fuse --change-section-lma .fuse=0 -O ihex ",
        " -j .lock --change-section-lma .lock=0 -O ihex ",
    };
    if (kind < 0 || kind > 3)
        return SString();
    SString arguments;
    arguments.append(options[kind]);
    arguments += '"';
    arguments += elfFile;
    arguments += "\" \"";
    arguments += target;
    arguments += '"';
    return arguments;
}

SString InputFile::elf2hex(const SString& elfFile, int kind, SString& output)
{
    SDebug::instance().print("InputFile::elf2hex(..)");
    if (!SFileFind::exists(elfFile) || kind < 0 || kind > 3)
        return SString();
    const SString tool("avr-objcopy");   // found on PATH
    const SString target = getNewTempName();
    if (target.isEmpty())
        return SString();
    DWORD exitCode = 0;
    bool ok = SFileSystem::run(tool, getObjcopyArguments(kind, elfFile, target), "", 0, &output, 120, &exitCode);
    // A tool that ran but refused the file (exit code not 0) has failed as well.
    if (ok && exitCode != 0) {
        output.format("~~objcopyFailed~~avr-objcopy konnte die Datei '%s' nicht umwandeln (Exit-Code %u).",
                      elfFile.getBuffer(), unsigned(exitCode));
        ok = false;
    }
    SDebug::instance().print(SString("InputFile::elf2hex(..) ") + (ok ? "ok " : "failed ") + target);
    return ok ? target : SString();
}

SString InputFile::getNewTempName()
{
    SDebug::instance().print("InputFile::getNewTempName(..)");
    SString name = SFileSystem::getTempFileName("qox", 0);
    std::lock_guard<std::mutex> lock(state().mutex);
    if (!state().files)
        state().files = std::make_unique<SStringList>();
    if (!name.isEmpty())
        state().files->add(name);
    return name;
}

void InputFile::removeTempFiles()
{
    SDebug::instance().print("InputFile::removeTempFiles(..)");
    std::unique_ptr<SStringList> files;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        files = std::move(state().files);
    }
    if (!files)
        return;
    for (int i = 0; i < files->getCount(); ++i)
        if (SFileFind::exists(files->getAt(i)))
            SFileSystem::deleteFile(files->getAt(i), true);
}

int InputFile::getTempFileCount()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().files ? state().files->getCount() : -1;
}
