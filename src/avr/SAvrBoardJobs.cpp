// The board's jobs over an open programmer connection, and the Tobrix programmer's commands.
#include "SAvrBoard.h"

#include "AvrMcuXml.h"
#include "SApplicationBasic.h"
#include "SAvrProg.h"
#include "SComPortSettings.h"
#include "SDebug.h"
#include "SError.h"
#include "SGiveio.h"
#include "SSmartCmd.h"

namespace {

SDebug& debug()
{
    return SDebug::instance();
}


}  // namespace

// The back end was given the address of data, so new targets are seen without connecting again.
// The record owns neither object; the caller keeps them alive.
void SAvrBoard::setOutput(SConsolenAgent* output, SAvrOutputOwner* owner)
{
    data.output = output;
    data.outputOwner = owner;
}

void SAvrBoard::setEventManager(SEventManager* events)
{
    data.events = events;
}

// Appends to message instead of replacing it. The box is left out for executeJobs, whose callers
// report the failure themselves.
void SAvrBoard::notConnected(const char* function, bool showBox)
{
    SString text;
    text.format("~~errorProgrammerNotConnect~~Fehler: SAvrBoard::%1$s(..) Programmer ist nicht verbunden, verwenden "
                "Sie SAvrBoard::connectProg().\r\n~~Error: SAvrBoard::%1$s(..) the programmer is not connected; use "
                "SAvrBoard::connectProg().\r\n",
                function);
    message += text;
    if (showBox)
        SError::instance().messageBox(text, 0, SError::kCaption, MB_ICONERROR);
    debug().print(SString("######## ") + text);
}

// ---- jobs ------------------------------------------------------------------------------------

bool SAvrBoard::executeJobs(SMapStringToMem& jobs)
{
    // No job runs on an unconnected board or without a back end: a back end left over, or
    // none at all, would report success having done nothing.
    if (connectStack.getCount() == 0 && !connecting) {
        notConnected("executeJobs", false);
        return false;
    }
    if (!backEnd) {
        message += "~~errorNoBackEnd~~Fehler: Es ist kein Programmer-Backend vorhanden, verwenden Sie "
                   "SAvrBoard::connectProg().\r\n";
        debug().print(SString("######## ") + message);
        return false;
    }

    // The programmer goes into programming mode and the target gets power before the job starts.
    // Both results are ignored, so the back end's result decides. On a Tobrix these calls also
    // empty message and info through isConnectedProg; whatever stood there before is gone.
    modeProgramming();
    powerOnOff(true);
    const int result = backEnd->execute(jobs);
    if (!result)
        message += backEnd->message;
    return result != 0;
}

// Turns "flash,eeprom" into the jobs "read-flash" and "read-eeprom", runs them together and joins
// the results, which the back end puts into the same map.
bool SAvrBoard::readMem(const SString& names, SMem& out)
{
    clearMessages();
    if (connectStack.getCount() == 0) {
        notConnected("readMem", true);
        return false;
    }

    SMapStringToMem jobs;
    jobs.setSorted(true);
    SString rest(names);
    // The loop body runs at least once, so an empty list still makes one job, named "read-" with
    // nothing after it.
    do {
        const SString name = rest.splitOff(",");
        jobs.set(SString("read-") + name, SMem(0u));
    } while (!rest.isEmpty());

    if (!executeJobs(jobs)) {
        debug().print(SString("SAvrBoard::readMem(..) ") + message);
        return false;
    }
    out.setSize(0);
    // The bytes follow the sorted map, not the order in names, and nothing separates them. A
    // caller that asks for several memories must know their order and sizes to split the result.
    for (int i = 0; i < jobs.getCount(); ++i)
        out.append(*jobs.getValueAt(i));
    debug().printf("SAvrBoard::readMem(..) fertig. JobAnz=%d; memSize=%d", jobs.getCount(), out.getSize());
    return true;
}

bool SAvrBoard::readSignature(SString& sig)
{
    // Raw mode lasts until the function returns, on every path. Commands sent inside set it again
    // and then restore the mode they found, which is raw, so nesting does no harm.
    RawMode raw(port);
    sig = "";
    SMapStringToMem jobs;
    jobs.setSorted(true);
    jobs.set("read-signature", SMem(0u));
    if (!executeJobs(jobs))
        return false;
    const SMem* value = jobs.getValueAt(0);
    // The bytes 0x1E, 0x95, 0x0F become "1E950F", the form in which findMcuBySignature looks them
    // up.
    sig.format("%02X%02X%02X", value->getAt(0), value->getAt(1), value->getAt(2));
    // All bits low or all bits high is what a line without an answering chip gives, so it counts
    // as no signature and sig is emptied.
    if (sig == "000000" || sig == "FFFFFF") {
        sig = "";
        return false;
    }
    return true;
}

