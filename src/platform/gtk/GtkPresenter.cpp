#include "GtkPresenter.h"

#include "AsciiCase.h"
#include "GtkHost.h"
#include "RunLoop.h"
#include "WindowCore.h"

#include <gtk/gtk.h>

#include <cctype>
#include <future>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The GtkWindow that shows the owner's top-level window, if any.
GtkWindow* ownerWindow(HWND owner)
{
    if (!owner || !IsWindow(owner))
        return nullptr;
    auto* host = dynamic_cast<GtkHost*>(&windowHost());
    GtkHost::Shell* shell = host ? host->shellOf(topLevelOf(owner)) : nullptr;
    return shell ? GTK_WINDOW(shell->window) : nullptr;
}

// Runs f on the GUI thread and gives its result; the caller waits.
template <typename F>
auto onGuiThread(F f) -> decltype(f())
{
    using R = decltype(f());
    if (RunLoop::isGuiThread())
        return f();
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> future = promise->get_future();
    if (!RunLoop::postTask(RunLoop::guiThreadId(), [promise, f] { promise->set_value(f()); }))
        return R{};
    RunLoop::wake(RunLoop::guiThreadId());
    return future.get();
}

struct Waiting {
    bool done = false;
    bool destroyed = false;
    int response = GTK_RESPONSE_NONE;
};

void onResponse(GtkDialog*, gint response, gpointer data)
{
    auto* w = static_cast<Waiting*>(data);
    w->response = response;
    w->done = true;
}

// Escape and the window's close button send a delete event; left alone, GTK would destroy
// the dialog under us. It ends the wait instead and the dialog is destroyed once, by us.
gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* w = static_cast<Waiting*>(data);
    if (!w->done)
        w->response = GTK_RESPONSE_DELETE_EVENT;
    w->done = true;
    return TRUE;
}

// The owner's end may take a dialog made with GTK_DIALOG_DESTROY_WITH_PARENT along.
void onDestroy(GtkWidget*, gpointer data)
{
    auto* w = static_cast<Waiting*>(data);
    w->destroyed = true;
    w->done = true;
}

// A modal dialog of ours: shown and answered as often as the caller asks, destroyed once
// when this ends (unless the owner's end took it along already).
class ModalDialog {
public:
    explicit ModalDialog(GtkWidget* dialog) : widget(dialog)
    {
        g_object_ref(widget);
        ids[0] = g_signal_connect(widget, "response", G_CALLBACK(onResponse), &waiting);
        ids[1] = g_signal_connect(widget, "delete-event", G_CALLBACK(onDelete), &waiting);
        ids[2] = g_signal_connect(widget, "destroy", G_CALLBACK(onDestroy), &waiting);
        gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
    }
    ~ModalDialog()
    {
        for (gulong id : ids)
            if (g_signal_handler_is_connected(widget, id))
                g_signal_handler_disconnect(widget, id);
        if (!waiting.destroyed)
            gtk_widget_destroy(widget);
        g_object_unref(widget);
    }
    ModalDialog(const ModalDialog&) = delete;
    ModalDialog& operator=(const ModalDialog&) = delete;

    // Shows the dialog and keeps the run loop going until it is answered.
    int run()
    {
        if (waiting.destroyed)
            return GTK_RESPONSE_NONE;
        waiting.done = false;
        waiting.response = GTK_RESPONSE_NONE;
        gtk_widget_show_all(widget);
        gtk_window_present(GTK_WINDOW(widget));
        RunLoop::pumpWhile([&] { return !waiting.done; }, 10);
        return waiting.response;
    }

private:
    GtkWidget* widget;
    Waiting waiting;
    gulong ids[3] = {};
};

const char* gtkText(const char* id)
{
    return g_dgettext("gtk30", id);
}

int showMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags)
{
    GtkMessageType type = GTK_MESSAGE_OTHER;
    switch (flags & MB_ICONMASK) {
    case MB_ICONERROR:
        type = GTK_MESSAGE_ERROR;
        break;
    case MB_ICONQUESTION:
        type = GTK_MESSAGE_QUESTION;
        break;
    case MB_ICONWARNING:
        type = GTK_MESSAGE_WARNING;
        break;
    case MB_ICONINFORMATION:
        type = GTK_MESSAGE_INFO;
        break;
    default:
        break;
    }
    // The program's labels when it gave them (the page's language), else the toolkit's.
    auto label = [](int id, const char* fallback) { return messageBoxButtonText(id, fallback); };
    std::vector<std::pair<std::string, int>> buttons;
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {{label(IDOK, gtkText("_OK")), IDOK}, {label(IDCANCEL, gtkText("_Cancel")), IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{label(IDABORT, "_Abort"), IDABORT}, {label(IDRETRY, "_Retry"), IDRETRY},
                   {label(IDIGNORE, "_Ignore"), IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{label(IDYES, gtkText("_Yes")), IDYES}, {label(IDNO, gtkText("_No")), IDNO},
                   {label(IDCANCEL, gtkText("_Cancel")), IDCANCEL}};
        break;
    case MB_YESNO:
        buttons = {{label(IDYES, gtkText("_Yes")), IDYES}, {label(IDNO, gtkText("_No")), IDNO}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{label(IDRETRY, "_Retry"), IDRETRY}, {label(IDCANCEL, gtkText("_Cancel")), IDCANCEL}};
        break;
    case MB_CANCELTRYCONTINUE:
        buttons = {{label(IDCANCEL, gtkText("_Cancel")), IDCANCEL}, {label(IDTRYAGAIN, "_Try Again"), IDTRYAGAIN},
                   {label(IDCONTINUE, "C_ontinue"), IDCONTINUE}};
        break;
    default:
        buttons = {{label(IDOK, gtkText("_OK")), IDOK}};
        break;
    }
    GtkWidget* dialog = gtk_message_dialog_new(ownerWindow(owner), GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                               GTK_BUTTONS_NONE, "%s", withoutCr(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), withoutCr(caption).c_str());
    // An error shows the error icon beside its text (the toolkit shows none of its own).
    if (type == GTK_MESSAGE_ERROR) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog),
                                     gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG));
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    for (const auto& [text, id] : buttons)
        gtk_dialog_add_button(GTK_DIALOG(dialog), text.c_str(), id);
    // A plain box to the window manager as well: it can be moved and closed, not minimized
    // (which would leave its owner waiting for an answer nobody sees) nor maximized, and its
    // frame has no buttons for either.
    gtk_widget_realize(dialog);
    if (GdkWindow* window = gtk_widget_get_window(dialog)) {
        gdk_window_set_functions(window, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
        gdk_window_set_decorations(window,
                                   static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
    }
    size_t defaultIndex = (flags & MB_DEFMASK) >> 8;
    gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                    buttons[defaultIndex < buttons.size() ? defaultIndex : 0].second);
    int response = ModalDialog(dialog).run();
    if (response > 0)
        return response;
    // Closed without a button: a plain box counts as OK, a question as its "no".
    return presenterUnattendedAnswer(flags);
}

// GTK makes a save dialog's Save button insensitive while its name field is empty, and
// usable again only a moment after the name was typed: an Enter pressed before then was
// lost, and a second one was needed. Save stays usable; GTK itself refuses an empty name and
// opens a folder that was named.
void keepSaveUsable(GtkFileChooser* chooser, gpointer)
{
    if (GtkWidget* save = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT))
        gtk_widget_set_sensitive(save, TRUE);
}

