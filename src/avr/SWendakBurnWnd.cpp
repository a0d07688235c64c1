#include "SWendakBurnWnd.h"

#include "McuFile.h"
#include "RunLoop.h"
#include "SApplication.h"
#include "SDebug.h"
#include "SFileFind.h"
#include "SResources.h"
#include "STime.h"

#include <cstdlib>

namespace {

const char kHandshake[] = "\xAB"
                          "kaBurn"
                          "\xBB";

// The identification fields of an answer: the text without the blanks and line ends
// around it, split at "\r".
int splitInfo(const SString& answer, SStringList& fields)
{
    SString text = answer;
    text.trim();
    fields.removeAll();
    if (text.isEmpty())
        return 0;
    return fields.split(text, "\r");
}

bool isNumber(const SString& text)
{
    if (text.isEmpty())
        return false;
    for (int i = 0; i < text.getLength(); ++i)
        if (text.getAt(i) < '0' || text.getAt(i) > '9')
            return false;
    return true;
}

void put24(SMem& frame, int value)
{
    frame += uint8_t(value & 0xFF);
    frame += uint8_t((value >> 8) & 0xFF);
    frame += uint8_t((value >> 16) & 0xFF);
}

} // namespace

SWendakBurnWnd::SWendakBurnWnd() = default;

SWendakBurnWnd::~SWendakBurnWnd()
{
    alive->store(false);
    abortFlag.store(1);
    SThread::stop();
}

// ---- configuration and entry points ------------------------------------------------------

void SWendakBurnWnd::setPort(const SString& port)
{
    SString rest = portSettings;
    rest.splitOff(",");
    portSettings = rest.isEmpty() ? port : port + "," + rest;
}

int SWendakBurnWnd::runBurnDialog(SMem* flash)
{
    return runBurnDialog(flash, nullptr);
}

int SWendakBurnWnd::runBurnDialog(SMem* flash, SMem* eeprom)
{
    flashData = flash;
    eepromData = eeprom;
    SWindow* owner = parent ? parent : SApplication::instance().getMainWindow();
    burnStarted.store(false);
    if (owner) {
        create(owner);
        const int result = showModal();
        SDebug::instance().printf("modalExitCode=%d", result);
        // The thread must not outlive this call: the images are the caller's. A burn that
        // closed the dialog itself may still be on its way out, so it is always joined.
        if (isRunning())
            abortFlag.store(1);
        SThread::stop();
    }
    // A dialog that never came up never burnt: that must not read as a success.
    if (!burnStarted.load() && getErrorText().isEmpty())
        setErrorText("~~errorBurnWindow~~Fehler: Das Fenster zum Brennen konnte nicht ge\xF6"
                     "ffnet werden.");
    return 1;
}

int SWendakBurnWnd::burnHexFile(const SString& file)
{
    SDebug::instance().print(SString("SWendakBurnWnd::burnHexFile(..) file= ") + file);
    if (!SFileFind::exists(file)) {
        setErrorText(getErrorText() + SString("~~errorFile~~Fehler: Die Datei ") + file +
                     SString("~~notFound~~ wurde nicht gefunden.\r\n"));
        return 0;
    }
    // A file that cannot be read fails here, before anything goes to the board; it is read
    // as every other way reads it.
    McuFile loader;
    SMem image(0u);
    if (!loader.load(file, "flash", image) || image.getSize() == 0) {
        SString text = SString("~~errorFileData~~Fehler: Die Daten der Datei ") + file +
                       SString("~~notLoaded~~ konnten nicht geladen werden.\r\n~~ could not be loaded.\r\n");
        if (!loader.getErrorText().isEmpty())
            text += loader.getErrorText() + "\r\n";
        setErrorText(getErrorText() + text);
        return 0;
    }
    if (runBurnDialog(&image) == 0) {
        setErrorText(getErrorText() +
                     SString("~~errorFileNotBurn~~Fehler: Die Datei konnten nicht gebrannt werden.\r\n"));
        return 0;
    }
    return 1;
}