bool SAvrBoard::getDeviceSignature(SString& sig)
{
    clearMessages();
    if (!isConnectedProg()) {
        notConnected("getDeviceSignature", true);
        return false;
    }
    if (!readSignature(sig))
        return false;
    // Set after the read, because on a Tobrix the job empties info on its way.
    info = SString("~~processorFound~~Prozessor gefunden mit Signatur 0x") + sig;
    return true;
}

bool SAvrBoard::findMcuBySignature(const SString& sig, SString& name)
{
    name = AvrMcuXml::instance().getMcuNameBySignature(sig);
    name.trim();
    if (!name.isEmpty())
        return true;
    message.appendFormat("~~unknownSignature~~Der Signatur '0x%1$s' konnte kein Prozessor zugeordnet werden.\r\n~~"
                         "No controller belongs to the signature '0x%1$s'.\r\n",
                         sig.c_str());
    debug().print(SString("SAvrBoard::findMcuBySignature(..) ") + message);
    return false;
}

// False has two causes: no signature could be read, or the database has no controller for it. In
// both cases name is empty, and in the second message tells the signature.
bool SAvrBoard::getMcuName(SString& name)
{
    clearMessages();
    name = "";
    if (!isConnectedProg()) {
        notConnected("getMcuName", true);
        return false;
    }
    SString sig;
    const bool read = readSignature(sig);
    debug().print(SString("SAvrBoard::getMcuName(..) Signatur: ") + sig);
    if (!read)
        return false;
    return findMcuBySignature(sig, name);
}

bool SAvrBoard::burnHex(const SString& file)
{
    clearMessages();
    if (!isConnectedProg()) {
        notConnected("burnHex", true);
        return false;
    }
    RawMode raw(port);
    SMapStringToMem jobs;
    jobs.setSorted(true);
    // The job carries the given string itself; the file is not opened here.
    jobs.set("write-flash-file", SMem(file));
    return executeJobs(jobs);
}

// Unlike isConnectedProg, this talks to the target by reading its signature. It therefore runs a
// whole job, which switches the target's power on and leaves it on.
bool SAvrBoard::checkConnection()
{
    debug().print("SAvrBoard::checkConnection(..)");
    if (!isConnectedProg()) {
        debug().print("SAvrBoard::checkConnection(..) nicht verbunden.");
        return false;
    }
    SString sig;
    const bool ok = readSignature(sig) && !sig.isEmpty();
    debug().print(SString().format("SAvrBoard::checkConnection(..) ok=%d sig=", ok ? 1 : 0) + sig);
    return ok;
}

bool SAvrBoard::getConnection(SString& portName, SString& programmer, SString& processor)
{
    // Without a connection the three output values are left as they were.
    if (!isConnectedProg())
        return false;
    SString rest(data.port);
    portName = rest.splitOff(",");
    programmer = data.programmer;
    processor = data.processor;
    return true;
}

// ---- the Tobrix programmer's commands --------------------------------------------------------

bool SAvrBoard::hasSmartCommands()
{
    // The kind first: only a Tobrix connection empties the message texts here.
    return hwKind == 1 && isConnectedProg();
}

// Success means that the frame was written; the answer is for the caller to read. It does not
// check for a Tobrix, because connectProgCom uses it to find out whether there is one.
bool SAvrBoard::smartSendCmd(const SString& command)
{
    debug().print(SString("SAvrBoard::smartSendCmd(..) ") + command);
    return port.write(SSmartCmd::buildFrame(command));
}

// One exchange: send the command, then read up to the line end. False when the write fails or the
// line end does not come in time; answer then holds what did arrive.
bool SAvrBoard::tobrixCommand(const char* name, const char* command, int timeoutMs, SString& answer, bool purgeFirst)
{
    answer = "";
    RawMode raw(port);
    if (purgeFirst)
        port.purge();
    bool ok = smartSendCmd(command);
    if (ok)
        ok = port.readUntil(answer, timeoutMs, "\n");
    debug().print(SString("SAvrBoard::") + name + "(..) out:" + answer);
    return ok;
}

// Another programmer has no such mode, and that counts as success, so executeJobs can call this
// for any kind. The same holds for the other Tobrix mode commands.
bool SAvrBoard::modeProgramming()
{
    SString answer;
    if (!hasSmartCommands())
        return true;
    return tobrixCommand("modeProgramming", "p", timeouts.modeProgramming, answer);
}

