#pragma once
// What the hardware search tests share: a Worker whose port list is the test's (pseudo-
// terminals), the USB bridge's kernel module loaded (a kernel tree of the test), and the
// search run with its states and lines.
#include "Cp210x.h"
#include "DudeWorkerSupport.h"
#include "KernelPaths.h"
#include "ServiceRegistry.h"
#include "TobrixXX.h"

#include <filesystem>
#include <utility>
#include <string>
#include <vector>

struct SearchWorker {
    BurnWorker t;
    std::vector<std::pair<std::string, std::string>> ports;   // port, identification, in list order
    TempFolder kernel;
    platform::ScopedKernelPaths scopedKernel{paths()};
    platform::svc::MemoryRegistry registry;
    platform::svc::ScopedRegistry scopedRegistry{registry};

    SearchWorker()
    {
        // The USB bridge's kernel module is loaded.
        std::filesystem::create_directories(kernel.file("sys/module/cp210x"));
        std::filesystem::create_directories(kernel.file("dev"));
        registry.add("silabser", platform::svc::SERVICE_KERNEL_DRIVER, platform::svc::SERVICE_RUNNING);
        Cp210x::setPortListSource([this](SMapStringToString& list) {
            for (const auto& [port, id] : ports)
                list.set(port.c_str(), id.c_str());
        });
    }
    ~SearchWorker() { Cp210x::setPortListSource(nullptr); }

    platform::KernelPaths paths() const
    {
        platform::KernelPaths p;
        p.dev = kernel.file("dev");
        p.sys = kernel.file("sys");
        p.modules = kernel.file("lib/modules");
        p.release = "6.1.0-test";
        return p;
    }

    // The search as the page starts it; its lines, the states in `states`.
    std::vector<std::string> search(const std::string& type, int expected)
    {
        t.recorder.states.clear();
        t.lines();
        EXPECT_EQ(t.worker.suche(type.c_str(), SString(), SString()), expected);
        states = t.recorder.states;
        return t.lines();
    }

    std::string helpCode() { return str(t.worker.outputManager.helpCode); }

    std::vector<int> states;
};

// The smart-command wait of every TobrixXX for the lifetime of the object.
struct ScopedReplyWait {
    explicit ScopedReplyWait(int milliseconds) { TobrixXX::setReplyWait(milliseconds); }
    ~ScopedReplyWait() { TobrixXX::setReplyWait(0); }
};

inline std::string joinLines(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines)
        all += "[" + l + "]\n";
    return all;
}
