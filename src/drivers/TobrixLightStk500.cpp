#include "TobrixLightStk500.h"

#include "AvrMcuXml.h"
#include "FuseSet.h"
#include "IspReadForm.h"
#include "SDebug.h"
#include "STime.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Logs "TobrixLightStk500::<job>(..) Dauer: %d ms" when the job's scope ends.
class JobTimer {
public:
    explicit JobTimer(const char* job) : name(job), started(STime::getTickCount()) {}
    ~JobTimer()
    {
        SDebug::instance().printf("TobrixLightStk500::%s(..) Dauer: %d ms", name,
                                  static_cast<int>(STime::ticksSince(started)));
    }
    JobTimer(const JobTimer&) = delete;
    JobTimer& operator=(const JobTimer&) = delete;

private:
    const char* name;
    DWORD started;
};

// The fuse and lock bytes: the names a map or a fuse string gives them and the selector
// of the STK500 command; the order is the one they are read and programmed in (lock last,
// as it may lock the others).
struct FuseSelector {
    const char* name;
    const char* alias;
    char selector;
};

const FuseSelector kFuseSelectors[] = {
    {"lfuse", "fuse", '1'},
    {"hfuse", nullptr, '2'},
    {"efuse", nullptr, '3'},
    {"lock", nullptr, 'L'},
};

// The selector of a byte name; 0 for a name that is none.
char selectorOf(const SString& key)
{
    for (const FuseSelector& fuse : kFuseSelectors)
        if (key == fuse.name || (fuse.alias && key == fuse.alias))
            return fuse.selector;
    return 0;
}

const char* progressNameOf(char selector)
{
    for (const FuseSelector& fuse : kFuseSelectors)
        if (fuse.selector == selector)
            return fuse.name;
    return "";
}

SString textOf(const SMem& block)
{
    SString text;
    if (block.getSize() > 0)
        text.append(reinterpret_cast<const char*>(block.getBuffer()), block.getSize());
    return text;
}

const char* memoryName(bool flash)
{
    return flash ? "flash" : "eeprom";
}

} // namespace

TobrixLightStk500::TobrixLightStk500() = default;

TobrixLightStk500::~TobrixLightStk500()
{
    stop();
    disconnect();
}

int TobrixLightStk500::config(const SMapStringToString& settings)
{
    takePortSettings(settings, portName, port, &expectedMcu);
    return 1;
}

int TobrixLightStk500::connect()
{
    connectResult = CONNECT_NO_PORT;
    foundSignature = "";
    foundMcu = "";
    if (!openPort(portName, port, true))
        return 0;
    port.resizeRing(1024);

    SString signOn;
    bool ok = cmdSignOn(signOn) && signOn == "STK500_2";
    SDebug::instance().print(SString("Signatur: ") + signOn);
    connectResult = ok ? CONNECT_OK : CONNECT_NO_PROGRAMMER;

    if (ok && !expectedMcu.isEmpty()) {
        SString signature;
        const bool read = work_enterPM() && work_readSignature(signature) && work_leavePM();
        AvrMcuXml& database = AvrMcuXml::instance();
        foundSignature = signature;
        if (!signature.isEmpty())
            foundMcu = database.getMcuNameBySignature(signature);
        logMcuCheck("TobrixLightStk500", expectedMcu, foundMcu, signature);
        if (!read) {
            ok = false;
            connectResult = CONNECT_NO_TARGET;
        } else if (!database.isSameMcu(expectedMcu, foundMcu)) {
            ok = false;
            connectResult = CONNECT_OTHER_MCU;
        }
        if (!ok)
            port.close(false);
    }
    SDebug::instance().printf("TobrixLightStk500::connect(..) ok=%d", ok ? 1 : 0);
    return ok ? 1 : 0;
}

int TobrixLightStk500::disconnect()
{
    port.close(false);
    return 1;
}

