/*
 * Burns a flash and an EEPROM image to a board through WendakBootloader and shows the progress in
 * a modal dialog. runBurnDialog keeps the caller's image pointers, onFirstShow builds the controls
 * and starts the work thread, and burn runs the protocol there. Its reports change a View under
 * viewLock, and applyView copies that to the controls on the GUI thread. textLock guards the error
 * text and the two flags that decide whether a cancel still counts. The thread is joined before
 * runBurnDialog returns, and the outcome is read from getErrorText, where empty means success.
 */
#include "SWendakBurnWnd.h"

#include "DisplayHost.h"

#include "McuFile.h"
#include "RunLoop.h"
#include "SApplication.h"
#include "SDebug.h"
#include "SFileFind.h"
#include "SResources.h"

#include <algorithm>

// The protocol's reports, handed to the window's controls and to onBootloaderInfo.
class SWendakBurnWnd::BootloaderEvents : public WendakBootloader::Events {
public:
    explicit BootloaderEvents(SWendakBurnWnd& wnd) : wnd(wnd) {}

    void onStatus(const SString& text, uint32_t color, bool bold) override { wnd.setStatus(text, color, bold); }
    void onPicture(const SString& name) override { wnd.setPicture(name); }
    void onProgressMax(int maximum) override { wnd.showProgress(maximum); }
    // The bar moves by way of the GUI thread, while reportBytes calls its listener directly on the
    // thread that reports here.
    void onProgress(int pos) override
    {
        wnd.setProgress(pos);
        wnd.reportBytes(pos);
    }
    // The version is copied before the call so that an override can already use it. The override's
    // result goes back to the protocol unchanged.
    int onInfo(SStringList& fields) override
    {
        // A derived window may look at the version the identification chose.
        wnd.protocolVersion = bootloader->getProtocolVersion();
        return wnd.onBootloaderInfo(fields);
    }
    // Taken under the lock that onCancel holds while it tests this flag, so a cancel falls clearly
    // before or after the last block.
    void onLastBlockIn() override
    {
        std::lock_guard<std::mutex> guard(wnd.textLock);
        wnd.finalConfirmed = true;
    }

    // A pointer set after construction, because the bootloader needs this object in its own
    // constructor. It must be set before the bootloader's burn is called, as onInfo follows it
    // without a test.
    const WendakBootloader* bootloader = nullptr;

private:
    SWendakBurnWnd& wnd;
};

SWendakBurnWnd::SWendakBurnWnd() = default;

SWendakBurnWnd::~SWendakBurnWnd()
{
    // Tasks already posted to the GUI thread share this flag and do nothing once it is false. It
    // is cleared first, then the burn is told to end and joined while the members it uses still
    // exist.
    alive->store(false);
    abortFlag.store(1);
    SThread::stop();
}

// ---- configuration and entry points ------------------------------------------------------

void SWendakBurnWnd::setPort(const SString& port)
{
    // The port leads the settings and the others follow after a comma. If rest is left as "9600",
    // a port "COM5" gives "COM5,9600"; if nothing is left, the port stands alone without a
    // trailing comma.
    SString rest = portSettings;
    rest.splitOff(",");
    portSettings = rest.isEmpty() ? port : port + "," + rest;
}

int SWendakBurnWnd::runBurnDialog(SMem* flash)
{
    return runBurnDialog(flash, nullptr);
}

// The result is 1 whether the burn succeeded, failed or never began; callers learn the outcome
// from getErrorText. Either image may be null and then counts as empty.
int SWendakBurnWnd::runBurnDialog(SMem* flash, SMem* eeprom)
{
    flashData = flash;
    eepromData = eeprom;
    SWindow* owner = parent ? parent : SApplication::instance().getMainWindow();
    // Set to true by the thread itself, so after the dialog it tells a burn that ran from a dialog
    // that ended without one.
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
    } else if (platform::displayMode() != platform::DisplayMode::Gtk) {
        // Nobody at a display and no window to own one: the burn runs as the window would
        // run it, its progress and outcome reported the same way.
        startAndWait();
        SThread::stop();
    }
    // A dialog that never came up never burnt: that must not read as a success.
    if (!burnStarted.load() && getErrorText().isEmpty())
        setErrorText("~~errorBurnWindow~~Fehler: Das Fenster zum Brennen konnte nicht ge\xF6"
                     "ffnet werden.");
    return 1;
}

