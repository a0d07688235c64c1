#include "DudeCommand.h"

#include "AvrMcuXml.h"
#include "DudeDevice.h"
#include "DudeLocator.h"
#include "SRegExp.h"

DudeCommand::DudeCommand(const SString& program, const SString& mcu, const SString& programmer, const SString& port)
    : program(program), part(AvrMcuXml::instance().getDudePart(mcu)), programmer(programmer), port(port)
{
}

SString DudeCommand::programFor(const SString& dudePath)
{
    SString found = DudeLocator::findProgram(dudePath);
    if (found.isEmpty())
        found = "avrdude";
    return found;
}

SStringList DudeCommand::head() const
{
    SStringList head;
    head.add("-p");
    head.add(part);
    head.add("-c");
    head.add(programmer);
    head.add("-P");
    head.add(DudeDevice::deviceOf(port));
    // The JTAG ICE mkII in ISP mode clocks too fast for a controller that runs from its
    // 1 MHz factory clock: every run of it, whatever it does, takes the slower bit clock.
    if (programmer == "jtag2isp") {
        head.add("-B");
        head.add("10");
    }
    return head;
}

SStringList DudeCommand::tail(Output output) const
{
    SStringList tail;
    // avrdude 7 refuses -u with an error line, later versions do nothing at all with it.
    const int major = DudeLocator::getMajorVersion(program);
    if (major > 0 && major < 7)
        tail.add("-u");
    // Any -q quells avrdude's progress bars, a second one its messages.
    if (output != Output::Bars)
        tail.add("-q");
    if (output == Output::Quiet)
        tail.add("-q");
    // avrdude names the USB devices it opens only when verbose.
    if (output == Output::Listing)
        tail.add("-v");
    return tail;
}

SStringList DudeCommand::arguments(const SStringList& operations, Output output) const
{
    SStringList all = head();
    all.addAll(operations);
    all.addAll(tail(output));
    return all;
}

SString DudeCommand::signatureIn(const SString& line)
{
    SRegExp regExp;
    if (regExp.findOne(line, "/device signature = (0x[0-9a-f]{6})(?![0-9a-f])/i", 0) < 0)
        return SString();
    SStringList groups;
    regExp.getGroups(groups);
    SString signature = groups.getCount() > 1 ? groups.getAt(1) : SString();
    signature.toLower();
    return signature;
}