void TobrixLightStk500::onTextFrame(const SString& text)
{
    sendLine(text);
}

// ---- operations -----------------------------------------------------------------------------

int TobrixLightStk500::runQueued()
{
    const bool ran = runJobs() != 0;
    const bool ok = ran && jobsSucceeded.load() && getErrorCode() == ERROR_NONE;
    return ok ? 1 : 0;
}

int TobrixLightStk500::writeData(SMapStringToMem& memories)
{
    if (!port.isOpen())
        return 0;
    for (int i = 0; i < memories.getCount(); ++i) {
        const SString& key = *memories.getKeyAt(i);
        if (key != "flash" && key != "eeprom" && key != "fuses")
            SDebug::instance().print(SString("Unbekannter Memorytyp '") + key + "'.");
    }

    // The fuse string first: a value that is no byte stops the write before anything runs.
    FuseSet fuses;
    if (memories.hasKey("fuses")) {
        const SString text = textOf(*memories.getValue("fuses"));
        SDebug::instance().print(SString("TobrixLightStk500::writeData(..) fuseString=") + text);
        SString error;
        if (!FuseSet::parse(text, fuses, error)) {
            outError(error);
            return 0;
        }
    }
    return writeData(memories, fuses);
}

int TobrixLightStk500::writeData(SMapStringToMem& memories, const FuseSet& fuses)
{
    if (!port.isOpen())
        return 0;
    struct FuseJob {
        uint8_t value;
        char selector;
    };
    std::vector<FuseJob> fuseJobs;
    for (const FuseSet::Byte& fuse : fuses) {
        if (const char selector = selectorOf(fuse.name))
            fuseJobs.push_back({fuse.value, selector});
        else
            SDebug::instance().print(SString("TobrixLightStk500::writeData(..) unbekannte Fuse: ") + fuse.name);
    }

    addJob("enterPM", 0, -1);
    // Flash before EEPROM: the flash write begins with the chip erase, which would wipe an
    // EEPROM written before it.
    addWriteJobs(memories.hasKey("flash") ? memories.getValue("flash") : nullptr, true, "verifyFlashRead");
    addWriteJobs(memories.hasKey("eeprom") ? memories.getValue("eeprom") : nullptr, false, "verifyEepromSum");
    for (const FuseJob& job : fuseJobs)
        addJob("burnFuseLock", job.value, job.selector);
    addJob("leavePM", 0, -1);

    SDebug::instance().print("TobrixLightStk500::writeData(..) starte Verarbeitung");
    const int result = runQueued();
    clearJobs();
    return result;
}

int TobrixLightStk500::readData(SMapStringToMem& memories)
{
    if (!port.isOpen())
        return 0;
    addJob("enterPM", 0, -1);
    for (int i = 0; i < memories.getCount(); ++i) {
        const SString& key = *memories.getKeyAt(i);
        if (key != "flash" && key != "eeprom") {
            SDebug::instance().print(SString("Unbekannter Memorytyp '") + key + "'.");
            continue;
        }
        const bool flash = key == "flash";
        SString unknownSize;
        unknownSize.format("~~errorMemSizeUnknown~~Fehler: Die Gr\xF6\xDF" "e des Speichers '%s' ist f\xFCr den "
                           "Controller '%s' nicht bekannt.\r\n",
                           key.c_str(), expectedMcu.c_str());
        if (!addReadJob(flash, *memories.getValueAt(i), memorySize(flash), unknownSize))
            return 0;
    }
    addJob("leavePM", 0, -1);
    const int result = runQueued();
    clearJobs();
    return result;
}

