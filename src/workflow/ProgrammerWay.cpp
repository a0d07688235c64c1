// The table of the ways of programming and the functions of its rows: each hands the job to
// the Worker's run of that way.
#include "ProgrammerWay.h"

#include "FuseSet.h"
#include "Worker.h"

namespace {

// Maps a programmer type or a link name to a set of function pointers, so that a caller can burn,
// read, handle fuses or search without knowing which way it has. The lambdas capture nothing and
// drop the arguments their Worker run doesn't take, which gives the differing runs one signature.
// Lookups go through this table, with kDude outside it as the fallback of ProgrammerWay::of. The
// values fill the struct by position: two swapped names or flags would still compile.
const ProgrammerWay kWays[] = {
    {"Tobrix2", "portTBX2", "TobrixMk2", true, true,
     [](Worker& w, const PossibleBoard&, const Images& images, const FuseSet& fuses) {
         return w.brenneQuelt(images, fuses);
     },
     [](Worker& w, const PossibleBoard&, SMem& out, ReadRequest::Memory memory) { return w.auslesenQuelt(out, memory); },
     [](Worker& w, const PossibleBoard&, FuseRequest::Operation operation, SMapStringToMem& bytes) {
         return w.fusesTobrix2(operation, bytes);
     },
     [](Worker& w, SMapStringToString& ports, Cp210x& bridge, const SString& port, const SString& mcu) {
         return w.sucheTobrix2(ports, bridge, port, mcu);
     }},
    {"TobrixMk3", "portTBX3", "TobrixMk3", true, true,
     [](Worker& w, const PossibleBoard&, const Images& images, const FuseSet& fuses) {
         return w.brenneTobrixMk3(images, fuses);
     },
     [](Worker& w, const PossibleBoard&, SMem& out, ReadRequest::Memory memory) {
         return w.auslesenTobrixMk3(out, memory);
     },
     [](Worker& w, const PossibleBoard&, FuseRequest::Operation operation, SMapStringToMem& bytes) {
         return w.fusesTobrixMk3(operation, bytes);
     },
     [](Worker& w, SMapStringToString& ports, Cp210x& bridge, const SString& port, const SString& mcu) {
         return w.sucheTobrixMk3(ports, bridge, port, mcu);
     }},
    {"TobrixLight", "portTBXL", "TobrixLight", true, true,
     [](Worker& w, const PossibleBoard&, const Images& images, const FuseSet& fuses) {
         return w.brenneTobrixLight(images, fuses);
     },
     [](Worker& w, const PossibleBoard&, SMem& out, ReadRequest::Memory memory) {
         return w.auslesenTobrixLight(out, memory);
     },
     [](Worker& w, const PossibleBoard&, FuseRequest::Operation operation, SMapStringToMem& bytes) {
         return w.fusesTobrixLight(operation, bytes);
     },
     [](Worker& w, SMapStringToString& ports, Cp210x& bridge, const SString& port, const SString& mcu) {
         return w.sucheTobrixLight(ports, bridge, port, mcu);
     }},
    // The board's bootloader writes flash and EEPROM only.
    {"Wendak", "portBoot", nullptr, false, false,
     [](Worker& w, const PossibleBoard&, const Images& images, const FuseSet& fuses) {
         return w.brenneWendak(images, fuses);
     },
     [](Worker& w, const PossibleBoard&, SMem&, ReadRequest::Memory) {
         // Answers in place of a Worker run: the error line goes out, the caller's SMem stays
         // untouched and the result is 0.
         w.outputManager.outLine(
             "~~errorReadOutWendak~~Fehler: ein Auslesen per Quelt Bootloader ist nicht m\xF6glich.");
         return 0;
     },
     [](Worker& w, const PossibleBoard&, FuseRequest::Operation operation, SMapStringToMem&) {
         // The row's writesFuses is false, yet the pointer is set, so a call that comes here
         // anyway ends in a message instead of a null call. Reading gets its own text, any other
         // operation the one about setting; the byte map is left as it was.
         if (operation == FuseRequest::Operation::read)
             w.outputManager.outLine("~~errorReadFusesWendak~~Fehler: Der Bootloader des Wendak kann Fuse- und "
                                     "Lock-Bytes nicht lesen; das kann nur ein ISP-Programmer.~~Error: the Wendak's "
                                     "bootloader cannot read fuse and lock bytes; only an ISP programmer can.");
         else
             w.outputManager.outLine("~~errorSetFusesWendak~~Fehler: Fuses k\xF6nnen im Wendak nicht gesetzt werden.");
         return 0;
     },
     [](Worker& w, SMapStringToString& ports, Cp210x& bridge, const SString& port, const SString& mcu) {
         return w.sucheWendak(ports, bridge, port, mcu);
     }},
};

// Every other type: avrdude with the board's programmer.
const ProgrammerWay kDude = {
    nullptr, nullptr, nullptr, true, true,
    [](Worker& w, const PossibleBoard& board, const Images& images, const FuseSet& fuses) {
        // Unlike the rows above, the board is passed on: this one row stands for many programmer
        // types and doesn't itself say which is meant.
        return w.brenneDude(board, images, fuses);
    },
    [](Worker& w, const PossibleBoard& board, SMem& out, ReadRequest::Memory memory) {
        return w.auslesenDude(board, out, memory);
    },
    [](Worker& w, const PossibleBoard& board, FuseRequest::Operation operation, SMapStringToMem& bytes) {
        return w.fusesDude(board, operation, bytes);
    },
    nullptr,
};

} // namespace

const ProgrammerWay* ProgrammerWay::named(const SString& type)
{
    // kDude isn't in the table, so its null progType never reaches this comparison.
    for (const ProgrammerWay& way : kWays)
        if (type == way.progType)
            return &way;
    return nullptr;
}

const ProgrammerWay* ProgrammerWay::linked(const SString& name)
{
    // The null test comes first because the Wendak row has no link name to compare. Link name and
    // type can differ: "tobrixmk2" finds the row whose progType is "Tobrix2".
    for (const ProgrammerWay& way : kWays)
        if (way.linkName && name.compare(way.linkName, true) == 0)
            return &way;
    return nullptr;
}

const ProgrammerWay& ProgrammerWay::of(const SString& progType)
{
    const ProgrammerWay* way = named(progType);
    // Never null, but a type without a row, say "usbasp", gets kDude, whose portKey, linkName and
    // search are null: test these before use.
    return way ? *way : kDude;
}
