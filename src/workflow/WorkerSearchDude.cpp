// The searches that let avrdude find the hardware: the training board on a parallel port
// (programmer "sp12") and avrdude's USB programmers. Each first reads the signature on the
// stored port, then searches on its own: the parallel ports lpt1 to lpt3, or avrdude's list
// of USB devices.
#include "Worker.h"

#include "AvrMcuXml.h"
#include "DudeLocator.h"
#include "DudeDevice.h"
#include "DudeRunner.h"
#include "PageText.h"
#include "SApplicationBasic.h"
#include "SAvrBoard.h"
#include "SDebug.h"
#include "SRegExp.h"
#include "SStringList.h"
#include "WorkerText.h"

#include <initializer_list>

namespace {

const char* const kSignatureOnPort = "/Device signature = 0x1[eE]([0-9a-f]{4})/i";
const char* const kSignatureOnLpt = "/Device signature = 0x1e([0-9a-f]{4})/i";

// The four hex digits after 1E of the signature avrdude reported; false when none.
bool findSignature(const SString& text, const char* pattern, SString& digits)
{
    SRegExp regExp;
    if (regExp.findOne(text, pattern, 0) < 0)
        return false;
    SStringList groups;
    regExp.getGroups(groups);
    digits = groups.getCount() > 1 ? groups.getAt(1) : SString();
    return true;
}

} // namespace

SString Worker::runSearchDude(const char* prefix, const SString& program, const SStringList& arguments,
                              const SString& port, bool show)
{
    SDebug::instance().print(SString(prefix) + program + " " + arguments.join(" "));
    SString all;
    // A port that is no device, or one that another run holds, answers nothing; the line
    // says why before the search goes on.
    SString error;
    DudeDevice::Lock lock;
    if (!DudeDevice::check(port, error) || !lock.take(port, error)) {
        SDebug::instance().print(SString(prefix) + "FEHLER: " + error);
        outputManager.outLine(error);
        return all;
    }
    DudeRunner runner(dudeSilenceTimeout, port, lock.descriptor());
    // avrdude waiting for a programmer that never answers may print nothing, or nothing but
    // time-outs, for ever: it is ended then.
    const DudeRunner::End end = runner.run(program, arguments, SString(), [&](const SString& line) {
        all += line;
        all += "\n";
        if (show)
            outputManager.outLine(line);
    });
    if (end != DudeRunner::FINISHED)
        SDebug::instance().print(SString(prefix) + "FEHLER: " + runner.failureText(end, program));
    SDebug::instance().print(SString(prefix) + "allText=" + all);
    return all;
}

namespace {

// What a search's command line ends with: avrdude 7 answers -u with an error line and
// later versions refuse it; -q once keeps the signature line.
SStringList searchTail(const SString& program)
{
    SStringList tail;
    const int major = DudeLocator::getMajorVersion(program);
    if (major > 0 && major < 7)
        tail.add("-u");
    tail.add("-q");
    return tail;
}

// -p <mcu> -c <programmer> -P <device of port>, then more.
SStringList searchArguments(const SString& mcu, const SString& programmer, const SString& port,
                            std::initializer_list<const char*> more = {})
{
    SStringList arguments;
    arguments.add("-p");
    arguments.add(mcu);
    arguments.add("-c");
    arguments.add(programmer);
    arguments.add("-P");
    arguments.add(DudeDevice::deviceOf(port));
    for (const char* argument : more)
        arguments.add(argument);
    return arguments;
}

// Markup: the controller found and the link that takes it over.
SString saveMcuLine(const SString& name)
{
    return pagetext::html(SString("~~saveMcu~~Controller: ") + name) + "&nbsp;" +
           workertext::commandLink(SString("setMcu:") + name, "\xFC" "bernehmen");
}

} // namespace