int TobrixLightStk500::readFuseLock(SMapStringToMem& fuses)
{
    if (!port.isOpen())
        return 0;
    // The selectors in the fixed order the job reads them in, whatever the map's order.
    SString selectors;
    int calibrationCount = 0;
    for (int i = 0; i < fuses.getCount(); ++i) {
        const SString& key = *fuses.getKeyAt(i);
        SString line(key);
        line.appendFormat(": %d", fuses.getValueAt(i)->getSize());
        SDebug::instance().print(line);
        if (key == "calibration")
            calibrationCount = fuses.getValueAt(i)->getSize();
    }
    for (const FuseSelector& fuse : kFuseSelectors) {
        if (!fuses.hasKey(fuse.name) && !(fuse.alias && fuses.hasKey(fuse.alias)))
            continue;
        // A byte the controller has no serial read for is not made up from another answer.
        uint8_t spi[4];
        if (!IspReadForm::instruction(expectedMcu, fuse.name, spi)) {
            outError(IspReadForm::unreadableText(expectedMcu, fuse.name));
            return 0;
        }
        selectors += fuse.selector;
    }
    if (selectors.isEmpty() && calibrationCount < 1)
        return 1;

    SString values(selectors);
    SString calibration;
    for (int i = 0; i < calibrationCount; ++i)
        calibration += static_cast<char>('0' + i);
    addJob("enterPM", 0, -1);
    if (!values.isEmpty())
        addJob("readFuseLock", values, values.getLength());
    if (calibrationCount > 0)
        addJob("readCalibration", calibration, calibration.getLength());
    addJob("leavePM", 0, -1);
    const int result = runQueued();
    clearJobs();
    if (!result)
        return 0;

    // Each value goes to the byte it was read for.
    for (int i = 0; i < selectors.getLength(); ++i) {
        const SString value = values.splitOff(" ");
        for (const FuseSelector& fuse : kFuseSelectors) {
            if (fuse.selector != selectors.charAt(i))
                continue;
            for (const char* name : {fuse.name, fuse.alias}) {
                if (name && fuses.hasKey(name))
                    fuses.getValue(name)->setAt(0, static_cast<uint8_t>(value.toInt()));
            }
        }
    }
    if (calibrationCount > 0) {
        SMem* block = fuses.getValue("calibration");
        for (int i = 0; i < calibrationCount; ++i)
            block->setAt(i, static_cast<uint8_t>(calibration.splitOff(" ").toInt()));
    }
    return 1;
}

int TobrixLightStk500::burnFuseLock(SMapStringToMem& fuses)
{
    if (!port.isOpen())
        return 0;
    addJob("enterPM", 0, -1);
    for (const FuseSelector& fuse : kFuseSelectors) {
        for (const char* name : {fuse.name, fuse.alias}) {
            if (!name || !fuses.hasKey(name))
                continue;
            const SMem* block = fuses.getValue(name);
            // An empty block has no value; programming a made-up 0 could lock the chip.
            if (block->getSize() < 1) {
                SDebug::instance().print(SString("TobrixLightStk500::burnFuseLock(..) kein Wert: ") + name);
                continue;
            }
            addJob("burnFuseLock", block->getAt(0), fuse.selector);
        }
    }
    addJob("leavePM", 0, -1);
    const int result = runQueued();
    if (result)
        SDebug::instance().print("TobrixLightStk500::burnFuseLock(..) ok");
    clearJobs();
    return result;
}

int TobrixLightStk500::readSignature()
{
    if (!port.isOpen())
        return 0;
    SString signature;
    addJob("enterPM", 0, -1);
    addJob("readSignature", signature, -1);
    addJob("leavePM", 0, -1);
    const bool ran = runJobs() != 0;
    clearJobs();
    if (ran && signature.getLength() == 8)
        return signature.toInt();
    SDebug::instance().print("Die Signatur konnte nicht gelesen werden");
    return 0;
}

SString TobrixLightStk500::readVersion()
{
    SString version;
    if (!port.isOpen())
        return version;
    port.write(static_cast<uint8_t>(0x1B));
    addJob("readVersion", version, -1);
    if (runJobs() && version.isEmpty())
        SDebug::instance().print("TobrixLightStk500::readVersion(..) Die Version konnte nicht gelesen werden.");
    SDebug::instance().print(SString("TobrixLightStk500::readVersion(..) ver=") + version);
    clearJobs();
    return version;
}

