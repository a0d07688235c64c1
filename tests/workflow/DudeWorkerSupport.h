#pragma once
// What the burn and read tests of the Worker share: a Worker with our processor.ini, its
// settings given by events as the pages give them, the run states and the output it
// produced, Intel HEX files, and a fake avrdude that records each command line it gets.
#include "IntelHexText.h"
#include "OutputManager.h"
#include "PtyPair.h"
#include "SEvent.h"
#include "SEventHandler.h"
#include "SHexFile.h"
#include "SMem.h"
#include "Worker.h"
#include "WorkflowTestEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Records the run states the output channel announces (the page controller's part).
class StateRecorder : public SEventHandler {
public:
    int onEvent(SEvent* event) override
    {
        if (event->target == 90000 && event->kind == 30002)
            states.push_back(int(event->number));
        return 0;
    }
    std::vector<int> states;
};

struct BurnWorker {
    WorkflowEnv env;
    Worker worker;
    StateRecorder recorder;

    BurnWorker()
    {
        std::string conf = env.dir.write("avrdude.conf", "#\nprogrammer\n id = \"usbasp\";\n desc = \"USBasp\";\n;\n");
        worker.options.boards.setDudeConfigPath(conf.c_str());
        worker.options.boards.setProcessorIniPath(ZENTRIM_SOURCE_DIR "/resources/processor.ini");
        worker.init(false);
        worker.outputManager.addHandler(&recorder);
    }

    // A page field stored through event 10001.
    void set(const std::string& key, const std::string& value)
    {
        SEvent event;
        event.target = 90000;
        event.kind = 10001;
        event.text = (key + "=" + value).c_str();
        worker.sendEvent(&event);
    }

    // The burn command (event 20000) with the request of the settings; 1 when it ended well.
    int burn()
    {
        const BurnRequest request = BurnRequest::make(worker, CommandLineChoices(), false);
        Job<BurnRequest> job{request, RunOutcome{}};
        SEvent event;
        event.target = 90000;
        event.kind = 20000;
        event.number = reinterpret_cast<intptr_t>(&job);
        EXPECT_EQ(worker.sendEvent(&event), 1);
        outcome = job.outcome;
        return job.outcome.ok() ? 1 : 0;
    }

    // A read command (event 20005) of the memory with the request of the settings; 1 when it
    // ended well.
    int read(SMem& buffer, const char* memory)
    {
        const std::optional<ReadRequest> request = ReadRequest::make(worker, memory);
        if (!request)
            return 0;
        ReadJob job{*request, buffer, RunOutcome{}};
        SEvent event;
        event.target = 90000;
        event.kind = 20005;
        event.number = reinterpret_cast<intptr_t>(&job);
        EXPECT_EQ(worker.sendEvent(&event), 1);
        outcome = job.outcome;
        return job.outcome.ok() ? 1 : 0;
    }
    // How the last burn or read through burn() or read() ended.
    RunOutcome outcome;

    // Every text, line and error part, without its line end, oldest first.
    std::vector<std::string> lines() { return parts(0); }
    // The failure parts (type 3) only, without their line end, oldest first.
    std::vector<std::string> errors() { return parts(3); }

    // The parts of that type (0: every type but progress), without their line end.
    std::vector<std::string> parts(int type)
    {
        std::vector<std::string> out;
        SString text;
        while (worker.outputManager.takeOutput(text, type)) {
            std::string line = str(text);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            out.push_back(line);
            text = "";
        }
        return out;
    }

    std::vector<std::string> progress()
    {
        std::vector<std::string> out;
        SString text;
        while (worker.outputManager.takeProgress(text))
            out.push_back(str(text));
        return out;
    }
};