int SWendakBurnWnd::onBootloaderInfo(SStringList&)
{
    return 1;
}

SString SWendakBurnWnd::pictureFor(const SString& boardType)
{
    return boardType == "QueltStamp" ? "stamp_transp.bmp" : "wendak_transp.bmp";
}

// ---- result text -------------------------------------------------------------------------

SString SWendakBurnWnd::getErrorText() const
{
    std::lock_guard<std::mutex> guard(textLock);
    return errorText;
}

void SWendakBurnWnd::setErrorText(const SString& text)
{
    std::lock_guard<std::mutex> guard(textLock);
    errorText = text;
}

void SWendakBurnWnd::failAnswer(const SString& text)
{
    fail(comPort.isLineLost() ? comPort.getLineLostText() : text);
}

void SWendakBurnWnd::fail(const SString& text)
{
    setErrorText(text);
    SDebug::instance().print(SString("FEHLER: ") + text);
}

// ---- the burn ----------------------------------------------------------------------------

int SWendakBurnWnd::onWorkThread()
{
    burnStarted.store(true);
    abortFlag.store(0);
    SMem none(0u);
    burn(flashData ? *flashData : none, eepromData ? *eepromData : none);
    SDebug::instance().print("thread fertig");
    return 0;
}

bool SWendakBurnWnd::readLine(SString& answer, int timeoutMs)
{
    answer = "";
    return comPort.readUntil(answer, timeoutMs, "\n");
}