// ---- the work thread ------------------------------------------------------------------------

int TobrixLightStk500::onWorkThread()
{
    // A run stopped by the user keeps error code 0; it has not done its jobs all the same.
    jobsSucceeded.store(false);
    const int done = workJobs();
    jobsSucceeded.store(done != 0);
    return done;
}

bool TobrixLightStk500::executeJob(const Job& job)
{
    // A job without the block or text its name needs fails with its message.
    const SString& name = job.name;
    SMem* block = job.memory;
    SString* text = job.text;
    const int number = job.number;
    bool ok = false;
    const char* failure = nullptr;
    if (name == "enterPM") {
        ok = work_enterPM();
        failure = "~~timeOutStartProgMode~~Timeout beim Starten des Programmiermodus.";
    } else if (name == "leavePM") {
        ok = work_leavePM();
        failure = "~~timeOutLeaveProgMode~~Timeout beim Beenden des Programmiermodus.";
    } else if (name == "readSignature") {
        ok = text && work_readSignature(*text);
        failure = "~~timeOutReadSig~~Timeout beim Lesen der Signatur.";
    } else if (name == "readVersion") {
        ok = text && work_readVersion(*text);
        failure = "~~timeOutReadVer~~Timeout beim Lesen der Versionsnummer.";
    } else if (name == "writeFlash") {
        ok = block && work_writeFlash(*block);
        failure = "~~timeOutWriteFlash~~Timeout beim Schreiben des Flash.";
    } else if (name == "writeEeprom") {
        ok = block && work_writeEeprom(*block);
        failure = "~~timeoutWriteEeprom~~Timeout beim Schreiben des EEPROM.";
    } else if (name == "verifyFlashSum") {
        ok = block && verifySum(true, *block);
    } else if (name == "verifyEepromSum") {
        ok = block && verifySum(false, *block);
    } else if (name == "verifyFlashRead") {
        ok = block && verifyFlashRead(*block);
    } else if (name == "readFuseLock") {
        ok = text && work_readFuseLock(*text);
        failure = "~~timeOutReadFuses~~Timeout beim Lesen der Fuse-Bits.";
    } else if (name == "readCalibration") {
        ok = text && work_readCalibration(*text);
        failure = "~~timeOutReadCalibration~~Timeout beim Lesen des Calibration-Bytes.";
    } else if (name == "burnFuseLock") {
        ok = work_burnFuseLock(static_cast<uint8_t>(job.value), static_cast<char>(number));
        // A byte that reads back otherwise has said so itself.
        if (getErrorCode() != ERROR_CHECKSUM)
            failure = "~~timeOutWriteFuses~~Timeout beim Schreiben der Fuse-Bits.";
    } else if (name == "readFlash") {
        ok = block && work_readFlash(*block, 0, number);
        failure = "~~timeOutReadFlash~~Timeout beim Lesen des Flash.";
    } else if (name == "readEeprom") {
        ok = block && work_readEeprom(*block, 0, number);
        failure = "~~timeOutReadEeprom~~Timeout beim Lesen des EEPROM.";
    }
    if (!ok) {
        if (reportLineLost(port))
            return false;
        if (failure)
            outError(failure);
        const int code = getErrorCode();
        if (code != ERROR_CHECKSUM && code != ERROR_REFUSED)
            setErrorCode(ERROR_TIMEOUT);
    }
    return ok;
}

// ---- jobs -------------------------------------------------------------------------------------

bool TobrixLightStk500::work_enterPM()
{
    JobTimer timer("work_enterPM");
    return cmdEnterProgMode();
}

bool TobrixLightStk500::work_leavePM()
{
    JobTimer timer("work_leavePM");
    return cmdLeaveProgMode();
}