bool Worker::searchStoredPort(const char* prefix, const SString& program, const SStringList& arguments,
                              const SString& port)
{
    const SString all = runSearchDude(prefix, program, arguments, port, false);
    SString digits;
    if (findSignature(all, kSignatureOnPort, digits)) {
        const SString name = AvrMcuXml::instance().getMcuNameBySignature(SString("1E") + digits);
        outputManager.outLine(SString("Port: ") + port);
        outputManager.outHtmlLine(saveMcuLine(name));
        return true;
    }
    outputManager.outLine("~~boardNotFound~~Board nicht gefunden.");
    outputManager.outHtmlLine("~~repeatSearch~~suche neu<hr>");
    return false;
}

int Worker::sucheMK1()
{
    const char* const prefix = "Worker::sucheMK1(..) ";
    SDebug::instance().print("Worker::sucheMK1(..)");
    SAvrBoard board;
    if (!board.checkGiveio()) {
        outputManager.outLine("~~errorGiveIo~~Fehler: der Treiber 'giveio' konnte nicht gestartet werden.");
        return 0;
    }
    outputManager.outHtmlLine("~~search~~<b>Suchen:</b>");
    const SString program = getDudeProgram();
    const SString mcu = config.getValue("mcu");
    SString port = getPort("QueltBoard1");
    const SStringList tail = searchTail(program);

    if (!port.isEmpty() && port != "??") {
        if (port.find("/") < 0)
            port.toLower();
        SStringList arguments = searchArguments(mcu, "sp12", port);
        arguments.addAll(tail);
        if (searchStoredPort(prefix, program, arguments, port))
            return 1;
    }
    for (int n = 1; n <= 3; ++n) {
        SString lpt;
        lpt.format("lpt%d", n);
        SStringList arguments = searchArguments(mcu, "sp12", lpt);
        arguments.addAll(tail);
        const SString all = runSearchDude(prefix, program, arguments, lpt, false);
        SString digits;
        if (findSignature(all, kSignatureOnLpt, digits)) {
            lpt.toUpper();
            outputManager.outHtmlLine(SString("~~foundBoardAt~~gefunden: <b>Quelt Board MK1 LPT</b> an Port: <b>") +
                                      pagetext::html(lpt) + "</b>&nbsp;" +
                                      workertext::commandLink(SString("setPort:") + lpt, "\xFC" "bernehmen"));
            return 1;
        }
    }
    outputManager.outHtmlLine("~~errorMk1NotFound~~FEHLER: <b>Quelt Board MK1 LPT</b> konnte nicht gefunden werden.");
    return 0;
}

int Worker::sucheLibUsb(const SString& type)
{
    const char* const prefix = "Worker::sucheLibUsb(..) ";
    SDebug::instance().print("Worker::sucheLibUsb(..)");
    const int comma = type.find(",");
    SString programmer = comma >= 0 ? type.mid(comma + 1) : SString();
    programmer.trim();
    outputManager.outHtmlLine("~~search~~<b>Suchen:</b>");

    const SString program = getDudeProgram();
    const SString mcu = config.getValue("mcu");
    if (programmer.isEmpty())
        programmer = config.getPriorityValue("board");
    const SString port = getPort(programmer);
    const SStringList tail = searchTail(program);

    if (!port.isEmpty() && port != "??" && port != "usb:??:??") {
        SStringList arguments = programmer == "jtag2isp" ? searchArguments(mcu, programmer, port, {"-B", "10"})
                                                         : searchArguments(mcu, programmer, port);
        arguments.addAll(tail);
        if (searchStoredPort(prefix, program, arguments, port))
            return 1;
    }
    // avrdude names the USB devices it opens only when verbose; 7.x writes "found" in lower case.
    SStringList listing = searchArguments(mcu, programmer, "usb:??:??");
    listing.addAll(tail);
    listing.add("-v");
    const SString all = runSearchDude(prefix, program, listing, "usb:??:??", true);
    return all.find("usbdev_open(): found", 0, true) >= 0 ? 1 : 0;
}