bool SWendakBurnWnd::burn(const SMem& flash, const SMem& eeprom)
{
    SDebug& debug = SDebug::instance();
    {
        std::lock_guard<std::mutex> guard(textLock);
        finalConfirmed = false;
        resultFixed = false;
    }
    const uint32_t runStart = STime::getTickCount();
    bool ok = true;
    flashSize = flash.getSize();
    const int total = flash.getSize() + eeprom.getSize();

    // 1. The port.
    setStatus("~~openPort~~\xF6"
              "ffne Port...",
              COLOR_BLUE, false);
    SString portName = portSettings;
    portName = portName.splitOff(",");
    comPort.settings.fromString(portSettings);
    if (!comPort.open()) {
        fail(SString("~~errorOpenCom~~Fehler beim \xD6"
                     "ffnen des COM-Ports: ") +
             portName);
        debug.print(comPort.sLastError);
        ok = false;
    }

    // 2. and 3. The reset and the handshake.
    SString answer;
    int baud = 0;
    int blockSize = 0;
    if (ok) {
        setPicture("reset_ausloesen.bmp");
        setStatus("~~waitWendak~~warte auf Wendak...", COLOR_BLUE, false);
        comPort.purge();
        bool answered = false;
        for (int i = 0; i < timing.handshakeTries && !aborted() && !answered && !comPort.isLineLost(); ++i) {
            debug.print(SString("sende: ") + kHandshake);
            comPort.write(SString(kHandshake));
            if (readLine(answer, timing.handshake)) {
                answered = true;
            } else if (!answer.isEmpty()) {
                SStringList fields;
                answered = splitInfo(answer, fields) > 8 && fields[0] == "kaBurn";
            }
            debug.print(SString("### Antwort von Wendak=") + answer);
        }
        if (!answered) {
            failAnswer("~~errorBootloaderResp~~FEHLER: BootLoader hat nicht geantwortet");
            ok = false;
        }
    }

    // 4. The identification.
    if (ok) {
        setStatus("~~checkAnswer~~pr\xFC"
                  "fe Antwort...",
                  COLOR_BLUE, false);
        SStringList fields;
        if (splitInfo(answer, fields) <= 8) {
            fail("~~errorBootloaderInfo~~FEHLER: Der BootLoader hat zu wenig Infos gemeldet");
            ok = false;
        } else if (!(fields[0] == "kaBurn")) {
            fail(SString("~~errorBootloaderIdent~~FEHLER: BootLoader hat falsche Kennung: ") + fields[0] +
                 "\nSoll: kaBurn");
            ok = false;
        } else {
            setPicture(pictureFor(fields[1]));
            blockSize = fields[6].toInt();
            const int maxFlash = fields[7].toInt();
            baud = fields[8].toInt();
            SString version = fields[3];
            version.replace("V", "", true);
            version.replace(".", "", true);
            protocolVersion = version.toInt() > 109 ? 2 : 1;
            // Frame limits: version 1 has an 8-bit block length (256 goes as the byte 0) and a
            // 16-bit size; version 2 and the EEPROM frames a 16-bit length and a 24-bit size.
            const int maxBlock = protocolVersion == 1 ? 0x100 : 0xFFFF;
            const int maxImage = protocolVersion == 1 ? 0xFFFF : 0xFFFFFF;
            if (flash.getSize() > maxFlash) {
                fail(SString().format("~~errorProgramSizeFlash~~FEHLER: Das Programm (%d) ist gr\xF6\xDF"
                                      "er als der zur Verf\xFCgung stehende Platz (%d).",
                                      flash.getSize(), maxFlash));
                ok = false;
            } else if (eeprom.getSize() > MAX_EEPROM_SIZE) {
                fail(SString().format("~~errorProgramSizeEeprom~~FEHLER: Die EEPROM-Daten (%d) sind gr\xF6\xDF"
                                      "er als der zur Verf\xFCgung stehende Platz (%d).",
                                      eeprom.getSize(), MAX_EEPROM_SIZE));
                ok = false;
            } else if (blockSize <= 0 || blockSize > maxBlock) {
                // A block size of 0 would never end the block loop; one beyond the frame's
                // length field would be sent as a wrong header.
                fail(SString().format("~~errorBootloaderBlockSize~~FEHLER: Der BootLoader meldet eine Blockgr\xF6\xDF"
                                      "e von %d Bytes; sein Protokoll %d erlaubt 1 bis %d.",
                                      blockSize, protocolVersion, maxBlock));
                ok = false;
            } else if (flash.getSize() > maxImage) {
                fail(SString().format("~~errorProtocolSize~~FEHLER: Das Programm (%d) ist f\xFCr das Protokoll %d "
                                      "des BootLoaders zu gro\xDF (h\xF6"
                                      "chstens %d).",
                                      flash.getSize(), protocolVersion, maxImage));
                ok = false;
            } else if (baud < 0) {
                fail(SString().format("~~errorBootloaderBaud~~FEHLER: Der BootLoader meldet eine ung\xFCltige "
                                      "Baudrate (%d).",
                                      baud));
                baud = 0;
                ok = false;
            } else {
                ok = onBootloaderInfo(fields) != 0;
            }
        }
    }

    // 5. The transfer's baud rate (also after a refusal: the board waits at that rate).
    if (baud != 0) {
        // The board's bootloader switches its UART to the announced rate only once its
        // identification has gone out; the burn window's line protocol gives it baudSettle
        // (100 ms) for that before the first frame at the new rate.
        debug.printf("\xE4ndere Baudrate %d", baud);
        comPort.settings.nBaudRate = baud;
        if (!comPort.setState(comPort.settings.toString()) && ok) {
            fail(SString().format("~~errorSetBaud~~FEHLER: Die Baudrate %d konnte nicht eingestellt werden.", baud));
            ok = false;
        }
        platform::RunLoop::pumpFor(unsigned(timing.baudSettle));
        comPort.purge();
    }

    // 6. and 7. Flash, then EEPROM.
    if (ok) {
        showProgress(total);
        if (aborted())
            ok = false;
    }
    const bool eepromPass = eeprom.getSize() > 0;
    if (ok && !aborted())
        ok = runPass(Pass::Flash, flash, blockSize, 0, !eepromPass);
    if (ok && eepromPass && !aborted())
        ok = runPass(Pass::Eeprom, eeprom, blockSize, flash.getSize(), true);
    {
        std::lock_guard<std::mutex> guard(textLock);
        if (!finalConfirmed && aborted())
            ok = false;
    }

    // 8. Times and the end.
    startTime = STime::getTickCount() - runStart;
    debug.printf("# timeAll : %d , timeBurn: %d", int(startTime), int(burnTime));
    if (ok && baud != 0) {
        comPort.write(SString("X\n"));
        debug.print("Warte auf 'X'");
        SString end;
        if (!readLine(end, timing.end) || end.getAt(0) != 'X') {
            failAnswer("~~errorByReset~~Fehler beim Reset des Controllers nach dem Brennen.");
            ok = false;
        }
    }

    // 9. and 10.
    comPort.close();
    debug.print("ende Bootloader-Brennen");
    SString shown;
    {
        std::lock_guard<std::mutex> guard(textLock);
        resultFixed = true;
        if (ok) {
            errorText = "";
        } else if (aborted() && !finalConfirmed) {
            errorText = "~~cancelled~~Abgebrochen.";
        } else if (errorText.isEmpty()) {
            errorText = "~~errorBurn~~Fehler beim Brennen.";
        }
        shown = errorText;
    }
    if (ok)
        setStatus("~~successfulBurn~~OK, erfolgreich gebrannt.", COLOR_GREEN, true);
    else
        setStatus(shown, COLOR_RED, true);
    setButtonText("~~close~~schlie\xDF"
                  "en");

    // 11.
    if (closeAfter) {
        debug.print("SWendakBurnWnd::burn(..) closeAfter");
        std::shared_ptr<std::atomic<bool>> token = alive;
        platform::RunLoop::postTask(platform::RunLoop::guiThreadId(), [this, token] {
            if (token->load() && handle)
                endDialog(0);
        });
    }
    return ok;
}

