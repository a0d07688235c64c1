// The program's side of the browser view: the view comes from the browser module.
#include "WebKitView.h"

#include "DisplayHost.h"
#include "DisplayModule.h"

#include <glib.h>

namespace platform {

namespace {

gboolean wakeUp(gpointer flag)
{
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

// Without the browser module: a view that is never made.
class NoView final : public WebKitView {
public:
    bool create() override { return false; }
    bool isCreated() const override { return false; }
    bool embed(HWND) override { return false; }
    void focus() override {}
    bool isAlive() const override { return false; }
    bool loadUri(const std::string&) override { return false; }
    bool waitLoaded(int) override { return false; }
    bool isLoading() const override { return false; }
    std::string getUri() const override { return {}; }
    std::string getTitle() const override { return {}; }
    bool call(const std::string&, const std::string&, bool, std::string&, std::string* error) override
    {
        if (error)
            *error = "no browser view";
        return false;
    }
    bool evaluate(const std::string&, bool, std::string&, std::string* error) override
    {
        if (error)
            *error = "no browser view";
        return false;
    }
    void setTimeout(int milliseconds) override { timeout = milliseconds; }
    int getTimeout() const override { return timeout; }
    void goBack() override {}
    void goForward() override {}
    void reload() override {}
    void stop() override {}
    void setZoom(double) override {}
    double getZoom() const override { return 1.0; }
    void terminateWebProcess() override {}

private:
    int timeout = 10000;
};

} // namespace

std::unique_ptr<WebKitView> WebKitView::make(WebKitViewListener* listener, const std::string& worldName,
                                             const std::string& worldScript)
{
    WebKitModule* m = webKitModule();
    std::unique_ptr<WebKitView> view = m ? m->makeView(listener, worldName, worldScript) : nullptr;
    return view ? std::move(view) : std::make_unique<NoView>();
}

bool WebKitView::available()
{
    return displayMode() == DisplayMode::Gtk && webKitModule() != nullptr;
}

std::string WebKitView::runtimeVersion()
{
    WebKitModule* m = webKitModule();
    return m ? m->runtimeVersion() : std::string();
}

bool WebKitView::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // Iterates the default context, sleeping in poll meanwhile.
    gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
    while (!done()) {
        gint64 left = (deadline - g_get_monotonic_time()) / 1000;
        if (left <= 0)
            return false;
        bool expired = false;
        GSource* timer = g_timeout_source_new(static_cast<guint>(left));
        g_source_set_callback(timer, wakeUp, &expired, nullptr);
        g_source_attach(timer, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    return true;
}

} // namespace platform
