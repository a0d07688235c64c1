#pragma once
// SAvrBoard: the library's handle on one programmer and its target board. It holds the
// connection settings, the one serial port, one back end and a stack of open connections
// ("prog," + port settings or "prog,unknown", and "data," + settings on top), and runs job
// maps, memory reads, signature reads and the Tobrix programmer's commands over them.
//
// A programmer connects by the kind of its port: a serial port ("COM3,19200" or a device
// path such as "/dev/ttyUSB0,19200") is probed for a Tobrix (smart command "v") or an
// AVR910/AVR911 programmer ('S', 'b') and gets the AVR911 back end, the Wendak board the
// bootloader back end; a parallel port ("LPT1", "/dev/parport0") and "USB" ports get the
// avrdude back end. A programmer named "unknown" gets the base back end, which does nothing.
//
// A failed connection leaves the board unconnected, and every job on an unconnected board
// fails with a message. The giveio driver that this object started is stopped when it is
// destroyed; a caller that runs avrdude on a parallel port keeps one board object alive for
// the whole run, so a driver it had to start stays up until the run ends.

#include "SAvrBoardData.h"
#include "SAvrProgControl.h"
#include "SComPortSplitter.h"
#include "SMapStringToMem.h"
#include "SMem.h"
#include "SString.h"
#include "SStringList.h"

#include <cstdint>

class SAvrProg;
class SConsolenAgent;
class SEventManager;
class SStreamReceiver;

class SAvrBoard {
public:
    // Waits of the board's own exchanges, in milliseconds; tests shorten them.
    struct Timeouts {
        int smartAnswer = 1000;      // the answer to "v" while connecting
        int identify = 5000;         // the 7 characters of the 'S' answer while connecting
        int blockMode = 500;         // the first character of the 'b' answer
        int blockSize = 200;         // the two block-size bytes after a "Y"
        int searchIdentify = 500;    // the 'S' answer while searching the serial ports
        int modeProgramming = 1000;  // Tobrix "p"
        int power = 1000;            // Tobrix "+" and "-"
        int command = 200;           // Tobrix "d", "q", "r", "v", "i"
        int resetPulse = 100;        // each half of the parallel-port reset pulse
        int backEnd = 0;             // no wait of the AVR911 back end lasts longer; 0: its own
        SAvrProgControl::Timeouts control;   // the bootloader back end's waits
    };

    SAvrBoard();
    SAvrBoard(const SAvrBoard&) = delete;
    SAvrBoard& operator=(const SAvrBoard&) = delete;

    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SAvrBoard"; }
    // Stops the giveio driver first when this object started it, then disconnects all.
    virtual ~SAvrBoard();

    // ---- connection ----------------------------------------------------------------------
    // Stores the settings: port (a COM name or serial device path without settings gets
    // ",19200"; COM/LPT-style names are upper-cased), processor (made the current
    // controller), programmer (lower case) and avrdude folder. The WinAVR folder is not
    // used. Refused with a message box while a programmer connection is open.
    bool initProg(const SString& port, const SString& processor, const SString& programmer,
                  const SString& dudePath, const SString& winavrPath);
    bool connectProg();
    // Goes on with a line that another port object has open (the programmer was asked
    // something over it first) instead of opening the port again: the next connectProg of a
    // serial programmer takes that line with its own settings. False when it is not open.
    bool takeOverPort(SComPort& from);
    bool connectData(const SString& settings, bool force);
    bool disconnectProg();
    bool disconnectData();
    void disconnectAll();
    // Looks for a programmer: the Tobrix on the USB bridge's port, a training board on a
    // parallel port through avrdude, an AVR910 programmer on the serial ports.
    bool searchAndConnect(const SString& onlyPort, const SString& programmerType);
    // True while a connection is open; empties message and info first.
    bool isConnectedProg();
    void clearMessages();

    // Makes sure the giveio driver is installed and running: installs it from the resource
    // file "giveio.sys" and starts it when needed. False when it is not running at the
    // end; the reason is appended to message.
    bool checkGiveio();

    // The machine's serial ports (device paths); true when there is any.
    static bool getComPortList(SStringList& list);
    static bool isCp210xInstalled();
    static bool isCp210xActive();
    // The first serial port of a CP210x bridge; "" when none or the driver is not active.
    static SString getCp210xPort();
    static SString getCp210xDriverVersion();