bool SWendakBurnWnd::runPass(Pass pass, const SMem& image, int blockSize, int progressBase, bool lastPass)
{
    SDebug& debug = SDebug::instance();
    const bool isFlash = pass == Pass::Flash;
    const int size = image.getSize();
    if (isFlash)
        setStatus(SString("~~burnFlash~~brenne Flash ~~burning flash ") + SString::formatNumber(size) + " Bytes ...",
                  COLOR_BLUE,
                  false);
    else
        setStatus(SString("~~burnEeprom~~brenne EEPROM ~~burning EEPROM ") + SString::formatNumber(size) + " Bytes ...",
                  COLOR_BLUE,
                  false);
    const uint32_t passStart = STime::getTickCount();

    SMem frame(0u);
    if (!isFlash) {
        frame += uint8_t('M');
        frame += uint8_t(0);
        frame += uint8_t(0);
        frame += uint8_t(0);
        put24(frame, size);
    } else if (protocolVersion == 1) {
        frame += uint8_t('B');
        frame += uint8_t(0);
        frame += uint8_t(0);
        frame += uint8_t(size & 0xFF);
        frame += uint8_t((size >> 8) & 0xFF);
    } else {
        frame += uint8_t('F');
        frame += uint8_t(0);
        frame += uint8_t(0);
        frame += uint8_t(0);
        put24(frame, size);
    }
    frame += uint8_t('\n');
    comPort.write(frame);
    debug.print("Warte auf 'B/F/M'");
    SString answer;
    const bool started = readLine(answer, timing.start);
    const char first = answer.getAt(0);
    if (!started || (first != 'B' && first != 'F' && first != 'M')) {
        failAnswer("~~errorCommunicationBFM~~Kommunikationsfehler (B/F/M) mit BootLoader.");
        return false;
    }
    debug.print(SString("# erhalten: ") + answer);

    for (int offset = 0, rest = size; rest > 0; offset += blockSize, rest -= blockSize) {
        setProgress(progressBase + offset);
        const int length = rest < blockSize ? rest : blockSize;
        debug.printf("SWendakBurnWnd::burn(..) send block: %d, %d, %d", protocolVersion, length, rest);
        SMem header(0u);
        if (!isFlash) {
            header += uint8_t('m');
            header += uint8_t(length & 0xFF);
            header += uint8_t((length >> 8) & 0xFF);
        } else if (protocolVersion == 1) {
            header += uint8_t('b');
            header += uint8_t(length & 0xFF);
        } else {
            header += uint8_t('f');
            header += uint8_t(length & 0xFF);
            header += uint8_t((length >> 8) & 0xFF);
        }
        header += uint8_t('\n');
        // The bootloader reads the header by its fixed length and then the block's bytes:
        // both go out in one write, with no pause between them.
        header.append(image.getBuffer() + offset, length);
        comPort.write(header);
        const bool got = readLine(answer, timing.block);
        const char letter = answer.getAt(0);
        if (!got || (letter != 'b' && letter != 'f' && letter != 'm')) {
            failAnswer("~~errorCoomunicationBFMSmall~~Kommunikationsfehler (b/f/m) mit BootLoader.");
            return false;
        }
        debug.print(SString("SWendakBurnWnd::burn(..) erhalten: ") + answer);
        if (lastPass && rest <= blockSize) {
            // The last block is in: from here a cancel no longer undoes the burn.
            std::lock_guard<std::mutex> guard(textLock);
            finalConfirmed = true;
        } else if (aborted()) {
            return false;
        }
    }
    if (lastPass && size == 0) {
        std::lock_guard<std::mutex> guard(textLock);
        finalConfirmed = true;
    }

    comPort.write(SString("e\n"));
    debug.print("Warte auf 'e'");
    const bool summed = readLine(answer, timing.sum);
    SString number = answer.mid(2);
    number.trim();
    // "e0" and a number; a garbled answer must not pass as the sum 0.
    if (!summed || answer.getAt(0) != 'e' || answer.getAt(1) != '0' || !isNumber(number)) {
        failAnswer("~~errorCoomunicationE~~Kommunikationsfehler (e) mit BootLoader.");
        return false;
    }
    debug.print(SString("# erhalten: ") + answer);
    burnTime = STime::getTickCount() - passStart;

    setProgress(progressBase + size);
    setStatus("~~checkBurned~~pr\xFC"
              "fe gebranntes ...",
              COLOR_BLUE, false);
    uint32_t own = 0;
    for (int i = 0; i < size; ++i)
        own += image.getAt(i);
    const uint32_t theirs = uint32_t(std::strtoul(number.c_str(), nullptr, 10));
    debug.printf("Pr\xFC"
                 "fsumme: soll=%u ist=%u",
                 own, theirs);
    if (own != theirs) {
        fail("~~errorCheckSumBurnedData~~Fehler, falsche Pr\xFC"
             "fsumme der gebrannten Daten.");
        return false;
    }
    return true;
}