// True when each pattern is found in a later line than the one before (substring match).
inline ::testing::AssertionResult inOrder(const std::vector<std::string>& lines,
                                          const std::vector<std::string>& patterns)
{
    size_t at = 0;
    for (const std::string& pattern : patterns) {
        while (at < lines.size() && lines[at].find(pattern) == std::string::npos)
            ++at;
        if (at == lines.size()) {
            std::string all;
            for (const std::string& l : lines)
                all += "  [" + l + "]\n";
            return ::testing::AssertionFailure() << "'" << pattern << "' not found in order in:\n" << all;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

inline bool anyLineHas(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

// A fake avrdude in its own folder: it answers "-?" with a version line, records every
// other command line (one argument a line, runs separated by "--"), fills the file of a
// read job with readData, and ends with exit code 1 when its command line contains the
// text of the file "fail", or stays silent for 10 s when it contains the text of "hang".
// When its command line contains the text of "timeouts" it prints avrdude's time-out line
// for ever; of "wait", it waits until release() (or 60 s); of "killParent", it kills the
// program that started it.
struct FakeDude {
    TempFolder dir;

    explicit FakeDude(const std::string& version = "7.1")
    {
        std::string script =
            "#!/bin/sh\n"
            "D='" + dir.path() + "'\n"
            "if [ \"$1\" = \"-?\" ]; then echo \"avrdude version " + version + ", URL: <x>\" >&2; exit 0; fi\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$D/log\"; done\n"
            "echo -- >> \"$D/log\"\n"
            "for a in \"$@\"; do case \"$a\" in *:r:*:r) p=${a#*:r:}; p=${p%:r}; cat \"$D/readData\" > \"$p\";; esac; done\n"
            "echo \"avrdude: fake run\" >&2\n"
            "has() { [ -s \"$D/$1\" ] && case \"$ALL\" in *\"$(cat \"$D/$1\")\"*) true;; *) false;; esac; }\n"
            "ALL=\"$*\"\n"
            "if has killParent; then kill -9 $PPID; exec sleep 10; fi\n"
            "if has timeouts; then while :; do echo 'avrdude error: timeout' >&2; sleep 0.02; done; fi\n"
            "if has wait; then i=0; while [ ! -e \"$D/release\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; fi\n"
            "if [ -s \"$D/hang\" ] && case \"$*\" in *\"$(cat \"$D/hang\")\"*) true;; *) false;; esac; then exec sleep 10; fi\n"
            "if [ -s \"$D/fail\" ] && case \"$*\" in *\"$(cat \"$D/fail\")\"*) true;; *) false;; esac; then\n"
            "  echo \"avrdude error: fake failure\" >&2; exit 1; fi\n"
            "exit 0\n";
        std::string path = dir.write("avrdude", script);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        dir.write("readData", "");
    }

    std::string folder() const { return dir.path(); }
    void failWhen(const std::string& text) { dir.write("fail", text); }
    void hangWhen(const std::string& text) { dir.write("hang", text); }
    void readData(const std::string& bytes) { dir.write("readData", bytes); }
    void timeoutsWhen(const std::string& text) { dir.write("timeouts", text); }
    void waitWhen(const std::string& text) { dir.write("wait", text); }
    void release() { dir.write("release", "1"); }
    void killParentWhen(const std::string& text) { dir.write("killParent", text); }

    // The recorded runs, each as its arguments.
    std::vector<std::vector<std::string>> runs() const
    {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(dir.file("log"));
        std::string line;
        std::vector<std::string> run;
        while (std::getline(in, line)) {
            if (line == "--") {
                out.push_back(run);
                run.clear();
            } else {
                run.push_back(line);
            }
        }
        return out;
    }
};

// A serial line for the runs of a fake avrdude, which never opens it: a pseudo-terminal, so
// the port is the character device a real programmer's would be.
struct FakeLine {
    platform::PtyPair pty;
    FakeLine() { EXPECT_TRUE(pty.open()); }
    std::string path() const { return pty.slavePath(); }
};

inline std::vector<std::string> args(std::initializer_list<std::string> list)
{
    return std::vector<std::string>(list);
}

// The -U value of an image burn ("flash:w:<file>:i") names an Intel HEX file of the Worker's
// own, never userFile, that holds exactly image. The value then becomes
// "<memory>:w:<userFile>:r", so that a test can compare the rest of the command line whole.
inline ::testing::AssertionResult ownImageFile(std::string& operation, const std::string& userFile,
                                               const std::vector<uint8_t>& image)
{
    const size_t write = operation.find(":w:");
    if (write == std::string::npos || operation.size() < write + 5 ||
        operation.compare(operation.size() - 2, 2, ":i") != 0)
        return ::testing::AssertionFailure() << "no Intel HEX file to write: " << operation;
    const std::string path = operation.substr(write + 3, operation.size() - write - 5);
    if (path == userFile)
        return ::testing::AssertionFailure() << "avrdude reads the user's file itself: " << path;
    SHexFile hex;
    SMem loaded(0u);
    if (!hex.load(path.c_str(), loaded))
        return ::testing::AssertionFailure() << path << ": " << hex.getErrorText().c_str();
    const std::vector<uint8_t> held(loaded.getBuffer(), loaded.getBuffer() + loaded.getSize());
    if (held != image)
        return ::testing::AssertionFailure() << path << " holds " << held.size() << " bytes, not the "
                                             << image.size() << " of the image";
    operation = operation.substr(0, write) + ":w:" + userFile + ":r";
    return ::testing::AssertionSuccess();
}