    // ---- jobs and programmer commands ----------------------------------------------------
    void setOutput(SConsolenAgent* output, SAvrOutputOwner* owner);
    void setEventManager(SEventManager* events);
    // Runs a job map on the back end; its error text is appended to message.
    bool executeJobs(SMapStringToMem& jobs);
    // Reads the comma-separated memories; out gets their bytes in job-map order.
    bool readMem(const SString& names, SMem& out);
    // Six hex digits in the order the programmer sends them; "000000" and "FFFFFF" fail.
    bool readSignature(SString& sig);
    bool getDeviceSignature(SString& sig);
    bool findMcuBySignature(const SString& sig, SString& name);
    bool getMcuName(SString& name);
    bool burnHex(const SString& file);
    bool checkConnection();
    bool getConnection(SString& port, SString& programmer, SString& processor);

    // The Tobrix programmer's commands (preamble + letter, answered by a line).
    bool smartSendCmd(const SString& command);
    bool modeProgramming();
    bool modeRS232();
    bool modeQuiet();
    // Target power; on a parallel-port "sp12" board the data lines 0x7F / 0x00.
    bool powerOnOff(bool on);
    // Reset pulse; on a parallel-port "sp12" board 0x7E, 0x7D, 0x7E on the data lines.
    bool reset();
    bool smartCommandR();
    SString getVersion();
    SString getInfo();
    SString getSwVersion();
    bool hasSmartCommands();

    bool isDataConnected();
    bool sendDataByte(uint8_t byte);
    bool sendData(const SString& text);
    bool connectReceiver(SStreamReceiver* receiver, int value);
    bool disconnectReceiver(SStreamReceiver* receiver, int value);

    // ---- members --------------------------------------------------------------------------
    SComPortSplitter port;        // the one serial port, its splitter raw around exchanges
    SString message;              // error text of the last operation, lines ended by CR LF
    SString info;                 // information text of the last operation
    SString lptOtherProcessor;    // the controller the parallel port found, when not the one asked for
    SAvrBoardData data;
    SAvrProg* backEnd = nullptr;  // owned
    int progKind = 0;             // 0 unknown, 1 avrdude ("sp12", ...), 2 avr910, 3 avr911, 4 wendak
    int hwKind = 0;               // on the serial port: 0 none, 1 Tobrix programmer, 2 Wendak board
    SStringList connectStack;     // open connections, newest last
    int giveioStarted = 0;        // this object started the giveio service

    Timeouts timeouts;

private:
    // Raw mode of the port's splitter for the life of the object, the previous mode restored.
    class RawMode {
    public:
        explicit RawMode(SStreamSplitter& splitter) : splitter(splitter), previous(splitter.setRawMode(true)) {}
        ~RawMode() { splitter.setRawMode(previous); }
        RawMode(const RawMode&) = delete;
        RawMode& operator=(const RawMode&) = delete;

    private:
        SStreamSplitter& splitter;
        bool previous;
    };

    bool connectProgCom();
    bool connectProgLpt();
    bool connectProgUsb();
    // Opens the port with settings parsed from the text (a line taken over is only set to
    // them); a failure goes to message.
    bool openPort(const SString& settings);
    bool lineTakenOver = false;   // the port's line came from takeOverPort, not yet used
    void deleteBackEnd();
    // The back end for the kind; previous back ends are deleted.
    void createBackEnd(int kind);
    // The programmer kind that a programmer name stands for.
    static int kindOf(const SString& programmer);
    // "lpt1".."lpt3" for the board's parallel port, "" when it is on none.
    SString lptName() const;
    bool isParallelBoard() const;
    // A Tobrix command with its answer line; answer gets what came.
    bool tobrixCommand(const char* name, const char* command, int timeoutMs, SString& answer, bool purgeFirst = false);
    // The message (and box) of an operation that needs a connection; function names it.
    void notConnected(const char* function, bool showBox);
    // Re-applies the settings of the newest remaining entry for the port of a removed
    // entry, or closes the port when there is none; false when the settings fail.
    bool restorePortOf(const SString& removedEntry, bool closeBackEnd);
    SString stackText() const;
    void dudeFolderSearch();

    bool connecting = false;      // inside connectProg: the connection's own signature read may run
};