// ---- controls ----------------------------------------------------------------------------

SWendakBurnWnd::View SWendakBurnWnd::getView() const
{
    std::lock_guard<std::mutex> guard(viewLock);
    return view;
}

void SWendakBurnWnd::setStatus(const SString& text, uint32_t color, bool bold)
{
    {
        std::lock_guard<std::mutex> guard(viewLock);
        view.status = text;
        view.statusColor = color;
        view.statusBold = bold;
    }
    postView();
}

void SWendakBurnWnd::setPicture(const SString& name)
{
    {
        std::lock_guard<std::mutex> guard(viewLock);
        view.picture = name;
    }
    postView();
}

void SWendakBurnWnd::showProgress(int maximum)
{
    {
        std::lock_guard<std::mutex> guard(viewLock);
        view.progressVisible = true;
        view.progressMax = maximum;
        view.progressPos = 0;
    }
    postView();
}

void SWendakBurnWnd::setProgress(int pos)
{
    {
        std::lock_guard<std::mutex> guard(viewLock);
        view.progressPos = pos;
    }
    postView();
}

void SWendakBurnWnd::setButtonText(const SString& text)
{
    {
        std::lock_guard<std::mutex> guard(viewLock);
        view.buttonText = text;
    }
    postView();
}

// The controls belong to the GUI thread: the burn thread only asks it to catch up.
void SWendakBurnWnd::postView()
{
    if (platform::RunLoop::isGuiThread()) {
        applyView();
        return;
    }
    std::shared_ptr<std::atomic<bool>> token = alive;
    platform::RunLoop::postTask(platform::RunLoop::guiThreadId(), [this, token] {
        if (token->load())
            applyView();
    });
}