// Failures before the burn are appended to the error text, each with its own line end, so earlier
// messages stay readable. A result of 1 means that the dialog ran, not that the board was burnt.
int SWendakBurnWnd::burnHexFile(const SString& file)
{
    SDebug::instance().print(SString("SWendakBurnWnd::burnHexFile(..) file= ") + file);
    if (!SFileFind::exists(file)) {
        setErrorText(getErrorText() + SString().format("~~errorFile~~Fehler: Die Datei '%1$s' wurde nicht gefunden.\r\n~~Error: the file '%1$s' was not found.\r\n", file.c_str()));
        return 0;
    }
    // A file that cannot be read fails here, before anything goes to the board; it is read
    // as every other way reads it.
    McuFile loader;
    // A local image is enough, since runBurnDialog joins the burn thread before it returns and
    // nothing refers to the image afterwards.
    SMem image(0u);
    if (!loader.load(file, "flash", image) || image.getSize() == 0) {
        SString text;
        text.format("~~errorFileDataLine~~Fehler: Die Daten der Datei '%1$s' konnten nicht geladen werden.\r\n~~"
                    "Error: the data of the file '%1$s' could not be loaded.\r\n",
                    file.c_str());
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

// Accepts whatever board answered. An override that stops the run can leave its reason with
// setErrorText; burn keeps that text when the protocol has none of its own.
int SWendakBurnWnd::onBootloaderInfo(SStringList&)
{
    return 1;
}

SString SWendakBurnWnd::pictureFor(const SString& boardType)
{
    return WendakBootloader::pictureFor(boardType);
}

// ---- result text -------------------------------------------------------------------------

SString SWendakBurnWnd::getErrorText() const
{
    // The copy for the caller is made while the lock is held, so the burn thread can replace the
    // text right afterwards.
    std::lock_guard<std::mutex> guard(textLock);
    return errorText;
}

void SWendakBurnWnd::setErrorText(const SString& text)
{
    std::lock_guard<std::mutex> guard(textLock);
    errorText = text;
}

// ---- the burn ----------------------------------------------------------------------------

int SWendakBurnWnd::onWorkThread()
{
    burnStarted.store(true);
    abortFlag.store(0);
    // Stands in for an absent image, so that burn can work with references and sees a size of 0.
    // It lives until burn has returned.
    SMem none(0u);
    burn(flashData ? *flashData : none, eepromData ? *eepromData : none);
    SDebug::instance().print("thread fertig");
    return 0;
}

bool SWendakBurnWnd::burn(const SMem& flash, const SMem& eeprom)
{
    SDebug& debug = SDebug::instance();
    {
        // Both flags are cleared before the protocol starts; left over from an earlier burn, they
        // would make onCancel ignore the user.
        std::lock_guard<std::mutex> guard(textLock);
        finalConfirmed = false;
        resultFixed = false;
    }
    // reportBytes needs this size to tell the flash pass from the EEPROM pass, so it is set before
    // any progress can arrive.
    flashSize = flash.getSize();
    flashTaken = 0;
    eepromTaken = 0;
    BootloaderEvents events(*this);
    WendakBootloader bootloader(comPort, timing, abortFlag, events);
    events.bootloader = &bootloader;
    const bool ok = bootloader.burn(portSettings, flash, eeprom);
    // 0 means that no version was identified, and then the value known so far is kept.
    if (bootloader.getProtocolVersion() != 0)
        protocolVersion = bootloader.getProtocolVersion();
    startTime = bootloader.getRunTime();
    flashTaken = bootloader.getBytesTaken(true);
    eepromTaken = bootloader.getBytesTaken(false);
    if (const auto passTime = bootloader.getBurnTime())
        burnTime = *passTime;

    // The outcome: a cancel before the last block is in reads as such; otherwise the
    // protocol's reason, or what onBootloaderInfo left when it stopped the run.
    SString shown;
    {
        std::lock_guard<std::mutex> guard(textLock);
        // From here on onCancel no longer touches the text. Flag and text change under one lock,
        // so a click at this moment cannot overwrite the outcome.
        resultFixed = true;
        // Success is tested first: an abort that came too late to stop anything must not turn a
        // finished burn into a cancelled one.
        if (ok) {
            errorText = "";
        } else if (aborted() && !finalConfirmed) {
            errorText = "~~cancelled~~Abgebrochen.";
        } else {
            if (!bootloader.getErrorText().isEmpty())
                errorText = bootloader.getErrorText();
            if (errorText.isEmpty())
                errorText = "~~errorBurn~~Fehler beim Brennen.";
        }
        // Copied so that the status can be set after the lock is released.
        shown = errorText;
    }
    if (ok)
        setStatus("~~successfulBurn~~OK, erfolgreich gebrannt.", COLOR_GREEN, true);
    else
        setStatus(shown, COLOR_RED, true);
    setButtonText("~~close~~schlie\xDF"
                  "en");

    if (closeAfter) {
        debug.print("SWendakBurnWnd::burn(..) closeAfter");
        std::shared_ptr<std::atomic<bool>> token = alive;
        // endDialog belongs to the GUI thread, so it is posted. By the time the task runs the
        // window may be closed or destroyed, hence the test of the token first and only then of
        // the member handle.
        platform::RunLoop::postTask(platform::RunLoop::guiThreadId(), [this, token] {
            if (token->load() && handle)
                endDialog(0);
        });
    }
    return ok;
}

// ---- controls ----------------------------------------------------------------------------

SWendakBurnWnd::View SWendakBurnWnd::getView() const
{
    std::lock_guard<std::mutex> guard(viewLock);
    return view;
}

// The change runs with viewLock held and must not call getView or changeView, as the mutex is not
// recursive. postView comes after the release for the same reason: on the GUI thread it goes
// straight to applyView, which takes the lock again.
void SWendakBurnWnd::changeView(const std::function<void(View&)>& change)
{
    {
        std::lock_guard<std::mutex> guard(viewLock);
        change(view);
    }
    postView();
}

void SWendakBurnWnd::setStatus(const SString& text, uint32_t color, bool bold)
{
    // One change for all three fields, so the GUI thread never shows a new text in the colour of
    // the old one.
    changeView([&](View& v) {
        v.status = text;
        v.statusColor = color;
        v.statusBold = bold;
    });
}

void SWendakBurnWnd::setPicture(const SString& name)
{
    changeView([&](View& v) { v.picture = name; });
}

void SWendakBurnWnd::showProgress(int maximum)
{
    changeView([&](View& v) {
        v.progressVisible = true;
        v.progressMax = maximum;
        v.progressPos = 0;
    });
}

void SWendakBurnWnd::setProgress(int pos)
{
    changeView([&](View& v) { v.progressPos = pos; });
}

// With 1000 flash and 200 EEPROM bytes, position 400 gives "flash|write|400|1000" and 1150 gives
// "eeprom|write|150|200". Position 1000 still counts as flash, and anything above 1200 is held at
// 200. A position past the flash without an EEPROM image yields no text and no call.
void SWendakBurnWnd::reportBytes(int pos)
{
    if (!onBytesWritten)
        return;
    // The flash pass counts from 0, the EEPROM pass from the flash image's size on.
    const int eepromSize = eepromData ? eepromData->getSize() : 0;
    SString text;
    if (flashSize > 0 && pos <= flashSize)
        text.format("flash|write|%d|%d", pos, flashSize);
    else if (eepromSize > 0)
        text.format("eeprom|write|%d|%d", std::min(pos - flashSize, eepromSize), eepromSize);
    if (!text.isEmpty())
        onBytesWritten(text);
}

void SWendakBurnWnd::setButtonText(const SString& text)
{
    changeView([&](View& v) { v.buttonText = text; });
}

// The controls belong to the GUI thread: the burn thread only asks it to catch up.
void SWendakBurnWnd::postView()
{
    if (platform::RunLoop::isGuiThread()) {
        applyView();
        return;
    }
    // The task holds its own reference to the flag, because reading the member alive would already
    // touch a window that may be gone.
    std::shared_ptr<std::atomic<bool>> token = alive;
    platform::RunLoop::postTask(platform::RunLoop::guiThreadId(), [this, token] {
        if (token->load())
            applyView();
    });
}

// Brings the controls up to the current View and skips what already matches, so several queued
// calls do no harm: the first shows the newest state and the rest find little to do. Before the
// controls exist it returns, and onFirstShow calls it again once they do.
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
        // A colour or weight can change while the text stays the same; setText is then skipped
        // below, so the repaint has to be asked for here.
        statusText.invalidate();
    }
    if (!(statusText.getWindowText() == v.status))
        statusText.setText(v.status);
    if (v.progressVisible) {
        // The range goes first, so that the position is set against the maximum it was counted
        // for.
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
    // The base runs first, as the size, style and title set below must replace whatever it loaded.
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
    // Remembered so that the applyView call below does not load the same picture again.
    shownPicture = v.picture;
    picture.loadBitmap(SResources::instance().getFile(v.picture));
    statusText.getDevice().setTextColors(COLOR_BLUE, SDevice::KEEP);
    // Four lines for the status: a failure names the controllers, the file or the port.
    statusText.createCtrl(this, v.status, 5, -60, 245, 60, 0);
    progress.createCtrl(this, "", 5, -85, 245, 20, 0);
    progress.hide();
    controlsMade = true;
    applyView();
    // Started last: controlsMade is set and the first view applied before the burn thread can post
    // an update.
    start();
}

// Gives 1 when no burn is running. During a burn it only asks for the abort and gives 0, without
// waiting for the thread to end.
int SWendakBurnWnd::onCancel()
{
    if (!isRunning())
        return 1;
    if (isWindow())
        setBusy(true);
    {
        std::lock_guard<std::mutex> guard(textLock);
        // Once the last block is confirmed or the outcome is fixed, the click changes nothing.
        // Text and abort flag are set under the same lock, so burn cannot settle its result
        // between the two.
        if (!finalConfirmed && !resultFixed) {
            errorText = "~~userAbort~~Abbruch durch Nutzer";
            abortFlag.store(1);
        }
    }
    if (isWindow())
        setBusy(false);
    return 0;
}

// Unlike onCancel it raises the abort flag even after the last block is in, and it waits for the
// thread, so no burn is running when it returns 1.
int SWendakBurnWnd::onClose()
{
    if (isRunning()) {
        {
            // The lock is confined to this block because burn needs it to settle its result;
            // holding it during the wait below would block both threads for good.
            std::lock_guard<std::mutex> guard(textLock);
            if (!finalConfirmed && !resultFixed)
                errorText = "~~userAbort~~Abbruch durch Nutzer";
        }
        abortFlag.store(1);
        // Messages are served while waiting, so the view updates the burn thread posts are still
        // carried out.
        while (isRunning())
            platform::RunLoop::pumpFor(100);
    }
    SDebug::instance().print(SString("onClose ") + getErrorText());
    return 1;
}