bool TobrixLightStk500::work_readSignature(SString& signature)
{
    JobTimer timer("work_readSignature");
    uint8_t bytes[3] = {};
    for (uint8_t i = 0; i < 3; ++i) {
        if (!cmdReadSignature(i, bytes[i]))
            return false;
    }
    signature.format("0x%02x%02x%02x", bytes[0], bytes[1], bytes[2]);
    return true;
}

bool TobrixLightStk500::work_readVersion(SString& version)
{
    JobTimer timer("work_readVersion");
    uint8_t major = 0;
    uint8_t minor = 0;
    if (!cmdGetParameter(0x91, major) || !cmdGetParameter(0x92, minor))
        return false;
    version.format("%d.%d", major, minor);
    return true;
}

bool TobrixLightStk500::work_readFuseLock(SString& selectors)
{
    JobTimer timer("work_readFuseLock");
    // Every byte asked for must be read: the caller assigns the values by position.
    SString values;
    for (const FuseSelector& fuse : kFuseSelectors) {
        if (selectors.findChar(fuse.selector) < 0)
            continue;
        uint8_t value = 0;
        const bool ok = fuse.selector == 'L' ? cmdReadLock(value, expectedMcu)
                                             : cmdReadFuse(SString(fuse.selector), value, expectedMcu);
        if (!ok)
            return false;
        if (!values.isEmpty())
            values += " ";
        values.appendFormat("0x%02X", value);
    }
    selectors = values;
    return true;
}

bool TobrixLightStk500::work_readCalibration(SString& indexes)
{
    JobTimer timer("work_readCalibration");
    SString values;
    for (int i = 0; i < indexes.getLength(); ++i) {
        uint8_t value = 0;
        if (!cmdReadOscCal(static_cast<uint8_t>(indexes.charAt(i) - '0'), value)) {
            indexes = "";
            return false;
        }
        values.appendFormat(" 0x%02X", value);
    }
    values.trim();
    indexes = values;
    return true;
}

bool TobrixLightStk500::work_burnFuseLock(uint8_t value, char selector)
{
    JobTimer timer("work_burnFuseLock");
    const SString memory(progressNameOf(selector));
    const bool fuse = selector == '1' || selector == '2' || selector == '3';
    bool ok = false;
    if (fuse || selector == 'L') {
        // Bits the data sheet fixes go out as 1: the user is told so.
        const SString fixed = IspReadForm::fixedBitsText(expectedMcu, memory, value);
        if (!fixed.isEmpty())
            sendLine(fixed);
        ok = fuse ? cmdProgramFuse(SString(selector), value, expectedMcu) : cmdProgramLock(value, expectedMcu);
    }
    // As avrdude's verify does: the byte is read back and compared where the chip reads it.
    if (ok) {
        const uint8_t sent = IspReadForm::sentValue(expectedMcu, memory, value);
        uint8_t back = 0;
        if (IspReadForm::verifiedBits(expectedMcu, memory) == 0) {
            sendLine(IspReadForm::writtenText(expectedMcu, memory, sent));
        } else if (!(fuse ? cmdReadFuse(SString(selector), back, expectedMcu) : cmdReadLock(back, expectedMcu))) {
            ok = false;
        } else {
            bool match = false;
            const SString line = IspReadForm::verifyText(expectedMcu, memory, sent, back, match);
            if (match) {
                sendLine(line);
            } else {
                outError(line);
                setErrorCode(ERROR_CHECKSUM);
                ok = false;
            }
        }
    }
    SString progress(memory);
    progress += ok ? "|ok" : "|error";
    sendProgress(progress);
    return ok;
}

bool TobrixLightStk500::work_writeFlash(const SMem& data)
{
    JobTimer timer("work_writeFlash");
    return writeBlocks(true, data);
}

bool TobrixLightStk500::work_writeEeprom(const SMem& data)
{
    JobTimer timer("work_writeEeprom");
    return writeBlocks(false, data);
}