void SWendakBurnWnd::applyView()
{
    if (!controlsMade || !isWindow())
        return;
    const View v = getView();
    if (!(v.picture == shownPicture)) {
        shownPicture = v.picture;
        picture.loadBitmap(SResources::instance().getFile(v.picture));
    }
    SDevice& status = statusText.getDevice();
    if (status.getTextColor() != v.statusColor || v.statusBold != shownBold) {
        status.setTextColors(v.statusColor, SDevice::KEEP);
        status.setBold(v.statusBold);
        shownBold = v.statusBold;
        statusText.invalidate();
    }
    if (!(statusText.getWindowText() == v.status))
        statusText.setText(v.status);
    if (v.progressVisible) {
        if (progress.getMaximum() != v.progressMax)
            progress.setRange(0, v.progressMax);
        progress.setPos(v.progressPos);
        if (!progress.isVisible())
            progress.show(SW_SHOW);
    }
    if (!(cancelButton.getWindowText() == v.buttonText))
        cancelButton.setText(v.buttonText);
}

// ---- window ------------------------------------------------------------------------------

void SWendakBurnWnd::loadWindowPos()
{
    SDialog::loadWindowPos();
    rect = SRect(-1, -1, 360, 300);
    style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    // The program's own windows show no logo.
    showLogo = 0;
    title = "~~burnDataToWendak~~Daten auf Wendak brennen";
    device.setBackgroundColor(0xFFFFFF);
    device.setBrushColor(0xFFFFFF);
    device.setTextColors(SDevice::KEEP, 0xFFFFFF);
}

void SWendakBurnWnd::onFirstShow()
{
    const View v = getView();
    createCancelButton(v.buttonText, -90, -30, 80, 20);
    picture.createCtrl(this, "", 0, 0, 350, 210, 0);
    shownPicture = v.picture;
    picture.loadBitmap(SResources::instance().getFile(v.picture));
    statusText.getDevice().setTextColors(COLOR_BLUE, SDevice::KEEP);
    statusText.createCtrl(this, v.status, 5, -30, 245, 30, 0);
    progress.createCtrl(this, "", 5, -55, 245, 20, 0);
    progress.hide();
    controlsMade = true;
    applyView();
    start();
}

int SWendakBurnWnd::onCancel()
{
    if (!isRunning())
        return 1;
    if (isWindow())
        setBusy(true);
    {
        std::lock_guard<std::mutex> guard(textLock);
        if (!finalConfirmed && !resultFixed) {
            errorText = "~~userAbort~~Abbruch durch Nutzer";
            abortFlag.store(1);
        }
    }
    if (isWindow())
        setBusy(false);
    return 0;
}

int SWendakBurnWnd::onClose()
{
    if (isRunning()) {
        {
            std::lock_guard<std::mutex> guard(textLock);
            if (!finalConfirmed && !resultFixed)
                errorText = "~~userAbort~~Abbruch durch Nutzer";
        }
        abortFlag.store(1);
        while (isRunning())
            platform::RunLoop::pumpFor(100);
    }
    SDebug::instance().print(SString("onClose ") + getErrorText());
    return 1;
}
