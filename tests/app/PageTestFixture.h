#pragma once
// The page controller on the headless page host with the real start page: a top-level
// window as the main window, the controller as its child, the settings of a real Worker,
// and a recorder in front of them that answers the job events (burn, close, save setup,
// read) as the test wants and keeps what came.
#include "AvrMcuXml.h"
#include "DisplayHost.h"
#include "HeadlessPageHost.h"
#include "HtmlView.h"
#include "Presenter.h"
#include "RunLoop.h"
#include "SApplication.h"
#include "SEvent.h"
#include "SEventManager.h"
#include "SHtmlElement.h"
#include "SHtmlInputElement.h"
#include "SHtmlSelectElement.h"
#include "SHtmlStyle.h"
#include "SLanguage.h"
#include "SMem.h"
#include "SResources.h"
#include "SWindow.h"
#include "TempFolder.h"
#include "WebBrowserObject.h"
#include "Worker.h"
#include "SStringText.h"
#include "SourceResources.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pagetest {

inline SString raw(const std::string& s)
{
    SString out;
    out.append(s.c_str(), static_cast<int>(s.size()));
    return out;
}

// Answers the job events before the Worker sees them.
class JobRecorder : public SEventHandler {
public:
    int onEvent(SEvent* event) override
    {
        if (!event || event->target != 90000)
            return 0;
        switch (event->kind) {
        case 20000:
        case 20001:
        case 20004:
        case 20005:
            kinds.push_back(event->kind);
            if (event->kind == 20005 && event->number) {
                auto* job = reinterpret_cast<ReadJob*>(event->number);
                memories.push_back(job->request.memoryName());
                if (readData)
                    readData(job->out);
                job->outcome.stop = result ? StopWord::none : StopWord::failed;
            }
            if (event->kind == 20000 && duringBurn)
                duringBurn();
            if (event->kind == 20000 && event->number)
                reinterpret_cast<Job<BurnRequest>*>(event->number)->outcome.stop =
                    result ? StopWord::none : StopWord::failed;
            event->kind = result;
            return 1;
        default:
            return 0;
        }
    }
    int count(int kind) const
    {
        int n = 0;
        for (int k : kinds)
            n += k == kind;
        return n;
    }

    std::vector<int> kinds;
    std::vector<std::string> memories;
    int result = 1;
    std::function<void(SMem&)> readData;
    std::function<void()> duringBurn;
};

class MainWindow : public SWindow {
public:
    MainWindow()
    {
        rect = SRect(0, 0, 840, 680);
        title = "Quelt Zentrim V 1.56";
    }
};

class PageTest : public ::testing::Test {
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
        worker.init(false);
        manager.addHandler(&recorder);
        manager.addHandler(&worker.config);
        manager.addHandler(&view);
        view.eventManager = &manager;
        view.worker = &worker;
        worker.outputManager.addHandler(&view);
        view.version = "V 1.56";
        view.pagePath = resources.getFile("page_de.htm");
        application.setMainWindow(&main);
    }
    void TearDown() override { WebBrowserObject::setHostMaker({}); }

    // Makes the windows; the controller loads the start page and fills it.
    void open()
    {
        main.style = WS_OVERLAPPEDWINDOW;
        ASSERT_TRUE(main.create(nullptr));
        view.createCtrl(&main, "Html View", main.getClientRect(), 1);
        ASSERT_TRUE(view.hasBrowser()) << (presenter.callCount() ? presenter.lastCall().text : std::string("no box"));
        ASSERT_TRUE(host()) << "no headless page host";
        ASSERT_NE(str(host()->getUrl()).find("page_de.htm"), std::string::npos);
    }
    // Lets posted commands (qox: links) run.
    void pump(unsigned ms = 100) { platform::RunLoop::pumpFor(ms); }

    HeadlessPageHost* host() { return dynamic_cast<HeadlessPageHost*>(view.getPageHost()); }
    void set(const char* key, const std::string& value) { worker.config.setValue(key, raw(value)); }
    std::string setting(const char* key) { return str(worker.config.getValue(key)); }

    std::string value(const char* id)
    {
        SHtmlElement element = view.getElement(id);
        SString text;
        if (str(tag(element)) == "SELECT")
            SHtmlSelectElement(element.getInterface()).get_value(text);
        else
            SHtmlInputElement(element.getInterface()).get_value(text);
        return str(text);
    }
    // What typing into the field leaves: its value, and for a program file's field the
    // command the page's script sends on such input.
    void setValue(const char* id, const std::string& text)
    {
        SHtmlElement element = view.getElement(id);
        if (str(tag(element)) == "SELECT")
            SHtmlSelectElement(element.getInterface()).put_value(raw(text));
        else
            SHtmlInputElement(element.getInterface()).put_value(raw(text));
        if (std::string(id) == "dateiFlash" || std::string(id) == "dateiEEprom")
            view.runCommand(SString("typed:") + id, false);
    }
    bool checked(const char* id, int index = 0)
    {
        SHtmlElement element = view.getElement(id, index);
        int state = 0;
        SHtmlInputElement(element.getInterface()).get_checked(&state);
        return state != 0;
    }
    void setChecked(const char* id, bool on, int index = 0)
    {
        SHtmlElement element = view.getElement(id, index);
        SHtmlInputElement(element.getInterface()).put_checked(on ? VARIANT_TRUE : VARIANT_FALSE);
    }
    std::string innerHtml(const char* id)
    {
        SString text;
        view.getElement(id).get_innerHTML(text);
        return str(text);
    }
    std::string styleOf(const char* id, const char* property)
    {
        SHtmlElement element = view.getElement(id);
        SHtmlStyle style;
        element.get_style(style.getInterfaceAddress2());
        SVariant v;
        SString text;
        std::string p(property);
        if (p == "width") {
            style.get_width(v);
            return str(v.toString());
        }
        if (p == "display") {
            style.get_display(text);
            return str(text);
        }
        if (p == "backgroundColor") {
            style.get_backgroundColor(v);
            return str(v.toString());
        }
        return "";
    }
    static SString tag(SHtmlElement& element)
    {
        SString t;
        element.get_tagName(t);
        return t;
    }
    std::vector<std::string> scripts()
    {
        std::vector<std::string> out;
        for (const SString& s : host()->getScripts())
            out.push_back(str(s));
        return out;
    }
    bool anyScriptContains(const std::string& part)
    {
        for (const std::string& s : scripts())
            if (s.find(part) != std::string::npos)
                return true;
        return false;
    }
    // A page link as the browser reports it, started by the user's click (byUser) or by a
    // script on its own; 1 when the controller cancelled it.
    int link(const std::string& url, bool byUser = true)
    {
        view.navigationByUser = byUser;
        const int cancelled = view.onBeforeNavigate2(nullptr, raw(url), "", SVariant(), "");
        view.navigationByUser = false;
        return cancelled;
    }
    std::string title() { return str(main.getWindowText()); }

    TempFolder programFolder;
    TempFolder home;
    ScopedEnv homeEnv{"HOME", home.path()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", home.file("config")};
    ScriptedPresenter presenter;
    ScopedPresenter scopedPresenter{presenter};
    SResources resources;
    SApplication application;
    MainWindow main;
    Worker worker;
    SEventManager manager;
    JobRecorder recorder;
    HtmlView view;
};

} // namespace pagetest