bool SAvrBoard::modeRS232()
{
    SString answer;
    if (!hasSmartCommands())
        return true;
    return tobrixCommand("modeRS232", "d", timeouts.command, answer);
}

bool SAvrBoard::modeQuiet()
{
    SString answer;
    if (!hasSmartCommands())
        return true;
    return tobrixCommand("modeQuiet", "q", timeouts.command, answer);
}

bool SAvrBoard::isParallelBoard() const
{
    // Both are needed: "sp12" alone does not tell the port, and other avrdude programmers on a
    // parallel port do not get their data lines switched.
    return !lptName().isEmpty() && data.programmer == "sp12";
}

SString SAvrBoard::lptName() const
{
    SString name(data.port);
    return SComPortSettings::lptName(name.splitOff(","));
}

bool SAvrBoard::powerOnOff(bool on)
{
    if (hwKind != 1) {
        // The parallel-port training board switches its power with the data lines.
        // (The port driver grants its access to the object that finds it running.)
        SGiveio giveio;
        // 0x7F sets data bits 0 to 6 and leaves bit 7 low; 0x00 takes all eight low.
        if (isParallelBoard() && giveio.isRunning())
            giveio.writeLpt(lptName(), on ? 0x7F : 0x00);
        return true;
    }
    SString answer;
    if (!hasSmartCommands())
        return true;
    // The input is emptied first, so that an older line still waiting is not taken for the answer
    // to the power command.
    return tobrixCommand("powerOnOff", on ? "+" : "-", timeouts.power, answer, true);
}

bool SAvrBoard::reset()
{
    if (hwKind != 1) {
        SGiveio giveio;
        if (isParallelBoard() && giveio.isRunning()) {
            const SString lpt = lptName();
            // From 0x7E to 0x7D bit 0 goes high and bit 1 goes low, then both go back. Bits 2 to 6
            // stay high throughout, as powerOnOff(true) set them. With 100 ms for each half the
            // call takes about 200 ms.
            giveio.writeLpt(lpt, 0x7E);
            SApplicationBasic::instance().wait(timeouts.resetPulse);
            giveio.writeLpt(lpt, 0x7D);
            SApplicationBasic::instance().wait(timeouts.resetPulse);
            giveio.writeLpt(lpt, 0x7E);
        }
        return true;
    }
    SString answer;
    if (!hasSmartCommands())
        return true;
    return tobrixCommand("reset", "r", timeouts.command, answer);
}

// Sends without waiting for an answer line, unlike the commands that go through tobrixCommand.
bool SAvrBoard::smartCommandR()
{
    if (!hasSmartCommands())
        return true;
    RawMode raw(port);
    return smartSendCmd("R");
}

SString SAvrBoard::getVersion()
{
    SString answer;
    if (hasSmartCommands())
        tobrixCommand("getVersion", "v", timeouts.command, answer);
    return answer;
}

SString SAvrBoard::getInfo()
{
    SString answer;
    if (hasSmartCommands())
        tobrixCommand("getInfo", "i", timeouts.command, answer);
    return answer;
}

SString SAvrBoard::getSwVersion()
{
    if (!hasSmartCommands())
        return SString();
    SMem version(0u);
    // Read as a memory through a back end job, not by a smart command, so it also empties message
    // and info and switches the target's power on.
    if (!readMem("swVersion", version))
        return SString();
    SString text;
    // The length is passed along, since the bytes read need not end with a zero.
    text.assign(reinterpret_cast<const char*>(version.getBuffer()), version.getSize());
    return text;
}

// ---- the data connection's writes ------------------------------------------------------------

bool SAvrBoard::isDataConnected()
{
    const int count = connectStack.getCount();
    // The newest entry must be a data connection with another entry below it; a programmer
    // connection on top means that the line is in use for programming.
    return count > 1 && connectStack.getAt(count - 1).startsWith("data,");
}

bool SAvrBoard::sendDataByte(uint8_t byte)
{
    // Nothing is written unless the data connection is on top, so user data cannot get into a
    // programmer exchange. The refusal leaves no text in message.
    return isDataConnected() && port.write(byte);
}

bool SAvrBoard::sendData(const SString& text)
{
    return isDataConnected() && port.write(text);
}

// Receivers attach to the port's splitter, not to a connection, so this does not look at the
// stack.
bool SAvrBoard::connectReceiver(SStreamReceiver* receiver, int value)
{
    return port.connect(receiver, value);
}

bool SAvrBoard::disconnectReceiver(SStreamReceiver* receiver, int value)
{
    return port.disconnect(receiver, value);
}
