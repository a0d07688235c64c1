/*
 * Converts serial port settings between fields, a comma-separated text and a section of the user
 * settings file. Parsing and loading both fall back on setDefaults, and the parity and stop-bit
 * codes are shared by the parser, the text writer and the stored values, so the three must change
 * together. The static name tests decide which ports count as COM names and so have their case
 * changed; other names stay as written. Nothing here opens a port or checks that one exists.
 */
#include "SComPortSettings.h"

#include "SApplicationBasic.h"
#include "SFileIni.h"

SComPortSettings::SComPortSettings()
    : nBaudRate(9600), nParity(0), nDataBits(8), nStopBits(0), nDefaults(0), bSendSmartCmd(false)
{
    // Leaves nDefaults at 1, over the 0 of the initializer list. The smart-command flag gets its
    // start value only there, since setDefaults does not touch it.
    setDefaults();
}

SComPortSettings::~SComPortSettings() = default;

void SComPortSettings::setDefaults()
{
    sPort = "";
    nBaudRate = 9600;
    nParity = 0;
    nDataBits = 8;
    nStopBits = 0;
    nDefaults = 1;
}

namespace {

// True when the port is prefix (in any case when ignoreCase) and at least one digit.
bool isNamedNumber(const SString& port, const char* prefix, bool ignoreCase)
{
    const SString start(prefix);
    // The port must be longer than the prefix, so "com" without a number is refused before the
    // digit loop, which would otherwise find nothing to object to.
    if (port.getLength() <= start.getLength() || port.left(start.getLength()).compare(start, ignoreCase) != 0)
        return false;
    for (int i = start.getLength(); i < port.getLength(); ++i)
        if (port.getAt(i) < '0' || port.getAt(i) > '9')
            return false;
    return true;
}

const char* const kParportDevice = "/dev/parport";

} // namespace

bool SComPortSettings::isComName(const SString& port)
{
    return isNamedNumber(port, "com", true);
}

bool SComPortSettings::isLptName(const SString& port)
{
    return isNamedNumber(port, "lpt", true);
}

bool SComPortSettings::isParallelPort(const SString& port)
{
    return isLptName(port) || isNamedNumber(port, kParportDevice, false);
}

SString SComPortSettings::lptName(const SString& port)
{
    SString name;
    if (isLptName(port)) {
        name = port;
        name.toLower();
    } else if (isNamedNumber(port, kParportDevice, false)) {
        // Devices count from 0 and LPT names from 1: "/dev/parport2" leaves "2" after the prefix
        // and gives "lpt3".
        name.format("lpt%d", port.mid(SString(kParportDevice).getLength()).toInt() + 1);
    }
    return name;
}

bool SComPortSettings::isDevicePath(const SString& port)
{
    // Whatever is neither empty nor a COM name counts as a path, "lpt1" included, so toString
    // keeps its case.
    return !port.isEmpty() && !isComName(port);
}

void SComPortSettings::fromString(const SString& text)
{
    setDefaults();
    SString rest(text);
    // Short texts still yield every field: "COM3" becomes "COM3,,,,", and the empty fields leave
    // the defaults set above in force.
    rest += ",,,,";

    // A COM-style name is kept in lower case, any other port as it is written: a text the
    // port cannot be opened by is refused when it is opened, never replaced by another port.
    SString field = rest.splitOff(",");
    if (isComName(field))
        field.toLower();
    sPort = field;

    field = rest.splitOff(",");
    if (!field.isEmpty())
        nBaudRate = field.toInt();

    field = rest.splitOff(",");
    if (!field.isEmpty()) {
        // Only the first letter counts, so "Even" reads as "E"; an unknown letter leaves parity at
        // none.
        switch (field.getAt(0)) {
        case 'N': case 'n': nParity = 0; break;
        case 'O': case 'o': nParity = 1; break;
        case 'E': case 'e': nParity = 2; break;
        case 'M': case 'm': nParity = 3; break;
        case 'S': case 's': nParity = 4; break;
        default: break;
        }
    }

    field = rest.splitOff(",");
    if (!field.isEmpty())
        nDataBits = field.toInt();

    field = rest.splitOff(",");
    if (field == "1")
        nStopBits = 0;
    else if (field == "1.5")
        nStopBits = 1;
    else if (field == "2")
        nStopBits = 2;

    nDefaults = 0;
}

SString SComPortSettings::toString() const
{
    // Indexed by nParity and nStopBits, so the order must match the codes fromString assigns.
    static const char* const parities[] = {"N,", "O,", "E,", "M,", "S,"};
    static const char* const stops[] = {"1", "1.5", "2"};
    SString tail;
    tail.format(",%d,", nBaudRate);
    // A parity outside 0 to 4 still writes its comma, which keeps the data bits in the fourth
    // field.
    tail += (nParity >= 0 && nParity <= 4) ? parities[nParity] : ",";
    tail.appendFormat("%d,", nDataBits);
    if (nStopBits >= 0 && nStopBits <= 2)
        tail += stops[nStopBits];

    // Upper case applies to COM-style names only; a device path keeps its case.
    SString text(sPort);
    if (!isDevicePath(sPort))
        text.toUpper();
    text += tail;
    return text;
}

void SComPortSettings::load(const SString& suffix)
{
    SApplicationBasic& app = SApplicationBasic::instance();
    app.openUserConfigFile();
    SFileIni& ini = app.userConfig;
    SString section("ComPort");
    section += suffix;

    sPort = ini.getValue(section, "Port", "");
    // Without a port the section's other values are ignored, and bSendSmartCmd keeps the value it
    // had before.
    if (sPort.isEmpty()) {
        setDefaults();
        return;
    }
    SString baud = ini.getValue(section, "Baud", "9600");
    // A rate written with a thousands dot is accepted: "19.200" becomes 19200.
    baud.replace(".", "", true);
    nBaudRate = baud.toInt();
    nParity = ini.getIntValue(section, "Parity", 0);
    nDataBits = ini.getIntValue(section, "Data", 8);
    nStopBits = ini.getIntValue(section, "Stop", 0);
    bSendSmartCmd = ini.getIntValue(section, "SendSmartCmd", 0) != 0;
    nDefaults = 0;
}

void SComPortSettings::save(const SString& suffix)
{
    SApplicationBasic& app = SApplicationBasic::instance();
    app.openUserConfigFile();
    SFileIni& ini = app.userConfig;
    SString section("ComPort");
    section += suffix;

    // An empty port is stored too, and makes the next load return the defaults whatever else is
    // saved here.
    ini.setValue(section, "Port", sPort);
    ini.setIntValue(section, "Baud", nBaudRate);
    ini.setIntValue(section, "Parity", nParity);
    ini.setIntValue(section, "Data", nDataBits);
    ini.setIntValue(section, "Stop", nStopBits);
    ini.setIntValue(section, "SendSmartCmd", bSendSmartCmd ? 1 : 0);
    ini.save();
}
