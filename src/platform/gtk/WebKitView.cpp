// The browser module: the WebKitGTK view behind WebKitView (WebKitView.h, DisplayModule.h).
#include "WebKitView.h"

#include "DisplayHost.h"
#include "DisplayModule.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <vector>

namespace platform {

namespace {

// One script call under way. The answer may come after the caller gave up (time-out);
// the call then still owns this until its callback has run.
struct PendingCall {
    bool done = false;
    bool ok = false;
    std::string result;
    std::string error;
    int refs = 2;   // the caller and the callback

    void unref()
    {
        if (--refs == 0)
            delete this;
    }
};

} // namespace

class GtkWebKitView final : public WebKitView {
public:
    GtkWebKitView(WebKitViewListener* listener, const std::string& worldName, const std::string& worldScript);
    ~GtkWebKitView() override;

    bool create() override;
    bool isCreated() const override;
    bool embed(HWND child) override;
    void focus() override;
    bool isAlive() const override;
    bool loadUri(const std::string& uri) override;
    bool waitLoaded(int timeoutMs) override;
    bool isLoading() const override;
    std::string getUri() const override;
    std::string getTitle() const override;
    bool call(const std::string& body, const std::string& q, bool inWorld, std::string& result,
              std::string* error = nullptr) override;
    bool evaluate(const std::string& code, bool inWorld, std::string& result, std::string* error = nullptr) override;
    void setTimeout(int milliseconds) override;
    int getTimeout() const override;
    void goBack() override;
    void goForward() override;
    void reload() override;
    void stop() override;
    void setZoom(double level) override;
    double getZoom() const override;
    void terminateWebProcess() override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

struct GtkWebKitView::Impl {
    WebKitViewListener* listener;
    std::string worldName;
    std::string worldScript;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    GCancellable* cancellable = nullptr;
    std::vector<gulong> handlers;
    HWND child = nullptr;
    bool alive = true;
    bool destroyed = false;   // GTK destroyed the widget (its window went)
    bool loading = false;
    int timeoutMs = 10000;
    std::vector<PendingCall*> pending;

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data);
    static void onTitle(GObject*, GParamSpec*, gpointer data);
    static void onProgress(GObject*, GParamSpec*, gpointer data);
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data);
    static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data);
    static void onDestroyed(GtkWidget*, gpointer data);
    static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
    static void onCallDone(GObject* source, GAsyncResult* result, gpointer data);
    static void onEvaluated(GObject* source, GAsyncResult* result, gpointer data);
    // Waits for a started call and hands over its outcome.
    bool finish(PendingCall* call, std::string& result, std::string* error);

    void gone()
    {
        if (!alive)
            return;
        alive = false;
        loading = false;
        for (PendingCall* call : pending) {
            if (!call->done) {
                call->done = true;
                call->ok = false;
                call->error = "web process gone";
            }
        }
        if (listener)
            listener->onWebProcessGone();
    }
};

gboolean GtkWebKitView::Impl::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer data)
{
    auto* d = static_cast<Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;   // WebKit's own choice (show or download)
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // The listener may run script and iterate the loop: keep the decision alive meanwhile.
    g_object_ref(decision);
    const bool gesture = action && webkit_navigation_action_is_user_gesture(action);
    bool use = d->listener ? d->listener->onNavigationRequest(uri ? uri : "", newWindow, gesture) : true;
    if (use && !newWindow)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    g_object_unref(decision);
    return TRUE;
}

void GtkWebKitView::Impl::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* d = static_cast<Impl*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    std::string address = uri ? uri : "";
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        d->loading = true;
        break;
    case WEBKIT_LOAD_COMMITTED:
        if (d->listener)
            d->listener->onLoadCommitted(address);
        break;
    case WEBKIT_LOAD_FINISHED:
        d->loading = false;
        if (d->listener)
            d->listener->onLoadFinished(address);
        break;
    default:
        break;
    }
}

gboolean GtkWebKitView::Impl::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data)
{
    auto* d = static_cast<Impl*>(data);
    // A load stopped by a refused navigation or by the next load is no failure.
    if (error && (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                  g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)))
        return TRUE;
    bool handled = d->listener && d->listener->onLoadFailed(uri ? uri : "", error ? error->code : 0,
                                                              error && error->message ? error->message : "");
    return handled ? TRUE : FALSE;
}

