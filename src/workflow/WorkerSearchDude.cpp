// The searches that let avrdude find the hardware: the training board on a parallel port
// (programmer "sp12") and avrdude's USB programmers. Each first reads the signature on the
// stored port, then searches on its own: the parallel ports lpt1 to lpt3, or avrdude's list
// of USB devices.
#include "Worker.h"

#include "AvrMcuXml.h"
#include "DudeCommand.h"
#include "DudeDevice.h"
#include "DudeRunner.h"
#include "PageText.h"
#include "SApplicationBasic.h"
#include "SAvrBoard.h"
#include "SDebug.h"
#include "SStringList.h"
#include "WorkerText.h"

namespace {

// The four hex digits after 1E of the signature avrdude reported in its lines; false when
// none (a signature of another maker is none of an AVR's).
bool findSignature(const SString& text, SString& digits)
{
    SStringList lines;
    lines.addSplit(text, "\n");
    for (int i = 0; i < lines.getCount(); ++i) {
        const SString signature = DudeCommand::signatureIn(lines.getAt(i));
        if (signature.startsWith("0x1e")) {
            digits = signature.mid(4);
            return true;
        }
    }
    return false;
}

} // namespace

SString Worker::runSearchDude(const char* prefix, const DudeCommand& command, DudeCommand::Output output, bool show)
{
    const SString& program = command.program;
    const SString& port = command.port;
    const SStringList arguments = command.arguments(SStringList(), output);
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

// Markup: the controller found and the link that takes it over.
SString saveMcuLine(const SString& name)
{
    return pagetext::html(SString().format("~~saveMcu~~Controller: %1$s~~Controller: %1$s", name.c_str())) + "&nbsp;" +
           workertext::commandLink(SString("setMcu:") + name, "\xFC" "bernehmen");
}

} // namespace

bool Worker::searchStoredPort(const char* prefix, const DudeCommand& command)
{
    // -q keeps the signature line.
    const SString all = runSearchDude(prefix, command, DudeCommand::Output::Messages, false);
    SString digits;
    if (findSignature(all, digits)) {
        const SString name = AvrMcuXml::instance().getMcuNameBySignature(SString("1E") + digits);
        outputManager.outLine(SString("Port: ") + command.port);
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
    const SString program = DudeCommand::programFor(config.getValue("dudePath"));
    const SString mcu = config.getValue("mcu");
    SString port = getPort("QueltBoard1");

    if (!port.isEmpty() && port != "??") {
        if (port.find("/") < 0)
            port.toLower();
        if (searchStoredPort(prefix, DudeCommand(program, mcu, "sp12", port)))
            return 1;
    }
    for (int n = 1; n <= 3; ++n) {
        SString lpt;
        lpt.format("lpt%d", n);
        const SString all =
            runSearchDude(prefix, DudeCommand(program, mcu, "sp12", lpt), DudeCommand::Output::Messages, false);
        SString digits;
        if (findSignature(all, digits)) {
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

    const SString program = DudeCommand::programFor(config.getValue("dudePath"));
    const SString mcu = config.getValue("mcu");
    if (programmer.isEmpty())
        programmer = config.getPriorityValue("board");
    const SString port = getPort(programmer);

    if (!port.isEmpty() && port != "??" && port != "usb:??:??") {
        if (searchStoredPort(prefix, DudeCommand(program, mcu, programmer, port)))
            return 1;
    }
    // avrdude names the USB devices it opens only when verbose; 7.x writes "found" in lower case.
    const SString all = runSearchDude(prefix, DudeCommand(program, mcu, programmer, "usb:??:??"),
                                      DudeCommand::Output::Listing, true);
    return all.find("usbdev_open(): found", 0, true) >= 0 ? 1 : 0;
}