bool TobrixLightStk500::work_readFlash(SMem& result, uint32_t start, int count)
{
    JobTimer timer("work_readFlash");
    return readOut(true, result, start, count);
}

bool TobrixLightStk500::work_readEeprom(SMem& result, uint32_t start, int count)
{
    JobTimer timer("work_readEeprom");
    return readOut(false, result, start, count);
}

bool TobrixLightStk500::readOut(bool flash, SMem& result, uint32_t start, int count)
{
    const DWORD started = STime::getTickCount();
    if (!readBlocks(flash, result, start, count))
        return false;
    sendText(durationLine(flash, Step::Read, STime::ticksSince(started) / 1000.0));
    return true;
}

// ---- block transfers ------------------------------------------------------------------------

bool TobrixLightStk500::writeBlocks(bool flash, const SMem& data)
{
    const DWORD started = STime::getTickCount();
    const int size = data.getSize();
    noteAcknowledged(flash, 0, true);
    if (flash && !cmdChipErase())
        return false;
    bool ok = size > 0;
    // The progress counts the bytes the programmer took against those that go out.
    const std::vector<ImageSpans::Span> runs = writeRuns(flash, data);
    const int total = ImageSpans::bytesIn(runs);
    int done = 0;
    for (const ImageSpans::Span& run : runs) {
        if (!ok)
            break;
        const int end = int(run.end);
        int written = int(run.begin);
        int blockSize = std::min(end - written, int(BLOCK_SIZE));
        ok = cmdLoadAddress(flash ? flashAddress(run.begin / 2) : run.begin);
        SMem block(0u);
        data.getRange(written, blockSize, block);
        // The programmer goes on at the next address by itself: no address between blocks.
        while (ok) {
            const DWORD blockStarted = STime::getTickCount();
            ok = flash ? cmdProgramFlash(block) : cmdProgramEeprom(block);
            if (ok) {
                noteAcknowledged(flash, blockSize);
                done += blockSize;
            }
            if (!ok || isAbortRequested())
                break;
            written += blockSize;
            if (!flash)
                sendJobPercent(static_cast<int>(std::ceil(done / (total / 100.0))));
            SString progress(memoryName(flash));
            progress.appendFormat("|write|%d|%d", done, total);
            sendProgress(progress);
            const int blockMs = static_cast<int>(STime::ticksSince(blockStarted));
            if (flash)
                SDebug::instance().printf("TobrixLightStk500::work_writeFlash(..) Blockdauer=%d ms, %d, %d Bytes",
                                          blockMs, written, size);
            else
                SDebug::instance().printf("TobrixLightStk500::work_writeEeprom(..) Blockdauer=%d ms", blockMs);
            if (end - written <= blockSize)
                blockSize = end - written;
            if (blockSize < 1)
                break;
            data.getRange(written, blockSize, block);
        }
    }
    if (!ok) {
        setErrorCode(ERROR_REFUSED);
        return false;
    }
    sendText(durationLine(flash, Step::Write, STime::ticksSince(started) / 1000.0));
    return true;
}

bool TobrixLightStk500::readBlocks(bool flash, SMem& result, uint32_t start, int count)
{
    port.purge();
    int blockSize = count < BLOCK_SIZE ? count : BLOCK_SIZE;
    result.setSize(0);
    bool ok = count > 0 && cmdLoadAddress(flash ? flashAddress(start) : start);
    int done = 0;
    while (ok) {
        const DWORD blockStarted = STime::getTickCount();
        SMem block(0u);
        const uint16_t n = static_cast<uint16_t>(blockSize);
        ok = flash ? cmdReadFlash(block, n) : cmdReadEeprom(block, n);
        if (!ok || isAbortRequested())
            break;
        done += blockSize;
        if (!flash)
            sendJobPercent(static_cast<int>(std::ceil(done / (count / 100.0))));
        SString progress(memoryName(flash));
        progress.appendFormat("|read|%d|%d", done, count);
        sendProgress(progress);
        SDebug::instance().printf("TobrixLightStk500::work_read%s(..) Blockdauer=%d ms teilsize=%d",
                                  flash ? "Flash" : "Eeprom", static_cast<int>(STime::ticksSince(blockStarted)),
                                  blockSize);
        result.append(block);
        if (count - done < blockSize)
            blockSize = count - done;
        if (blockSize < 1)
            break;
    }
    if (result.getSize() != count || count < 1) {
        setErrorCode(ERROR_TIMEOUT);
        return false;
    }
    return true;
}

