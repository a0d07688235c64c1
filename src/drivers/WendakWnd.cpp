#include "WendakWnd.h"

#include "SDebug.h"

namespace {

// An identification field read as a number and written in decimal.
SString decimal(const SString& field)
{
    SString text;
    text.format("%ld", field.toLong());
    return text;
}

} // namespace

WendakWnd::WendakWnd() = default;

WendakWnd::~WendakWnd() = default;

int WendakWnd::onBootloaderInfo(SStringList& info)
{
    SDebug::instance().print(SString("WendakWnd::onBootloaderInfo(..) ") + info.join("#-#"));
    // The base calls this only with more than 8 fields.
    if (info.getCount() < 9)
        return 0;

    if (mode == "info") {
        mode = "burn";
        controller = info[4];
        boardType = info[1];
        swVersion = info[3];
        SString port = portSettings;
        port = port.splitOff(",");
        SString description = SString("Port: ") + port + "\r\n";
        description += SString("Controller: ") + info[4] + " @" + decimal(info[5]) + " Hz\r\n";
        description += SString("Version (HW/SW): ") + info[2] + " / " + info[3] + "\r\n";
        description += SString("max. Flashsize: ") + decimal(info[7]);
        setErrorText(description);
        // Nothing is written: the base ends the run and shows the description.
        return 0;
    }

    int result = 1;
    if (flashSize > info[7].toLong()) {
        setErrorText(SString().formatPlural(
            static_cast<unsigned long long>(info[7].toLong()),
            "~~errorFlashSize~~Die verf\xFCgbare Flash-Gr\xF6\xDF" "e reicht nicht f\xFCr die zu brennenden Daten aus. "
            "Verf\xFCgbar ist %1$s Byte.~~Die verf\xFCgbare Flash-Gr\xF6\xDF" "e reicht nicht f\xFCr die zu brennenden "
            "Daten aus. Verf\xFCgbar sind %1$s Bytes.~~The flash is too small for the data to burn: it holds %1$s "
            "Byte.~~The flash is too small for the data to burn: it holds %1$s Bytes.",
            info[7].c_str()));
        result = 0;
    }
    if (!(info[4] == controller)) {
        setErrorText(SString().format("~~errorMcuWendak~~Der Wendak ist mit einem %1$s best\xFC" "ckt. Der "
                                      "eingestellte Zielprozessor ist jedoch ein %2$s.~~The Wendak carries an %1$s. "
                                      "The target controller chosen is an %2$s.",
                                      info[4].c_str(), controller.c_str()));
        result = 0;
    }
    return result;
}