void GtkWebKitView::Impl::onTitle(GObject*, GParamSpec*, gpointer data)
{
    auto* d = static_cast<Impl*>(data);
    const char* title = webkit_web_view_get_title(d->view);
    if (d->listener)
        d->listener->onTitleChanged(title ? title : "");
}

void GtkWebKitView::Impl::onProgress(GObject*, GParamSpec*, gpointer data)
{
    auto* d = static_cast<Impl*>(data);
    if (d->listener)
        d->listener->onProgress(webkit_web_view_get_estimated_load_progress(d->view));
}

gboolean GtkWebKitView::Impl::onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                         gpointer data)
{
    auto* d = static_cast<Impl*>(data);
    bool show = !d->listener || d->listener->onContextMenu();
    return show ? FALSE : TRUE;
}

void GtkWebKitView::Impl::onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
{
    static_cast<Impl*>(data)->gone();
}

void GtkWebKitView::Impl::onDestroyed(GtkWidget*, gpointer data)
{
    auto* d = static_cast<Impl*>(data);
    d->destroyed = true;
    d->child = nullptr;
    // The widget's dispose disconnects every handler of the view right after this signal:
    // none is left for us to disconnect.
    d->handlers.clear();
    d->gone();
}

void GtkWebKitView::Impl::onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto* d = static_cast<Impl*>(data);
    JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
    if (!value || !d->listener)
        return;
    char* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    d->listener->onScriptMessage(message);
}

namespace {

// A call's outcome from its value or error.
void settle(PendingCall* call, JSCValue* value, GError* error)
{
    if (call->done)
        return;
    call->done = true;
    if (value) {
        call->ok = true;
        if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
            char* text = jsc_value_to_string(value);
            call->result = text ? text : "";
            g_free(text);
        } else if (jsc_value_is_undefined(value)) {
            call->result = "undefined";
        }
    } else {
        call->error = error && error->message ? error->message : "script failed";
    }
}

} // namespace

void GtkWebKitView::Impl::onEvaluated(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* call = static_cast<PendingCall*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    settle(call, value, error);
    if (value)
        g_object_unref(value);
    if (error)
        g_error_free(error);
    call->unref();
}

void GtkWebKitView::Impl::onCallDone(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* call = static_cast<PendingCall*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!call->done) {
        call->done = true;
        if (value) {
            call->ok = true;
            if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                char* text = jsc_value_to_string(value);
                call->result = text ? text : "";
                g_free(text);
            }
        } else {
            call->error = error && error->message ? error->message : "script failed";
        }
    }
    if (value)
        g_object_unref(value);
    if (error)
        g_error_free(error);
    call->unref();
}

GtkWebKitView::GtkWebKitView(WebKitViewListener* listener, const std::string& worldName, const std::string& worldScript)
    : d(std::make_unique<Impl>())
{
    d->listener = listener;
    d->worldName = worldName;
    d->worldScript = worldScript;
}

GtkWebKitView::~GtkWebKitView()
{
    if (d->child)
        setNativeKeyFilter(d->child, nullptr);
    if (d->cancellable) {
        g_cancellable_cancel(d->cancellable);
        g_object_unref(d->cancellable);
    }
    // A call still waiting (the view went from inside it) ends now; its frame frees it.
    for (PendingCall* call : d->pending)
        call->done = true;
    if (d->view) {
        for (gulong id : d->handlers)
            g_signal_handler_disconnect(d->view, id);
        if (d->content)
            g_signal_handlers_disconnect_by_data(d->content, d.get());
        // An embedded view belongs to its window from now on and goes with it; one that
        // was never placed is ours to end.
        if (!d->destroyed && !d->child)
            gtk_widget_destroy(GTK_WIDGET(d->view));
        else if (!d->destroyed)
            gtk_widget_hide(GTK_WIDGET(d->view));
        g_object_unref(d->view);
    }
    if (d->content)
        g_object_unref(d->content);
}