bool TobrixLightStk500::sumOf(bool flash, uint32_t& sum, const std::vector<ImageSpans::Span>& runs)
{
    sum = 0;
    for (const ImageSpans::Span& run : runs) {
        SMem back(0u);
        const int count = int(run.end - run.begin);
        if (!readBlocks(flash, back, flash ? run.begin / 2 : run.begin, count))
            return false;
        for (int i = 0; i < back.getSize(); ++i)
            sum += back.getAt(i);
    }
    return true;
}

bool TobrixLightStk500::verifySum(bool flash, const SMem& data)
{
    // The bytes written are the bytes compared, and those the bar counts.
    const std::vector<ImageSpans::Span> runs = writeRuns(flash, data);
    const int n = ImageSpans::bytesIn(runs);
    const char* memory = memoryName(flash);
    SString progress(memory);
    progress.appendFormat("|verify|%d|%d", n, n);
    sendProgress(progress);

    uint32_t sum1 = 0;
    for (const ImageSpans::Span& run : runs)
        for (uint32_t i = run.begin; i < run.end; ++i)
            sum1 += data.getAt(int(i));
    uint32_t sum2 = 0;
    JobTimer timer(flash ? "work_sumFlash" : "work_sumEeprom");
    const DWORD started = STime::getTickCount();
    const bool read = sumOf(flash, sum2, runs);
    SDebug::instance().printf("TobrixLightStk500::onWorkThread(..) sum1=%u, sum2=%u", sum1, sum2);
    if (!read) {
        // A closed line is named by the job's caller.
        if (!port.isLineLost())
            outError("~~timeOutCheckSum~~Timeout beim Ermitteln der Pr\xFC" "fsumme.");
        return false;
    }
    if (sum1 == sum2) {
        sendText(durationLine(flash, Step::Verify, STime::ticksSince(started) / 1000.0));
        progress = memory;
        progress.appendFormat("|ok|%d|%d", n, n);
        sendProgress(progress);
        return true;
    }
    if (!reportSumMismatch(flash, n))
        return false;

    // Which bytes differ: the flash is read once more.
    SMem back(0u);
    readBlocks(true, back, 0, data.getSize());
    setErrorCode(ERROR_CHECKSUM);   // a failed read must not hide the mismatch
    reportDifferences(data, back, MAX_DIFFERENCES);
    return false;
}

bool TobrixLightStk500::verifyFlashRead(const SMem& data)
{
    const DWORD started = STime::getTickCount();
    SMem back(0u);
    const bool read = readBlocks(true, back, 0, data.getSize());
    if (!read && port.isLineLost())
        return false;   // named by the job's caller
    if (!sameAsImage(data, back) || !read)
        return false;
    sendText(durationLine(true, Step::Verify, STime::ticksSince(started) / 1000.0));
    return true;
}

int TobrixLightStk500::memorySize(bool flash)
{
    AvrMcuXml& database = AvrMcuXml::instance();
    return flash ? database.getFlashSize(expectedMcu) : database.getEepromSize(expectedMcu);
}

uint32_t TobrixLightStk500::flashAddress(uint32_t word)
{
    return memorySize(true) > FLASH_WITHOUT_EXTENDED_ADDRESS ? word | LOAD_EXTENDED_ADDRESS : word;
}
