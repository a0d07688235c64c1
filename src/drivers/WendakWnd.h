#pragma once
// WendakWnd: the bootloader burn window as the workflow uses it. It decides what happens
// with the bootloader's identification before anything is written:
//
//   mode "info"  records the board's controller, board type and software version, writes a
//                four-line description of the board into the error text and stops the run
//                (the search for a Wendak board reads the fields afterwards; mode is "burn"
//                again after such a run);
//   otherwise    refuses an image larger than the board's flash and a board whose
//                controller is not `controller` (the one the user chose).
//
// onBootloaderInfo runs on the burn thread; the owner reads the fields after
// runBurnDialog has returned, when that thread has ended.
#include "SString.h"
#include "SStringList.h"
#include "SWendakBurnWnd.h"

class WendakWnd : public SWendakBurnWnd {
public:
    WendakWnd();
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "WendakWnd"; }
    ~WendakWnd() override;

    // Non-zero lets the base go on writing.
    int onBootloaderInfo(SStringList& info) override;

    // Burn mode: the controller the board must carry (set by the owner). Identification
    // mode: the controller the bootloader named.
    SString controller;
    // Identification mode: the board type and the software version ("V1.10") reported.
    SString boardType;
    SString swVersion;
};
