#pragma once
// Faults a device can show and the ways the Worker burns, for the fault tests: each way makes
// its simulator with the fault (when the fault is the simulator's own rather than the line's),
// gives the Worker its settings with shortened waits, and knows the line its run shows for
// each fault.
#include "DudeWorkerSupport.h"

#include "../avr/AvrTestSupport.h"
#include "Avr910Sim.h"
#include "ProcessState.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "Tobrix2Sim.h"
#include "TobrixMk3Sim.h"
#include "WendakTestSupport.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <memory>
#include <type_traits>
#include <unistd.h>

namespace faultcases {

using Bytes = std::vector<uint8_t>;
using LineFault = PtyDevice::LineFault;

enum class Fault { Late, Garbled, Cut, Missing, Checksum, HangUp, Signature, Verify, Flood, Stopped };

struct FaultCase {
    Fault fault;
    const char* name;
    LineFault line;   // None: the simulator itself goes wrong
};

inline const FaultCase kFaults[] = {
    {Fault::Late, "late answer", LineFault::Late},
    {Fault::Garbled, "garbled answer", LineFault::Garbled},
    {Fault::Cut, "answer cut short", LineFault::Cut},
    {Fault::Missing, "missing answer", LineFault::Missing},
    {Fault::Checksum, "wrong checksum", LineFault::None},
    {Fault::HangUp, "line closed in a block", LineFault::HangUp},
    {Fault::Signature, "wrong signature", LineFault::None},
    {Fault::Verify, "verify mismatch", LineFault::None},
    {Fault::Flood, "flood of noise", LineFault::Flood},
    {Fault::Stopped, "simulator stopped", LineFault::Stopped},
};

// The program burnt: large enough that the line faults, set to begin after kTrigger bytes
// from the host, hit it in the middle of the flash data.
inline const Bytes& program()
{
    static const Bytes image = [] {
        Bytes bytes(4096);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7 + 3);
        return bytes;
    }();
    return image;
}
constexpr size_t kTrigger = 1500;
constexpr size_t kStuckByte = 1000;   // the flash cell that reads back wrong
inline const uint8_t kUnknownSignature[3] = {0x1E, 0x5A, 0xA5};

// One way of burning: its simulator made for the fault, and the Worker's settings for it.
class Way {
public:
    virtual ~Way() = default;
    virtual const char* name() const = 0;
    // The programmer type on the command line (-p=).
    virtual const char* programmerType() const = 0;
    // Makes the simulator (with the fault when it is the simulator's own) and the responder.
    virtual PtyDevice::Responder build(Fault fault) = 0;
    // The board settings and shortened waits for the device's port.
    virtual void configure(BurnWorker& t, const std::string& port) = 0;
    // What a line of the run says for the fault (a closed line: see namesLostLine).
    virtual std::string reason(Fault fault) const = 0;
    // True when the way names a closed line at once (lostLineText) instead of waiting for a
    // time-out: every way of the program's own drivers.
    virtual bool namesLostLine() const { return true; }
    // How long a late answer waits (well beyond the way's time-outs, also on a busy machine).
    virtual int lateMs() const { return 3000; }
    // True when the way's programmer recovers from the fault: then the run must end well,
    // with the program on the chip and the fault still shown.
    virtual bool recovers(Fault) const { return false; }
    virtual bool holdsProgram() const { return false; }
    // The controller chosen for the burn.
    virtual const char* mcu() const { return "ATmega8"; }
    // Lets go of what configure made, before the Worker goes.
    virtual void finish() {}
};

// The line a run shows when the programmer's line closed under it.
inline std::string lostLineText(const std::string& port)
{
    return "Der Programmer an " + port + " wurde getrennt.";
}