bool isFolder(const std::string& path)
{
    return !path.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

bool showFileDialog(const FileDialogRequest& request, FileDialogResult& result)
{
    GtkFileChooserAction action = request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        request.title.c_str(), ownerWindow(request.owner), action, gtkText("_Cancel"), GTK_RESPONSE_CANCEL,
        request.save ? gtkText("_Save") : gtkText("_Open"), GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request.multiSelect && !request.save);
    // The toolkit's own overwrite question has the focus on Replace, so that Return or Space
    // would erase the file: ours below asks with No as the default.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (request.save)
        g_signal_connect(dialog, "selection-changed", G_CALLBACK(keepSaveUsable), nullptr);

    std::vector<GtkFileFilter*> filters;
    for (const FileDialogRequest::Filter& f : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.description.c_str());
        for (const std::string& pattern : f.patterns)
            gtk_file_filter_add_pattern(filter, caseFreePattern(pattern).c_str());
        if (f.patterns.empty())
            gtk_file_filter_add_pattern(filter, "*");
        gtk_file_chooser_add_filter(chooser, filter);
        filters.push_back(filter);
    }
    if (request.filterIndex >= 1 && request.filterIndex <= static_cast<int>(filters.size()))
        gtk_file_chooser_set_filter(chooser, filters[static_cast<size_t>(request.filterIndex - 1)]);

    // The place to start: a folder, or a file in a folder.
    const std::string& start = request.initialPath;
    if (isFolder(start)) {
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
    } else if (!start.empty()) {
        gchar* folder = g_path_get_dirname(start.c_str());
        gchar* base = g_path_get_basename(start.c_str());
        if (isFolder(folder))
            gtk_file_chooser_set_current_folder(chooser, folder);
        if (request.save)
            gtk_file_chooser_set_current_name(chooser, base);
        else if (g_file_test(start.c_str(), G_FILE_TEST_EXISTS))
            gtk_file_chooser_set_filename(chooser, start.c_str());
        g_free(folder);
        g_free(base);
    }

    ModalDialog modal(dialog);
    bool chosen = false;
    for (;;) {
        if (modal.run() != GTK_RESPONSE_ACCEPT)
            break;
        std::vector<std::string> paths;
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        for (GSList* l = names; l; l = l->next) {
            gchar* utf8 = g_filename_to_utf8(static_cast<const char*>(l->data), -1, nullptr, nullptr, nullptr);
            if (utf8)
                paths.emplace_back(utf8);
            g_free(utf8);
        }
        g_slist_free_full(names, g_free);
        if (paths.empty())
            continue;
        int filterIndex = 1;
        GtkFileFilter* selected = gtk_file_chooser_get_filter(chooser);
        for (size_t i = 0; i < filters.size(); ++i)
            if (filters[i] == selected)
                filterIndex = static_cast<int>(i) + 1;
        // A saved name without an extension gets that of the chosen type (or the default one).
        const std::string extension = request.save ? saveExtension(request, filterIndex) : std::string();
        if (!extension.empty()) {
            std::string& p = paths.front();
            gchar* base = g_path_get_basename(p.c_str());
            bool bare = std::string(base).find('.') == std::string::npos;
            g_free(base);
            if (bare)
                p += "." + extension;
        }
        // Replacing erases the file there: asked with No as the default (Return, Space and
        // Escape keep the file), and the dialog stays for another name.
        if (request.save && request.overwritePrompt && g_file_test(paths.front().c_str(), G_FILE_TEST_EXISTS)) {
            std::string text = paths.front() + "\n\n" + presenterText(PresenterText::ReplaceFile);
            if (showMessageBox(request.owner, text, request.title, MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) != IDYES)
                continue;
        }
        result.paths = paths;
        result.filterIndex = filterIndex;
        chosen = true;
        break;
    }
    return chosen;
}

} // namespace

std::string caseFreePattern(const std::string& pattern)
{
    std::string out;
    for (char c : pattern) {
        unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u) && u < 0x80) {
            out += '[';
            out += platform::asciiLower(c);
            out += platform::asciiUpper(c);
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

int GtkPresenter::messageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags)
{
    int answer = onGuiThread([&] { return showMessageBox(owner, text, caption, flags); });
    return answer ? answer : presenterUnattendedAnswer(flags);
}

bool GtkPresenter::fileDialog(const FileDialogRequest& request, FileDialogResult& result)
{
    return onGuiThread([&] { return showFileDialog(request, result); });
}

GtkPresenter& gtkPresenter()
{
    static GtkPresenter* presenter = new GtkPresenter;
    return *presenter;
}

} // namespace platform
