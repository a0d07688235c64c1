#pragma once
// SWendakBurnWnd: the small modal dialog that burns a flash image, and optionally an EEPROM
// image, into a Wendak board through its bootloader: a picture that asks for the board's
// reset, a status line, a progress bar and a cancel button. The burn runs on the dialog's
// own thread, started when the dialog is first shown; every change of a control is handed
// to the GUI thread. The outcome is getErrorText(): empty after a success.
//
// The line protocol itself is WendakBootloader's; the window shows what it reports.
//
// The burn can also run without a window (start() the thread, or call burn()); the controls'
// state is then only kept in getView().

#include "SComPort.h"
#include "SDialog.h"
#include "SImageControl.h"
#include "SMem.h"
#include "SProgressCtrl.h"
#include "SStatic.h"
#include "SString.h"
#include "SStringList.h"
#include "SThread.h"
#include "WendakBootloader.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class SWendakBurnWnd : public SDialog, public SThread {
public:
    // Waits of the line protocol in milliseconds; tests shorten them.
    using Timing = WendakBootloader::Timing;

    // What the controls show; the burn thread changes it, the GUI thread applies it.
    struct View {
        SString picture = "reset_ausloesen.bmp";
        SString status;
        uint32_t statusColor = 0xFF0000;   // red in the low byte: blue
        bool statusBold = false;
        bool progressVisible = false;
        int progressMax = 100;
        int progressPos = 0;
        SString buttonText = "~~cancel~~Abbrechen";
    };

    static constexpr uint32_t COLOR_BLUE = WendakBootloader::COLOR_BLUE;
    static constexpr uint32_t COLOR_RED = 0x0000FF;
    static constexpr uint32_t COLOR_GREEN = 0x32C832;   // red 50, green 200, blue 50
    static constexpr int MAX_EEPROM_SIZE = WendakBootloader::MAX_EEPROM_SIZE;

    SWendakBurnWnd();
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SWendakBurnWnd"; }
    // Stops a thread that still runs before the members go.
    ~SWendakBurnWnd() override;

    // Burns the images through the modal dialog; always 1, the outcome is getErrorText().
    int runBurnDialog(SMem* flash);
    int runBurnDialog(SMem* flash, SMem* eeprom);
    // Replaces the port of portSettings, keeping the rest ("COM5" -> "COM5,19200,N,8,1").
    void setPort(const SString& port);
    // Loads an Intel HEX file and burns it; 0 when it cannot be loaded or burnt.
    int burnHexFile(const SString& file);
    // Sees the bootloader's identification before anything is written; 0 stops the burn.
    virtual int onBootloaderInfo(SStringList& info);

    // The burn itself, on the calling thread; true on success.
    bool burn(const SMem& flash, const SMem& eeprom);

    // The run's result text (written by the burn thread, read and set by the GUI thread).
    SString getErrorText() const;
    void setErrorText(const SString& text);
    View getView() const;

    // ---- window ----------------------------------------------------------------------------
    void loadWindowPos() override;
    void onFirstShow() override;
    int onClose() override;
    int onCancel() override;
    int onWorkThread() override;

    // The owner sets the window's parent before runBurnDialog; null: the main window.
    int closeAfter = 0;            // end the dialog by itself after the run
    uint32_t startTime = 0;        // at the end: the run's total time in ms
    uint32_t burnTime = 0;
    SString mode = "burn";         // "info": identification only (used by derived windows)
    SMem* flashData = nullptr;     // not owned
    SString portSettings = "COM3,19200,N,8,1";
    SComPort comPort;
    SImageControl picture;
    std::atomic<int> abortFlag{0};
    SStatic statusText;
    SProgressCtrl progress;
    int flashSize = 0;
    // At the end: the bytes of each image the bootloader took (its blocks answered).
    int flashTaken = 0;
    int eepromTaken = 0;
    int protocolVersion = 1;
    SMem* eepromData = nullptr;    // not owned
    Timing timing;
    // Told the bytes each image has on the board so far, as a progress text of the main
    // window ("flash|write|512|7000"), while the burn goes on; called on the burn thread.
    std::function<void(const SString& progress)> onBytesWritten;

protected:
    // The picture that the board type selects.
    static SString pictureFor(const SString& boardType);

private:
    // Hands the protocol's reports to the controls and to onBootloaderInfo.
    class BootloaderEvents;

    bool aborted() const { return abortFlag.load() != 0; }

    // Control changes: kept in view, then applied on the GUI thread.
    void changeView(const std::function<void(View&)>& change);
    void setStatus(const SString& text, uint32_t color, bool bold);
    void setPicture(const SString& name);
    void showProgress(int maximum);
    void setProgress(int pos);
    // The protocol's position over both images, as the image it is in and its bytes.
    void reportBytes(int pos);
    void setButtonText(const SString& text);
    void postView();
    void applyView();

    mutable std::mutex textLock;   // guards errorText, finalConfirmed, resultFixed
    SString errorText;
    bool finalConfirmed = false;   // the last block of the last pass is in: no more aborts
    bool resultFixed = false;      // the run's outcome is decided
    std::atomic<bool> burnStarted{false};

    mutable std::mutex viewLock;
    View view;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    bool controlsMade = false;     // GUI thread only, like the two below
    SString shownPicture;
    bool shownBold = false;
};