// The simulators' own faults: another signature, a verify mismatch, a wrong checksum (for
// STK500v2 damaged frames from the answer to the first flash block on).
inline void injectInto(Stk500v2Sim& sim, Fault fault)
{
    if (fault == Fault::Signature)
        sim.setSignature(kUnknownSignature[0], kUnknownSignature[1], kUnknownSignature[2]);
    if (fault == Fault::Checksum)
        sim.injectFaultOn(0x13, Stk500v2Sim::Fault::BadChecksum, 0, true);
    if (fault == Fault::Verify)
        sim.setStuckFlashByte(kStuckByte, uint8_t(~program()[kStuckByte]));
}

inline void injectInto(Avr910Sim& sim, Fault fault)
{
    if (fault == Fault::Signature)
        sim.setSignature(kUnknownSignature[0], kUnknownSignature[1], kUnknownSignature[2]);
    if (fault == Fault::Checksum)
        sim.setWrongChecksum();
    if (fault == Fault::Verify)
        sim.setStuckFlashByte(kStuckByte, uint8_t(~program()[kStuckByte]));
}

inline void injectInto(TobrixMk3Sim& sim, Fault fault)
{
    sim.setEraseOnFlashWrite(true);
    if (fault == Fault::Signature)
        sim.setSignature(kUnknownSignature[0], kUnknownSignature[1], kUnknownSignature[2]);
    if (fault == Fault::Checksum)
        sim.setAnswer("sumFlash", "ok,1\n");
    if (fault == Fault::Verify)
        sim.setStuckFlashByte(kStuckByte, uint8_t(~program()[kStuckByte]));
}

// The lines the Worker's own drivers show for each fault.
inline std::string stk500Reason(Fault fault)
{
    switch (fault) {
    case Fault::Signature: return "stimmt nicht mit dem erkannten 0x1e5aa5";
    case Fault::Verify: return "Unterschied bei Byte 1000";
    default: return "Timeout beim Schreiben des Flash.";   // a damaged frame is not taken either
    }
}

inline std::string avr911Reason(Fault fault)
{
    switch (fault) {
    case Fault::Signature: return "Der Signatur '0xA55A1E' konnte kein Prozessor zugeordnet werden.";
    case Fault::Checksum:
    case Fault::Verify: return "Fehler: beim Vergleich der Pr\xFC" "fsumme.";
    default: return "Fehler: beim Schreiben der Daten.";
    }
}

inline std::string commandModeReason(Fault fault)
{
    switch (fault) {
    case Fault::Signature: return "stimmt nicht mit dem erkannten 0x1e5aa5";
    case Fault::Checksum: return "Die Pr\xFC" "fsumme der gebrannten Daten stimmt nicht \xFC" "berein.";
    case Fault::Verify: return "Unterschied bei Byte 1000 (org: 0x5B != read: 0xA4)";
    default: return "Timeout beim Schreiben des Flash.";
    }
}

// Every wait of the command-mode driver short: a missing answer ends the run soon, one that
// comes ends it in time also on a busy machine.
inline void shortenMk3Waits(TobrixMk3::Waits& w)
{
    w.smartReply = 500;
    w.poll = 20;
    for (int* wait : {&w.progSide, &w.programMode, &w.single, &w.sum, &w.flashRequest, &w.eepromRequest,
                      &w.flashBlock, &w.flashFinal, &w.eepromBlock, &w.eepromFinal, &w.scan, &w.command})
        *wait = 1000;
}

// A way whose programmer is one simulator of type Sim.
template <typename Sim>
class SimWay : public Way {
public:
    PtyDevice::Responder build(Fault fault) override
    {
        sim = make();
        injectInto(*sim, fault);
        return [this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            if constexpr (std::is_same_v<Sim, Avr910Sim>)
                return sim->receive(d, n);   // it does not care for the rate
            else
                return sim->receive(d, n, line.baud);
        };
    }
    std::unique_ptr<Sim> sim;

protected:
    virtual std::unique_ptr<Sim> make() { return std::make_unique<Sim>(); }
};

