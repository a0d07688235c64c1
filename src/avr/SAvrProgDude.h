#pragma once
// SAvrProgDude: the back end that runs a job map as one run of the external avrdude, for
// boards on a parallel port or a USB port. Each job becomes one "-U" option that reads into
// or writes from a file: the job's own file ("file" jobs) or a temporary file that carries
// the job's data (Intel HEX for flash and EEPROM, raw bytes for fuses and lock). After a run
// that ended with exit code 0 the read jobs take their temporary files back as their values.
//
// avrdude gets its arguments one by one (DudeRunner); its port is checked first and held
// exclusively for the run (DudeDevice). avrdude's lines go to the board's console agent as
// they come. A run that prints nothing for silenceTimeout milliseconds, or nothing but
// time-outs (a programmer that never answers), is ended and fails.

#include "DudeCommand.h"
#include "SAvrProg.h"
#include "SStringList.h"

class SAvrProgDude : public SAvrProg {
public:
    SAvrProgDude();
    explicit SAvrProgDude(SAvrBoardData* boardData);
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SAvrProgDude"; }
    // deinit
    ~SAvrProgDude() override;

    int execute(SMapStringToMem& jobs) override;

    // The value of the "-U" option of one job, as one argument ("flash:w:<file>:i"; "" on
    // failure, with the reason in message); adds the job's entry to tempFiles.
    SString prepareJob(const SString& key, const SMem& value);
    // A read job without "file" takes its temporary file (tempFiles[index]) as its value.
    bool analyseJob(const SString& key, SMem& value, int index);
    // message := "" and deinit.
    void clearOutput();
    // Deletes the temporary files of the run.
    void deinit();

    // False, with the reason in message, when a fuse or lock read job asks for a byte the
    // controller's data sheet has no serial read for, or that the avrdude.conf of program
    // reads in another way than the data sheet does.
    bool checkReads(SMapStringToMem& jobs, const SString& program);
    // The avrdude command of the board data: its dudePath, controller, programmer and port.
    DudeCommand command() const;

    SStringList tempFiles;        // per job of the run, in run order; "" for a "file" job
    int silenceTimeout = 300000;  // ms without output before the run is ended; < 0: none
    // On a UPDI line: ms without progress after which the line counts as lost; < 0: none.
    int lineStallTimeout = 15000;
    // The last run found the part locked; or, on a UPDI line, lost the line to the target
    // (avrdude ends such a run with its read or write errors): message then says that alone.
    bool locked = false;
    bool lineLost = false;
};
