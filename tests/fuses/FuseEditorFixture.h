#pragma once
// The fuse editor on the headless page host with the real fuse pages: a main window, the
// editor window as its child, the settings of a Worker whose fuse jobs the test scripts
// (or that runs its real ones), and a recorder of message boxes.
#include "AvrMcuXml.h"
#include "DisplayHost.h"
#include "FusesDlg.h"
#include "HeadlessPageHost.h"
#include "Presenter.h"
#include "RunLoop.h"
#include "SApplication.h"
#include "SHtmlElement.h"
#include "SHtmlInputElement.h"
#include "SHtmlButtonElement.h"
#include "SHtmlStyle.h"
#include "SLanguage.h"
#include "SMapStringToMem.h"
#include "SResources.h"
#include "SWindow.h"
#include "TempFolder.h"
#include "WebBrowserObject.h"
#include "Worker.h"
#include "SStringText.h"
#include "SourceResources.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fuseeditor {

using ::str;

inline SString raw(const std::string& s)
{
    SString out;
    out.append(s.c_str(), static_cast<int>(s.size()));
    return out;
}

// A Worker whose fuse jobs the test answers; with real set, the Worker's own way runs.
class ScriptedWorker : public Worker {
public:
    FuseOutcome fuses(const FuseRequest& request) override
    {
        std::string call = std::string(request.operationName()) + ":";
        SString key;
        SMem block;
        for (int i = 0; i < request.bytes.getCount(); ++i) {
            request.bytes.getAt(i, key, block);
            call += (i ? "," : "") + str(key) + "=" + std::to_string(block.getAt(0));
        }
        calls.push_back(call);
        if (duringJob)
            duringJob();
        if (real)
            return Worker::fuses(request);
        FuseOutcome outcome;
        outcome.values = request.bytes;
        if (request.operation == FuseRequest::Operation::read)
            for (auto& [k, bytes] : readValues) {
                SMem value(uint32_t(bytes.size()));
                for (size_t j = 0; j < bytes.size(); ++j)
                    value.setAt(int(j), bytes[j]);
                outcome.values.set(raw(k), value);
            }
        outcome.stop = result ? StopWord::none : StopWord::failed;
        return outcome;
    }

    std::vector<std::string> calls;
    std::map<std::string, std::vector<uint8_t>> readValues;
    std::function<void()> duringJob;
    int result = 1;
    bool real = false;
};

class MainWindow : public SWindow {
public:
    MainWindow()
    {
        rect = SRect(0, 0, 840, 680);
        title = "Quelt Zentrim";
    }
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::startHeadless();
        WebBrowserObject::setHostMaker([] { return std::make_unique<HeadlessPageHost>(); });
        SResources::buildMarker[10] = '0';
        programFolder.write("Qox-Resourcen/resource.ini", "[StandardResourcePath]\r\n[Build]\r\nCount=7\r\n");
        resources.setProgramFolder(programFolder.path().c_str());
        useSourceResources(resources);
        resources.init();
        SLanguage::instance().language = "de";
        worker.init(false);
        application.setMainWindow(&main);
        dialog.control.fillDelayMs = 1;
    }
    void TearDown() override { WebBrowserObject::setHostMaker({}); }

    void set(const char* key, const std::string& value) { worker.config.setValue(key, raw(value)); }

    // Loads the model, makes the windows and lets the page load and fill.
    void open(const char* mcu)
    {
        set("mcu", mcu);
        dialog.worker = &worker;
        ASSERT_TRUE(dialog.loadFuses()) << str(dialog.errorText);
        main.style = WS_OVERLAPPEDWINDOW;
        ASSERT_TRUE(main.create(nullptr));
        ASSERT_TRUE(dialog.create(&main));
        dialog.show(SW_SHOWNORMAL);
        ASSERT_TRUE(dialog.control.hasBrowser());
        pumpUntilFilled();
    }
    void pump(unsigned ms = 50) { platform::RunLoop::pumpFor(ms); }
    // Pumps until the pages are there (a bounded number of rounds).
    void pumpUntilFilled()
    {
        for (int i = 0; i < 100 && innerHtml("pages").empty(); ++i)
            pump(20);
        ASSERT_FALSE(innerHtml("pages").empty()) << "the fuse page was not filled";
    }
    // Reloads go through fuses.htm: pumps until the page was filled again (putMarker
    // before the action that reloads).
    void pumpUntilRefilled()
    {
        for (int i = 0; i < 100 && innerHtml("pages") == "marker"; ++i)
            pump(20);
        pumpUntilFilled();
    }
    void putMarker() { dialog.control.putInSite("marker", "pages"); }

    HeadlessPageHost* host() { return dynamic_cast<HeadlessPageHost*>(dialog.control.getPageHost()); }
    // A page link as the browser reports it, started by the user's click (byUser) or by a
    // script on its own; true when the editor handled it.
    int link(const std::string& url, bool byUser = true)
    {
        dialog.control.navigationByUser = byUser;
        const int handled = dialog.control.onBeforeNavigate2(nullptr, raw(url), "", SVariant(), "");
        dialog.control.navigationByUser = false;
        return handled;
    }
    std::string innerHtml(const char* id)
    {
        SString text;
        SHtmlElement element = dialog.control.getElement(raw(id));
        if (!element.isValid())
            return "";
        element.get_innerHTML(text);
        // The headless host writes a no-break space as the character itself.
        text.replace("\xA0", "&nbsp;");
        return str(text);
    }
    bool checked(const std::string& id)
    {
        SHtmlInputElement input(dialog.control.getElement(raw(id)).getInterface());
        int state = 0;
        input.get_checked(&state);
        return state != 0;
    }
    void setChecked(const std::string& id, bool on)
    {
        SHtmlInputElement input(dialog.control.getElement(raw(id)).getInterface());
        input.put_checked(on ? VARIANT_TRUE : VARIANT_FALSE);
    }
    void click(const std::string& id)
    {
        dialog.control.getElement(raw(id)).click();
        pump();
    }
    std::string display(const char* id)
    {
        SHtmlStyle style;
        dialog.control.getElement(id).get_style(style.getInterfaceAddress2());
        SString text;
        style.get_display(text);
        return str(text);
    }
    bool disabled(const char* id)
    {
        SHtmlButtonElement button(dialog.control.getElement(id).getInterface());
        int state = 0;
        button.get_disabled(&state);
        return state != 0;
    }
    int byteValue(const char* key) { return dialog.control.fuses.bytes.getValue(key); }
    // Everything the Worker's output channel holds (as the main page would show it), taken out.
    std::string takeOutput()
    {
        SString text;
        while (worker.outputManager.takeOutput(text, 0)) {
        }
        return str(text);
    }
    std::vector<std::string> boxes()
    {
        std::vector<std::string> texts;
        for (const auto& call : presenter.calls())
            texts.push_back(call.text);
        return texts;
    }

    TempFolder programFolder;
    TempFolder home;
    ScopedEnv homeEnv{"HOME", home.path()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", home.file("config")};
    ScriptedPresenter presenter;
    ScopedPresenter scopedPresenter{presenter};
    SResources resources;
    SApplication application;
    MainWindow main;
    ScriptedWorker worker;
    FusesDlg dialog;
};

} // namespace fuseeditor