class LightStk500Way : public SimWay<Stk500v2Sim> {
public:
    const char* name() const override { return "STK500v2 light"; }
    const char* programmerType() const override { return "TobrixLight"; }
    void configure(BurnWorker& t, const std::string& port) override
    {
        t.set("board", "TobrixLight");
        t.set("portTBXL", port);
        t.worker.serialWaitLimit = 1000;
    }
    std::string reason(Fault fault) const override { return stk500Reason(fault); }
};

class Avr911Way : public SimWay<Avr910Sim> {
public:
    const char* name() const override { return "AVR911"; }
    const char* programmerType() const override { return "TobrixLight"; }
    void configure(BurnWorker& t, const std::string& port) override
    {
        t.set("board", "TobrixLight");
        t.set("portTBXL", port);
        t.worker.serialWaitLimit = 1000;
    }
    std::string reason(Fault fault) const override { return avr911Reason(fault); }

protected:
    // The light programmer's AVR911 firmware, which answers the firmware question "a".
    std::unique_ptr<Avr910Sim> make() override
    {
        Avr910Sim::Config config;
        config.smartCommands = true;
        auto light = std::make_unique<Avr910Sim>(config);
        light->setSmartAnswer('t', "\x7F\xB1" "a");
        return light;
    }
};

class Mk3Way : public SimWay<TobrixMk3Sim> {
public:
    const char* name() const override { return "command mode"; }
    const char* programmerType() const override { return "TobrixMk3"; }
    void configure(BurnWorker& t, const std::string& port) override
    {
        t.set("board", "TobrixMk3");
        t.set("portTBX3", port);
        shortenMk3Waits(t.worker.mk3Waits);
    }
    std::string reason(Fault fault) const override { return commandModeReason(fault); }
};

class DudeWay : public SimWay<Stk500v2Sim> {
public:
    const char* name() const override { return "avrdude"; }
    const char* programmerType() const override { return "stk500v2"; }
    void configure(BurnWorker& t, const std::string& port) override
    {
        t.set("board", "stk500v2");
        t.set("portStk500", port);
        t.worker.dudeSilenceTimeout = 2500;
    }
    std::string reason(Fault fault) const override
    {
        switch (fault) {
        case Fault::Signature: return "Fehler: Gefunden wurde ein Controller mit der Signatur 0x1E5AA5.";
        case Fault::Checksum: return "wrong checksum";
        case Fault::Verify: return "verification mismatch";
        // avrdude itself goes on reading the closed line; the hang-up of the port ends it.
        case Fault::HangUp: return "wurde getrennt; avrdude wurde beendet.";
        default: return "Fehler: avrdude hat 3 s lang nichts ausgegeben und wurde beendet.";
        }
    }
    int lateMs() const override { return 4000; }
    bool namesLostLine() const override { return false; }
    // avrdude repeats each damaged answer's command and goes on with the data it holds.
    bool recovers(Fault fault) const override { return fault == Fault::Checksum; }
    bool holdsProgram() const override
    {
        const Bytes flash = sim->flash();
        return std::equal(program().begin(), program().end(), flash.begin());
    }
};

// The family programmer MK2 in one of its firmware modes ("a" AVR911, "m" command mode, "s"
// STK500), the fault in the protocol simulator of that mode.
class Tobrix2Way : public Way {
public:
    explicit Tobrix2Way(const char* mode) : m_mode(mode) {}
    const char* name() const override
    {
        return m_mode == "a" ? "MK2 AVR911" : m_mode == "m" ? "MK2 command mode" : "MK2 STK500";
    }
    const char* programmerType() const override { return "Tobrix2"; }
    PtyDevice::Responder build(Fault fault) override
    {
        sim = std::make_unique<Tobrix2Sim>(m_mode);
        if (m_mode == "a")
            injectInto(sim->avr911, fault);
        else if (m_mode == "m")
            injectInto(sim->kaMode, fault);
        else
            injectInto(sim->stk500, fault);
        return [this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return sim->receive(d, n, line.baud);
        };
    }
    void configure(BurnWorker& t, const std::string& port) override
    {
        t.set("board", "Tobrix2");
        t.set("portTBX2", port);
        t.worker.serialWaitLimit = 1000;
        shortenMk3Waits(t.worker.mk3Waits);
    }
    std::string reason(Fault fault) const override
    {
        return m_mode == "a" ? avr911Reason(fault) : m_mode == "m" ? commandModeReason(fault) : stk500Reason(fault);
    }
    std::unique_ptr<Tobrix2Sim> sim;

private:
    std::string m_mode;
};