bool GtkWebKitView::create()
{
    if (d->view)
        return true;
    if (displayMode() != DisplayMode::Gtk)
        return false;
    d->content = webkit_user_content_manager_new();
    if (!d->content)
        return false;
    WebKitUserScript* script = webkit_user_script_new_for_world(
        d->worldScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        d->worldName.c_str(), nullptr, nullptr);
    if (!script)
        return false;
    webkit_user_content_manager_add_script(d->content, script);
    webkit_user_script_unref(script);
    if (!webkit_user_content_manager_register_script_message_handler_in_world(d->content, d->worldName.c_str(),
                                                                             d->worldName.c_str()))
        return false;
    std::string signal = "script-message-received::" + d->worldName;
    g_signal_connect(d->content, signal.c_str(), G_CALLBACK(Impl::onMessage), d.get());

    WebKitSettings* settings = webkit_settings_new();
    g_object_set(settings, "enable-javascript", TRUE, "allow-file-access-from-file-urls", TRUE,
                 "allow-universal-access-from-file-urls", TRUE, "enable-developer-extras", FALSE, "enable-page-cache",
                 FALSE, "javascript-can-open-windows-automatically", FALSE, nullptr);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GObject* made = static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", d->content,
                                                       "settings", settings, "is-ephemeral", TRUE, nullptr));
    g_object_unref(settings);
    if (!made)
        return false;
    d->view = WEBKIT_WEB_VIEW(made);
    g_object_ref_sink(d->view);
    d->cancellable = g_cancellable_new();

    d->handlers.push_back(g_signal_connect(d->view, "decide-policy", G_CALLBACK(Impl::onDecidePolicy), d.get()));
    d->handlers.push_back(g_signal_connect(d->view, "load-changed", G_CALLBACK(Impl::onLoadChanged), d.get()));
    d->handlers.push_back(g_signal_connect(d->view, "load-failed", G_CALLBACK(Impl::onLoadFailed), d.get()));
    d->handlers.push_back(g_signal_connect(d->view, "notify::title", G_CALLBACK(Impl::onTitle), d.get()));
    d->handlers.push_back(
        g_signal_connect(d->view, "notify::estimated-load-progress", G_CALLBACK(Impl::onProgress), d.get()));
    d->handlers.push_back(g_signal_connect(d->view, "context-menu", G_CALLBACK(Impl::onContextMenu), d.get()));
    d->handlers.push_back(
        g_signal_connect(d->view, "web-process-terminated", G_CALLBACK(Impl::onTerminated), d.get()));
    d->handlers.push_back(g_signal_connect(d->view, "create", G_CALLBACK(Impl::onCreate), d.get()));
    d->handlers.push_back(g_signal_connect(d->view, "destroy", G_CALLBACK(Impl::onDestroyed), d.get()));
    return true;
}

bool GtkWebKitView::isCreated() const
{
    return d->view != nullptr;
}

bool GtkWebKitView::embed(HWND child)
{
    if (!d->view || !embedNativeWidget(child, d->view))
        return false;
    d->child = child;
    Impl* impl = d.get();
    setNativeKeyFilter(child, [impl](UINT msg, WPARAM vk, LPARAM lParam) {
        return impl->listener && impl->listener->onKey(msg, vk, lParam);
    });
    return true;
}

void GtkWebKitView::focus()
{
    if (d->view)
        gtk_widget_grab_focus(GTK_WIDGET(d->view));
}

bool GtkWebKitView::isAlive() const
{
    return d->view && d->alive;
}

bool GtkWebKitView::loadUri(const std::string& uri)
{
    if (!isAlive())
        return false;
    d->loading = true;
    webkit_web_view_load_uri(d->view, uri.c_str());
    return true;
}

bool GtkWebKitView::waitLoaded(int timeoutMs)
{
    if (!isAlive())
        return false;
    Impl* impl = d.get();
    bool finished = WebKitView::waitUntil([impl] { return !impl->loading || !impl->alive; }, timeoutMs);
    return finished && d->alive;
}

bool GtkWebKitView::isLoading() const
{
    return d->loading;
}

std::string GtkWebKitView::getUri() const
{
    const char* uri = d->view ? webkit_web_view_get_uri(d->view) : nullptr;
    return uri ? uri : "";
}

