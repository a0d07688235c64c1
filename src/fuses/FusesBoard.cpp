// The fuse model's own device access over a connected board object.
#include "Fuses.h"

#include "SAvrBoard.h"
#include "SDebug.h"

namespace {

SStringList keyList(const SString& keys)
{
    SStringList list;
    SString rest(keys);
    while (!rest.isEmpty()) {
        SString key = rest.splitOff(",");
        key.trim();
        if (!key.isEmpty())
            list.add(key);
    }
    return list;
}

} // namespace

bool Fuses::readFromBoard(SAvrBoard& board, const SString& keys)
{
    SStringList list;
    if (keys == "all") {
        for (int i = 0; i < bytes.getCount(); ++i)
            list.add(bytes.getItem(i).key);
        if (calibrations.getCount() > 0)
            list.add(SString("calibration"));
    } else {
        list = keyList(keys);
    }
    // One job per key, so every memory keeps its own block: a byte run of several
    // memories cannot tell where one ends when the chip answers with another size.
    SMapStringToMem jobs;
    jobs.setSorted(true);
    for (int i = 0; i < list.getCount(); ++i) {
        bool calibration = list.getAt(i) == "calibration";
        jobs.set(SString("read-") + list.getAt(i), SMem(uint32_t(calibration ? calibrations.getCount() : 1)));
    }
    if (!board.executeJobs(jobs)) {
        SDebug::instance().print(SString("Fehler: Auslesen der Fuse-Bits fehlgeschlagen.\r\n") + board.message);
        return false;
    }
    for (int i = 0; i < list.getCount(); ++i) {
        const SString& key = list.getAt(i);
        SMem block;
        jobs.lookup(SString("read-") + key, block);
        if (key == "calibration") {
            for (int j = 0; j < calibrations.getCount(); ++j) {
                calibrations.getItem(j).orgValue = block.getAt(j);
                calibrations.getItem(j).value = block.getAt(j);
            }
        } else {
            bytes.setOrgData(key, block.getAt(0), SString(), true);
        }
    }
    return true;
}

bool Fuses::writeToBoard(SAvrBoard& board, const SString& keys)
{
    if (keys == "all")
        return false;
    SStringList list = keyList(keys);
    SMapStringToMem jobs;
    jobs.setSorted(true);
    for (int i = 0; i < list.getCount(); ++i) {
        SMem value(1u);
        value.setAt(0, uint8_t(bytes.getValue(list.getAt(i))));
        jobs.set(SString("write-") + list.getAt(i), value);
    }
    if (jobs.getCount() == 0)
        return false;
    if (!board.executeJobs(jobs))
        return false;
    // What is on the chip now is the byte's start value.
    for (int i = 0; i < list.getCount(); ++i)
        bytes.setOrgData(list.getAt(i), bytes.getValue(list.getAt(i)), SString(), true);
    return true;
}

bool Fuses::writeAll(SAvrBoard& board)
{
    SStringList keys;
    for (int i = 0; i < bytes.getCount(); ++i)
        keys.add(bytes.getItem(i).key);
    if (keys.getCount() == 0) {
        errorText = "~~noChangesFuses~~Es sind keine \xC4nderungen der Fuse-Bits vorhanden.";
        return false;
    }
    if (!writeToBoard(board, keys.join(","))) {
        errorText = "~~writingFusesFailed~~Schreiben der Fusebits fehlgeschlagen.";
        return false;
    }
    return true;
}