// The Wendak board's bootloader behind the burn window (its line protocol), in batch mode so
// that the window closes itself when the burn ends. It has no signature: its stand-in is an
// identification that names another controller. Nor does it read back: a flash cell that
// keeps another value shows in the sum of what was written.
class WendakWay : public Way {
public:
    const char* name() const override { return "Wendak bootloader"; }
    const char* programmerType() const override { return "Wendak"; }
    const char* mcu() const override { return "ATmega644"; }
    PtyDevice::Responder build(Fault fault) override
    {
        std::vector<std::string> fields = WendakLineSim::defaultFields();
        if (fault == Fault::Signature)
            fields[4] = "ATmega8";
        WendakLineSim::Faults faults;
        faults.wrongSum = fault == Fault::Checksum;
        if (fault == Fault::Verify)
            faults.stuckFlashByte = int(kStuckByte);
        sim = std::make_unique<WendakLineSim>(fields, faults);
        return [this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return sim->receive(d, n, line.baud);
        };
    }
    void configure(BurnWorker& t, const std::string& port) override
    {
        window = std::make_unique<HeadlessMainWindow>();
        t.worker.wendakTiming = shortWendakTiming();
        t.set("board", "Wendak");
        t.set("portBoot", port);
        SEvent batch;
        batch.target = 90000;
        batch.kind = 10004;
        t.worker.sendEvent(&batch);
    }
    void finish() override { window.reset(); }
    int lateMs() const override { return 4000; }   // its short waits are 3 s
    std::string reason(Fault fault) const override
    {
        switch (fault) {
        case Fault::Signature:
            return "Der Wendak ist mit einem ATmega8 best\xFC" "ckt. Der eingestellte Zielprozessor ist jedoch ein ATmega644.";
        case Fault::Checksum:
        case Fault::Verify: return "Fehler, falsche Pr\xFC" "fsumme der gebrannten Daten.";
        default: return "Kommunikationsfehler (b/f/m) mit BootLoader.";
        }
    }
    std::unique_ptr<WendakLineSim> sim;
    std::unique_ptr<HeadlessMainWindow> window;
};

inline bool avrdudeInstalled()
{
    return std::system("command -v avrdude >/dev/null 2>&1") == 0;
}

enum WayId { LightStk500, Avr911, CommandMode, Avrdude, Mk2Avr911, Mk2CommandMode, Mk2Stk500, Wendak, WayCount };

inline std::unique_ptr<Way> makeWay(int id)
{
    switch (id) {
    case LightStk500: return std::make_unique<LightStk500Way>();
    case Avr911: return std::make_unique<Avr911Way>();
    case CommandMode: return std::make_unique<Mk3Way>();
    case Avrdude: return std::make_unique<DudeWay>();
    case Mk2Avr911: return std::make_unique<Tobrix2Way>("a");
    case Mk2CommandMode: return std::make_unique<Tobrix2Way>("m");
    case Mk2Stk500: return std::make_unique<Tobrix2Way>("s");
    case Wendak: return std::make_unique<WendakWay>();
    default: return nullptr;
    }
}

inline const FaultCase& caseOf(Fault fault)
{
    for (const FaultCase& c : kFaults)
        if (c.fault == fault)
            return c;
    return kFaults[0];
}

// A test name for the way and the fault ("AVR911_wrong_checksum").
inline std::string testName(int wayId, Fault fault)
{
    std::string name = makeWay(wayId)->name();
    name += std::string("_") + caseOf(fault).name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

} // namespace faultcases