std::string GtkWebKitView::getTitle() const
{
    const char* title = d->view ? webkit_web_view_get_title(d->view) : nullptr;
    return title ? title : "";
}

bool GtkWebKitView::call(const std::string& body, const std::string& q, bool inWorld, std::string& result,
                      std::string* error)
{
    result.clear();
    if (!isAlive()) {
        if (error)
            *error = d->view ? "web process gone" : "no browser view";
        return false;
    }
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "q", g_variant_new_string(q.c_str()));
    auto* call = new PendingCall;
    d->pending.push_back(call);
    webkit_web_view_call_async_javascript_function(d->view, body.c_str(), static_cast<gssize>(body.size()),
                                                   g_variant_builder_end(&args),
                                                   inWorld ? d->worldName.c_str() : nullptr, nullptr, d->cancellable,
                                                   Impl::onCallDone, call);
    return d->finish(call, result, error);
}

bool GtkWebKitView::evaluate(const std::string& code, bool inWorld, std::string& result, std::string* error)
{
    result.clear();
    if (!isAlive()) {
        if (error)
            *error = d->view ? "web process gone" : "no browser view";
        return false;
    }
    auto* call = new PendingCall;
    d->pending.push_back(call);
    webkit_web_view_evaluate_javascript(d->view, code.c_str(), static_cast<gssize>(code.size()),
                                        inWorld ? d->worldName.c_str() : nullptr, nullptr, d->cancellable,
                                        Impl::onEvaluated, call);
    return d->finish(call, result, error);
}

bool GtkWebKitView::Impl::finish(PendingCall* call, std::string& result, std::string* error)
{
    bool answered = WebKitView::waitUntil([call] { return call->done; }, timeoutMs);
    bool ok = answered && call->ok;
    if (ok)
        result = std::move(call->result);
    else if (error)
        *error = answered ? call->error : "time-out";
    // Our entry goes; the callback still holds its reference when it has not run yet.
    for (size_t i = 0; i < pending.size(); i++) {
        if (pending[i] == call) {
            pending.erase(pending.begin() + static_cast<long>(i));
            break;
        }
    }
    call->done = true;
    call->unref();
    return ok;
}

void GtkWebKitView::setTimeout(int milliseconds)
{
    d->timeoutMs = milliseconds > 0 ? milliseconds : 1;
}

int GtkWebKitView::getTimeout() const
{
    return d->timeoutMs;
}

void GtkWebKitView::goBack()
{
    if (isAlive())
        webkit_web_view_go_back(d->view);
}

void GtkWebKitView::goForward()
{
    if (isAlive())
        webkit_web_view_go_forward(d->view);
}

void GtkWebKitView::reload()
{
    if (isAlive())
        webkit_web_view_reload_bypass_cache(d->view);
}

void GtkWebKitView::stop()
{
    if (isAlive())
        webkit_web_view_stop_loading(d->view);
}

void GtkWebKitView::setZoom(double level)
{
    if (isAlive() && level > 0)
        webkit_web_view_set_zoom_level(d->view, level);
}

double GtkWebKitView::getZoom() const
{
    return d->view ? webkit_web_view_get_zoom_level(d->view) : 0;
}

void GtkWebKitView::terminateWebProcess()
{
    if (d->view)
        webkit_web_view_terminate_web_process(d->view);
}

namespace {

class Module final : public WebKitModule {
public:
    std::unique_ptr<WebKitView> makeView(WebKitViewListener* listener, const std::string& worldName,
                                         const std::string& worldScript) override
    {
        return std::make_unique<GtkWebKitView>(listener, worldName, worldScript);
    }

    std::string runtimeVersion() override
    {
        return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
               std::to_string(webkit_get_micro_version());
    }
};

} // namespace

} // namespace platform

extern "C" __attribute__((visibility("default"))) const char zentrim_webkit_version[] = ZENTRIM_MODULE_VERSION;

extern "C" __attribute__((visibility("default"))) platform::WebKitModule* zentrim_webkit_module(int interfaceVersion)
{
    if (interfaceVersion != platform::kDisplayModuleInterface)
        return nullptr;
    static platform::WebKitModule* module = new platform::Module;
    return module;
}
