#include "WebKitLibrary.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace platform {

#ifdef ZENTRIM_WEBKIT_LINKED

// Linked (sanitizer builds): there is nothing to open.
bool loadWebKit()
{
    return true;
}

std::string webKitLoadError()
{
    return std::string();
}

} // namespace platform

#else

namespace {

constexpr const char* kLibrary = "libwebkit2gtk-4.1.so.0";

void* handle = nullptr;
std::string loadError;

void open()
{
    static std::once_flag once;
    std::call_once(once, [] {
        handle = dlopen(kLibrary, RTLD_NOW | RTLD_GLOBAL);
        if (!handle) {
            const char* why = dlerror();
            loadError = why ? why : kLibrary;
        }
    });
}

// The library's function of that name. Views are only made once loadWebKit() said yes, so a
// missing function is a library of another version: say which and stop.
void* symbol(const char* name)
{
    open();
    void* found = handle ? dlsym(handle, name) : nullptr;
    if (!found) {
        std::fprintf(stderr, "zentrim: %s lacks %s\n", kLibrary, name);
        std::abort();
    }
    return found;
}

} // namespace

bool loadWebKit()
{
    open();
    return handle != nullptr;
}

std::string webKitLoadError()
{
    open();
    return loadError;
}

} // namespace platform

// The WebKitGTK functions the browser view calls, each passed on to the opened library.
#define FORWARD(ret, name, params, args)                                                      \
    extern "C" ret name params                                                                \
    {                                                                                         \
        static const auto real = reinterpret_cast<ret(*) params>(platform::symbol(#name));   \
        return real args;                                                                     \
    }

FORWARD(gboolean, jsc_value_is_null, (JSCValue * value), (value))
FORWARD(gboolean, jsc_value_is_undefined, (JSCValue * value), (value))
FORWARD(char*, jsc_value_to_string, (JSCValue * value), (value))
FORWARD(guint, webkit_get_major_version, (void), ())
FORWARD(guint, webkit_get_minor_version, (void), ())
FORWARD(guint, webkit_get_micro_version, (void), ())
FORWARD(JSCValue*, webkit_javascript_result_get_js_value, (WebKitJavascriptResult * result), (result))
FORWARD(WebKitURIRequest*, webkit_navigation_action_get_request, (WebKitNavigationAction * navigation), (navigation))
FORWARD(WebKitNavigationAction*, webkit_navigation_policy_decision_get_navigation_action,
        (WebKitNavigationPolicyDecision * decision), (decision))
FORWARD(GType, webkit_navigation_policy_decision_get_type, (void), ())
FORWARD(GQuark, webkit_network_error_quark, (void), ())
FORWARD(GQuark, webkit_policy_error_quark, (void), ())
FORWARD(void, webkit_policy_decision_ignore, (WebKitPolicyDecision * decision), (decision))
FORWARD(void, webkit_policy_decision_use, (WebKitPolicyDecision * decision), (decision))
FORWARD(WebKitSettings*, webkit_settings_new, (void), ())
FORWARD(void, webkit_settings_set_hardware_acceleration_policy,
        (WebKitSettings * settings, WebKitHardwareAccelerationPolicy policy), (settings, policy))
FORWARD(const gchar*, webkit_uri_request_get_uri, (WebKitURIRequest * request), (request))
FORWARD(void, webkit_user_content_manager_add_script, (WebKitUserContentManager * manager, WebKitUserScript* script),
        (manager, script))
FORWARD(WebKitUserContentManager*, webkit_user_content_manager_new, (void), ())
FORWARD(gboolean, webkit_user_content_manager_register_script_message_handler_in_world,
        (WebKitUserContentManager * manager, const gchar* name, const gchar* world_name), (manager, name, world_name))
FORWARD(WebKitUserScript*, webkit_user_script_new_for_world,
        (const gchar* source, WebKitUserContentInjectedFrames injected_frames,
         WebKitUserScriptInjectionTime injection_time, const gchar* world_name, const gchar* const* allow_list,
         const gchar* const* block_list),
        (source, injected_frames, injection_time, world_name, allow_list, block_list))
FORWARD(void, webkit_user_script_unref, (WebKitUserScript * user_script), (user_script))
FORWARD(void, webkit_web_view_call_async_javascript_function,
        (WebKitWebView * web_view, const char* body, gssize length, GVariant* arguments, const char* world_name,
         const char* source_uri, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data),
        (web_view, body, length, arguments, world_name, source_uri, cancellable, callback, user_data))
FORWARD(JSCValue*, webkit_web_view_call_async_javascript_function_finish,
        (WebKitWebView * web_view, GAsyncResult* result, GError** error), (web_view, result, error))
FORWARD(gdouble, webkit_web_view_get_estimated_load_progress, (WebKitWebView * web_view), (web_view))
FORWARD(const gchar*, webkit_web_view_get_title, (WebKitWebView * web_view), (web_view))
FORWARD(GType, webkit_web_view_get_type, (void), ())
FORWARD(const gchar*, webkit_web_view_get_uri, (WebKitWebView * web_view), (web_view))
FORWARD(gdouble, webkit_web_view_get_zoom_level, (WebKitWebView * web_view), (web_view))
FORWARD(void, webkit_web_view_go_back, (WebKitWebView * web_view), (web_view))
FORWARD(void, webkit_web_view_go_forward, (WebKitWebView * web_view), (web_view))
FORWARD(void, webkit_web_view_load_uri, (WebKitWebView * web_view, const gchar* uri), (web_view, uri))
FORWARD(void, webkit_web_view_reload_bypass_cache, (WebKitWebView * web_view), (web_view))
FORWARD(void, webkit_web_view_set_zoom_level, (WebKitWebView * web_view, gdouble zoom_level), (web_view, zoom_level))
FORWARD(void, webkit_web_view_stop_loading, (WebKitWebView * web_view), (web_view))
FORWARD(void, webkit_web_view_terminate_web_process, (WebKitWebView * web_view), (web_view))

#endif
