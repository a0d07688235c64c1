#include "GtkHost.h"

#include "Cp1252.h"
#include "FrameExtents.h"
#include "GdiCairo.h"
#include "ShellDecoration.h"
#include "SystemControls.h"
#include "WindowCore.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace platform {

namespace {

GtkHost* theHost = nullptr;

HWND hwndOf(gpointer data)
{
    return static_cast<HWND>(data);
}

// ---- Keys ------------------------------------------------------------------------------------------

UINT virtualKeyOf(guint keyval)
{
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z)
        return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z)
        return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
        return '0' + (keyval - GDK_KEY_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12)
        return VK_F1 + (keyval - GDK_KEY_F1);
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9)
        return 0x60 + (keyval - GDK_KEY_KP_0);
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        return VK_RETURN;
    case GDK_KEY_Escape:
        return VK_ESCAPE;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
        return VK_TAB;
    case GDK_KEY_BackSpace:
        return VK_BACK;
    case GDK_KEY_space:
        return VK_SPACE;
    case GDK_KEY_Left:
        return VK_LEFT;
    case GDK_KEY_Up:
        return VK_UP;
    case GDK_KEY_Right:
        return VK_RIGHT;
    case GDK_KEY_Down:
        return VK_DOWN;
    case GDK_KEY_Home:
        return VK_HOME;
    case GDK_KEY_End:
        return VK_END;
    case GDK_KEY_Page_Up:
        return VK_PRIOR;
    case GDK_KEY_Page_Down:
        return VK_NEXT;
    case GDK_KEY_Insert:
        return VK_INSERT;
    case GDK_KEY_Delete:
        return VK_DELETE;
    case GDK_KEY_Shift_L:
        return 0xA0;
    case GDK_KEY_Shift_R:
        return 0xA1;
    case GDK_KEY_Control_L:
        return 0xA2;
    case GDK_KEY_Control_R:
        return 0xA3;
    case GDK_KEY_Alt_L:
        return 0xA4;
    case GDK_KEY_Alt_R:
    case GDK_KEY_ISO_Level3_Shift:
        return 0xA5;
    case GDK_KEY_Caps_Lock:
        return 0x14;
    case GDK_KEY_Pause:
        return VK_PAUSE;
    case GDK_KEY_KP_Add:
        return 0x6B;
    case GDK_KEY_KP_Subtract:
        return 0x6D;
    case GDK_KEY_KP_Multiply:
        return 0x6A;
    case GDK_KEY_KP_Divide:
        return 0x6F;
    case GDK_KEY_KP_Decimal:
    case GDK_KEY_KP_Separator:
        return 0x6E;
    case GDK_KEY_comma:
    case GDK_KEY_semicolon:
        return 0xBC;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
        return 0xBD;
    case GDK_KEY_period:
    case GDK_KEY_colon:
        return 0xBE;
    case GDK_KEY_plus:
    case GDK_KEY_asterisk:
        return 0xBB;
    default:
        return 0;
    }
}

// Set-1 scan code of an evdev key code (X keycode - 8); 0x100 marks an extended key.
UINT scanCodeOf(guint16 hardwareKeycode)
{
    int evdev = static_cast<int>(hardwareKeycode) - 8;
    if (evdev > 0 && evdev <= 88)
        return static_cast<UINT>(evdev);
    switch (evdev) {
    case 96:
        return 0x11C;   // keypad Enter
    case 97:
        return 0x11D;   // right Ctrl
    case 98:
        return 0x135;   // keypad /
    case 100:
        return 0x138;   // right Alt
    case 102:
        return 0x147;   // Home
    case 103:
        return 0x148;   // Up
    case 104:
        return 0x149;   // Page Up
    case 105:
        return 0x14B;   // Left
    case 106:
        return 0x14D;   // Right
    case 107:
        return 0x14F;   // End
    case 108:
        return 0x150;   // Down
    case 109:
        return 0x151;   // Page Down
    case 110:
        return 0x152;   // Insert
    case 111:
        return 0x153;   // Delete
    case 125:
        return 0x15B;   // left Windows key
    case 126:
        return 0x15C;
    case 127:
        return 0x15D;   // menu key
    default:
        return 0;
    }
}

WPARAM mouseKeys(guint state)
{
    WPARAM keys = 0;
    if (state & GDK_BUTTON1_MASK)
        keys |= MK_LBUTTON;
    if (state & GDK_BUTTON2_MASK)
        keys |= MK_MBUTTON;
    if (state & GDK_BUTTON3_MASK)
        keys |= MK_RBUTTON;
    if (state & GDK_SHIFT_MASK)
        keys |= MK_SHIFT;
    if (state & GDK_CONTROL_MASK)
        keys |= MK_CONTROL;
    return keys;
}

gboolean onKey(GtkWidget*, GdkEventKey* e, gpointer data)
{
    HWND top = hwndOf(data);
    UINT vk = virtualKeyOf(e->keyval);
    if (!vk)
        return FALSE;
    bool down = e->type == GDK_KEY_PRESS;
    if (theHost) {
        theHost->keepKeyboardInWindow(top);
        int native = theHost->nativeKey(top, vk, scanCodeOf(e->hardware_keycode), down);
        if (native >= 0)
            return native;
    }
    unsigned ch = 0;
    gunichar u = gdk_keyval_to_unicode(e->keyval);
    if (u) {
        int b = cp1252::fromUnicode(u);
        ch = b < 0 ? 0 : static_cast<unsigned>(b);
    }
    if ((e->state & GDK_CONTROL_MASK) && vk >= 'A' && vk <= 'Z')
        ch = vk - 'A' + 1;
    // The generic modifier key comes as its own message, as on Windows.
    if (vk >= 0xA0 && vk <= 0xA5) {
        static const UINT generic[] = {VK_SHIFT, VK_SHIFT, VK_CONTROL, VK_CONTROL, VK_MENU, VK_MENU};
        hostKey(top, vk, scanCodeOf(e->hardware_keycode), 0, down);
        vk = generic[vk - 0xA0];
    }
    hostKey(top, vk, scanCodeOf(e->hardware_keycode), ch, down);
    return TRUE;
}

gboolean onButton(GtkWidget*, GdkEventButton* e, gpointer data)
{
    HWND top = hwndOf(data);
    UINT base;
    switch (e->button) {
    case 1:
        base = WM_LBUTTONDOWN;
        break;
    case 2:
        base = WM_MBUTTONDOWN;
        break;
    case 3:
        base = WM_RBUTTONDOWN;
        break;
    default:
        return FALSE;
    }
    UINT msg;
    WPARAM keys = mouseKeys(e->state);
    if (e->type == GDK_BUTTON_PRESS) {
        msg = base;
        keys |= base == WM_LBUTTONDOWN ? MK_LBUTTON : base == WM_RBUTTONDOWN ? MK_RBUTTON : MK_MBUTTON;
    } else if (e->type == GDK_2BUTTON_PRESS) {
        msg = base + 2;
    } else if (e->type == GDK_BUTTON_RELEASE) {
        msg = base + 1;
        keys &= ~(base == WM_LBUTTONDOWN ? MK_LBUTTON : base == WM_RBUTTONDOWN ? MK_RBUTTON : MK_MBUTTON);
    } else {
        return FALSE;
    }
    hostMouse(top, msg, static_cast<int>(e->x), static_cast<int>(e->y), keys);
    if (msg == WM_RBUTTONUP) {
        POINT p{static_cast<LONG>(e->x_root), static_cast<LONG>(e->y_root)};
        HWND target = GetCapture();
        if (!target) {
            POINT c{static_cast<LONG>(e->x), static_cast<LONG>(e->y)};
            ClientToScreen(top, &c);
            target = WindowFromPoint(c);
        }
        if (target)
            PostMessageA(target, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(target),
                         MAKELPARAM(static_cast<WORD>(static_cast<short>(p.x)), static_cast<WORD>(static_cast<short>(p.y))));
    }
    return TRUE;
}

gboolean onMotion(GtkWidget*, GdkEventMotion* e, gpointer data)
{
    hostMouse(hwndOf(data), WM_MOUSEMOVE, static_cast<int>(e->x), static_cast<int>(e->y), mouseKeys(e->state));
    return TRUE;
}

gboolean onScroll(GtkWidget*, GdkEventScroll* e, gpointer data)
{
    int delta = 0;
    if (e->direction == GDK_SCROLL_UP)
        delta = WHEEL_DELTA;
    else if (e->direction == GDK_SCROLL_DOWN)
        delta = -WHEEL_DELTA;
    else if (e->direction == GDK_SCROLL_SMOOTH)
        delta = static_cast<int>(-e->delta_y * WHEEL_DELTA);
    if (delta)
        hostWheel(hwndOf(data), delta, static_cast<int>(e->x_root), static_cast<int>(e->y_root), mouseKeys(e->state));
    return TRUE;
}

gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    if (!theHost)
        return FALSE;
    cairo_surface_t* s = theHost->surfaceOf(hwndOf(data));
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (s) {
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
    }
    (void)widget;
    return TRUE;
}

// The client area's place on the screen, from where GTK shows the drawing area.
// True on a display where a program cannot learn where its window lies (Wayland).
bool displayHidesPosition()
{
    GdkDisplay* display = gdk_display_get_default();
    const char* type = display ? G_OBJECT_TYPE_NAME(display) : nullptr;
    return type && std::string_view(type).find("Wayland") != std::string_view::npos;
}

void reportPlacement(HWND top)
{
    GtkHost::Shell* sh = theHost ? theHost->shellOf(top) : nullptr;
    if (!sh || sh->placing)
        return;
    GdkWindow* gw = gtk_widget_get_window(sh->area);
    if (!gw)
        return;
    int x = 0, y = 0;
    gdk_window_get_origin(gw, &x, &y);
    GtkAllocation a;
    gtk_widget_get_allocation(sh->area, &a);
    if (a.width <= 1 && a.height <= 1)
        return;
    // A Wayland display never tells a program where its window is (the origin it gives is
    // made up): the window keeps the place it was given, only its size is taken.
    RECT held;
    if (displayHidesPosition() && GetWindowRect(top, &held)) {
        x = int(held.left);
        y = int(held.top);
    }
    hostPlaced(top, RECT{x, y, x + a.width, y + a.height});
}

gboolean onConfigure(GtkWidget*, GdkEventConfigure*, gpointer data)
{
    reportPlacement(hwndOf(data));
    return FALSE;
}

void onAreaAllocate(GtkWidget*, GdkRectangle*, gpointer data)
{
    reportPlacement(hwndOf(data));
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    hostClose(hwndOf(data));
    return TRUE;   // the window goes when the program destroys it
}

gboolean onFocusIn(GtkWidget*, GdkEventFocus*, gpointer data)
{
    hostActivated(hwndOf(data), true);
    return FALSE;
}

gboolean onFocusOut(GtkWidget*, GdkEventFocus*, gpointer data)
{
    hostActivated(hwndOf(data), false);
    return FALSE;
}

// A window (or native widget) made on the screen while its top-level window is busy shows so.
void onRealize(GtkWidget*, gpointer data)
{
    if (theHost)
        theHost->windowBusy(hwndOf(data), false, true);
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data)
{
    HWND top = hwndOf(data);
    if (!(e->changed_mask & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED)))
        return FALSE;
    GtkHost::Shell* sh = theHost ? theHost->shellOf(top) : nullptr;
    if (sh && sh->placing)
        return FALSE;
    if (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED)
        hostShowState(top, SW_MINIMIZE);
    else if (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)
        hostShowState(top, SW_MAXIMIZE);
    else
        hostShowState(top, SW_RESTORE);
    return FALSE;
}

const char* cursorName(int id)
{
    switch (id) {
    case IDC_WAIT:
        return "wait";
    case 32650:
        return "progress";
    case IDC_IBEAM:
        return "text";
    case IDC_HAND:
        return "pointer";
    case IDC_CROSS:
        return "crosshair";
    case IDC_SIZEALL:
        return "move";
    case 32644:
        return "ew-resize";
    case 32645:
        return "ns-resize";
    case 32642:
        return "nwse-resize";
    case 32643:
        return "nesw-resize";
    case 32648:
        return "not-allowed";
    default:
        return "default";
    }
}

} // namespace

bool GtkHost::reportsWindowPlace() const
{
    return !displayHidesPosition();
}

GtkHost::Shell* GtkHost::shellOf(HWND topLevel)
{
    auto it = shells.find(topLevel);
    return it == shells.end() ? nullptr : &it->second;
}

void GtkHost::windowCreated(HWND hwnd)
{
    theHost = this;
    SurfaceHost::windowCreated(hwnd);
    if (topLevelOf(hwnd) != hwnd)
        return;
    Shell sh;
    sh.hwnd = hwnd;
    sh.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The window's place is that of its client area, the frame around it is the window
    // manager's: a window is put where its client area was, and comes back there.
    gtk_window_set_gravity(GTK_WINDOW(sh.window), GDK_GRAVITY_STATIC);
    sh.overlay = gtk_overlay_new();
    sh.area = gtk_drawing_area_new();
    sh.fixed = gtk_fixed_new();
    gtk_widget_set_can_focus(sh.area, TRUE);
    gtk_widget_add_events(sh.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                       GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    gtk_container_add(GTK_CONTAINER(sh.overlay), sh.area);
    gtk_overlay_add_overlay(GTK_OVERLAY(sh.overlay), sh.fixed);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(sh.overlay), sh.fixed, TRUE);
    gtk_container_add(GTK_CONTAINER(sh.window), sh.overlay);

    gpointer data = hwnd;
    g_signal_connect(sh.area, "draw", G_CALLBACK(onDraw), data);
    g_signal_connect(sh.area, "button-press-event", G_CALLBACK(onButton), data);
    g_signal_connect(sh.area, "button-release-event", G_CALLBACK(onButton), data);
    g_signal_connect(sh.area, "motion-notify-event", G_CALLBACK(onMotion), data);
    g_signal_connect(sh.area, "scroll-event", G_CALLBACK(onScroll), data);
    g_signal_connect(sh.area, "size-allocate", G_CALLBACK(onAreaAllocate), data);
    g_signal_connect(sh.window, "key-press-event", G_CALLBACK(onKey), data);
    g_signal_connect(sh.window, "key-release-event", G_CALLBACK(onKey), data);
    g_signal_connect(sh.window, "configure-event", G_CALLBACK(onConfigure), data);
    g_signal_connect(sh.window, "delete-event", G_CALLBACK(onDelete), data);
    g_signal_connect(sh.window, "focus-in-event", G_CALLBACK(onFocusIn), data);
    g_signal_connect(sh.window, "focus-out-event", G_CALLBACK(onFocusOut), data);
    g_signal_connect(sh.window, "window-state-event", G_CALLBACK(onWindowState), data);
    g_signal_connect_after(sh.window, "realize", G_CALLBACK(onRealize), data);

    shells[hwnd] = sh;
    decorateShell(hwnd, sh.window, sh.area);
    windowTextChanged(hwnd);
    windowMoved(hwnd);
    if (GetWindowLongA(hwnd, GWL_STYLE) & WS_DISABLED)
        windowEnabled(hwnd, false);
}

void GtkHost::windowDestroyed(HWND hwnd)
{
    // A native widget goes with its window.
    auto native = natives.find(hwnd);
    if (native != natives.end()) {
        GtkWidget* w = native->second;
        natives.erase(native);
        gtk_widget_destroy(w);
    }
    keyFilters.erase(hwnd);
    if (Shell* sh = shellOf(hwnd)) {
        GtkWidget* w = sh->window;
        shells.erase(hwnd);
        gtk_widget_destroy(w);
    }
    SurfaceHost::windowDestroyed(hwnd);
}

void GtkHost::windowShown(HWND hwnd, int cmd)
{
    Shell* sh = shellOf(hwnd);
    if (!sh) {
        placeNativeTree(hwnd);
        return;
    }
    if (cmd != SW_HIDE && !sh->shownOnce) {
        sh->shownOnce = true;
        fitIntoWorkArea(*sh);
    }
    ++sh->placing;
    switch (cmd) {
    case SW_HIDE:
        gtk_widget_hide(sh->window);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        gtk_widget_show(sh->area);
        gtk_widget_show(sh->fixed);
        gtk_widget_show(sh->overlay);
        gtk_widget_show(sh->window);
        gtk_window_iconify(GTK_WINDOW(sh->window));
        break;
    case SW_SHOWMAXIMIZED:
        gtk_widget_show(sh->area);
        gtk_widget_show(sh->fixed);
        gtk_widget_show(sh->overlay);
        gtk_window_maximize(GTK_WINDOW(sh->window));
        gtk_widget_show(sh->window);
        break;
    default:
        gtk_widget_show(sh->area);
        gtk_widget_show(sh->fixed);
        gtk_widget_show(sh->overlay);
        if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) {
            gtk_window_deiconify(GTK_WINDOW(sh->window));
            gtk_window_unmaximize(GTK_WINDOW(sh->window));
        }
        gtk_widget_show(sh->window);
        break;
    }
    --sh->placing;
    placeNativeTree(hwnd);
}

void GtkHost::windowMoved(HWND hwnd)
{
    Shell* sh = shellOf(hwnd);
    if (!sh) {
        placeNativeTree(hwnd);
        return;
    }
    RECT r;
    if (!GetWindowRect(hwnd, &r))
        return;
    // A maximized window that is not on the screen yet still gets its normal place and
    // size: the window manager gives them back when it is restored (else it picks its own).
    const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    if ((style & WS_MINIMIZE) || ((style & WS_MAXIMIZE) && gtk_widget_get_mapped(sh->window)))
        return;
    ++sh->placing;
    gtk_widget_set_size_request(sh->area, 1, 1);
    gtk_window_set_default_size(GTK_WINDOW(sh->window), std::max<int>(1, r.right - r.left), std::max<int>(1, r.bottom - r.top));
    gtk_window_resize(GTK_WINDOW(sh->window), std::max<int>(1, r.right - r.left), std::max<int>(1, r.bottom - r.top));
    gtk_window_move(GTK_WINDOW(sh->window), r.left, r.top);
    --sh->placing;
}

void GtkHost::windowTextChanged(HWND hwnd)
{
    Shell* sh = shellOf(hwnd);
    if (!sh)
        return;
    int n = GetWindowTextLengthA(hwnd);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    GetWindowTextA(hwnd, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    gtk_window_set_title(GTK_WINDOW(sh->window), cp1252::toUtf8(text).c_str());
}

void GtkHost::windowEnabled(HWND hwnd, bool enabled)
{
    if (Shell* sh = shellOf(hwnd))
        gtk_widget_set_sensitive(sh->overlay, enabled);
    else if (natives.count(hwnd))
        gtk_widget_set_sensitive(natives[hwnd], enabled);
}

void GtkHost::windowParentChanged(HWND hwnd)
{
    // A native widget follows its window into the new top-level window.
    auto it = natives.find(hwnd);
    if (it == natives.end())
        return;
    GtkWidget* w = it->second;
    Shell* sh = shellOf(topLevelOf(hwnd));
    GtkWidget* parent = gtk_widget_get_parent(w);
    if (sh && parent != sh->fixed) {
        g_object_ref(w);
        if (parent)
            gtk_container_remove(GTK_CONTAINER(parent), w);
        gtk_fixed_put(GTK_FIXED(sh->fixed), w, 0, 0);
        g_object_unref(w);
    }
    placeNative(hwnd);
}

void GtkHost::windowActivated(HWND hwnd)
{
    if (Shell* sh = shellOf(hwnd)) {
        if (gtk_widget_get_visible(sh->window))
            gtk_window_present(GTK_WINDOW(sh->window));
    }
}

void GtkHost::windowModal(HWND hwnd, bool modal)
{
    Shell* sh = shellOf(hwnd);
    if (!sh)
        return;
    // A dialog to the window manager, kept above its owner (decorateShell), which gets no
    // input while it is open.
    if (modal && !gtk_widget_get_mapped(sh->window))
        gtk_window_set_type_hint(GTK_WINDOW(sh->window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_modal(GTK_WINDOW(sh->window), modal ? TRUE : FALSE);
}

void GtkHost::windowBusy(HWND hwnd, bool busy, bool again)
{
    Shell* sh = shellOf(topLevelOf(hwnd));
    if (!sh)
        return;
    if (!again)
        sh->busy = std::max(0, sh->busy + (busy ? 1 : -1));
    else if (!sh->busy)
        return;
    applyCursor(*sh);
    // Shown now, not when the loop next runs: a busy window seldom lets it run.
    gdk_display_flush(gtk_widget_get_display(sh->window));
}

void GtkHost::applyCursor(Shell& sh)
{
    // Over the window and over every native widget in it, which set cursors of their own.
    std::vector<GdkWindow*> windows;
    if (GdkWindow* gw = gtk_widget_get_window(sh.window))
        windows.push_back(gw);
    if (GdkWindow* gw = gtk_widget_get_window(sh.area))
        windows.push_back(gw);
    for (auto& [child, widget] : natives)
        if (topLevelOf(child) == sh.hwnd && gtk_widget_get_window(widget))
            windows.push_back(gtk_widget_get_window(widget));
    GdkCursor* cursor =
        sh.busy ? gdk_cursor_new_from_name(gtk_widget_get_display(sh.window), cursorName(IDC_WAIT)) : nullptr;
    for (GdkWindow* gw : windows)
        gdk_window_set_cursor(gw, cursor);
    if (cursor)
        g_object_unref(cursor);
}

void GtkHost::fitIntoWorkArea(Shell& sh)
{
    GtkBorder frame{};
    requestFrameExtents(sh.window, 500, frame);
    RECT r;
    if (!GetWindowRect(sh.hwnd, &r))
        return;
    GdkDisplay* display = gtk_widget_get_display(sh.window);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, static_cast<int>((r.left + r.right) / 2),
                                                           static_cast<int>((r.top + r.bottom) / 2));
    if (!monitor)
        return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    // The client area the work area has room for inside the frame.
    const int roomWidth = std::max(1, area.width - frame.left - frame.right);
    const int roomHeight = std::max(1, area.height - frame.top - frame.bottom);

    // The smallest size the window allows, when the monitor has room for it.
    MINMAXINFO info{};
    SendMessageA(sh.hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    if (info.ptMinTrackSize.x > 0 && info.ptMinTrackSize.y > 0) {
        GdkGeometry hints{};
        hints.min_width = std::min<int>(info.ptMinTrackSize.x, roomWidth);
        hints.min_height = std::min<int>(info.ptMinTrackSize.y, roomHeight);
        gtk_window_set_geometry_hints(GTK_WINDOW(sh.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (GetWindowLongA(sh.hwnd, GWL_STYLE) & (WS_MAXIMIZE | WS_MINIMIZE))
        return;
    // Never larger than the work area, frame included; then moved into it, as when its
    // title bar would lie above it. A window that fits stays where it was put.
    const int width = static_cast<int>(r.right - r.left), height = static_cast<int>(r.bottom - r.top);
    const int fitWidth = std::min(width, roomWidth), fitHeight = std::min(height, roomHeight);
    int x = static_cast<int>(r.left), y = static_cast<int>(r.top);
    if (fitWidth < width || fitHeight < height || y - frame.top < area.y) {
        x = std::clamp(x, area.x + frame.left, area.x + frame.left + roomWidth - fitWidth);
        y = std::clamp(y, area.y + frame.top, area.y + frame.top + roomHeight - fitHeight);
    }
    if (x != r.left || y != r.top || fitWidth != width || fitHeight != height)
        SetWindowPos(sh.hwnd, nullptr, x, y, fitWidth, fitHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

GtkWidget* GtkHost::firstNative(HWND topLevel)
{
    for (auto& [child, widget] : natives)
        if (topLevelOf(child) == topLevel && gtk_widget_get_visible(widget) && gtk_widget_is_sensitive(widget))
            return widget;
    return nullptr;
}

void GtkHost::keepKeyboardInWindow(HWND topLevel)
{
    // A window that shows a native widget (the browser) keeps the keyboard in it: one that
    // went nowhere (past the last control of the page) comes back, so that every key works.
    Shell* sh = shellOf(topLevel);
    if (!sh)
        return;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(sh->window));
    if (focus && focus != sh->area)
        return;
    if (GtkWidget* native = firstNative(topLevel))
        gtk_widget_grab_focus(native);
}

RECT GtkHost::screenRect() const
{
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
    if (!m && d)
        m = gdk_display_get_monitor(d, 0);
    if (!m)
        return SurfaceHost::screenRect();
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    return RECT{g.x, g.y, g.x + g.width, g.y + g.height};
}

RECT GtkHost::workArea() const
{
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
    if (!m && d)
        m = gdk_display_get_monitor(d, 0);
    if (!m)
        return SurfaceHost::workArea();
    GdkRectangle g;
    gdk_monitor_get_workarea(m, &g);
    return RECT{g.x, g.y, g.x + g.width, g.y + g.height};
}

std::vector<RECT> GtkHost::workAreas() const
{
    std::vector<RECT> areas{workArea()};
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* primary = d ? gdk_display_get_primary_monitor(d) : nullptr;
    if (!primary && d)
        primary = gdk_display_get_monitor(d, 0);
    int count = d ? gdk_display_get_n_monitors(d) : 0;
    for (int i = 0; i < count; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(d, i);
        if (!m || m == primary)
            continue;
        GdkRectangle g;
        gdk_monitor_get_workarea(m, &g);
        areas.push_back(RECT{g.x, g.y, g.x + g.width, g.y + g.height});
    }
    return areas;
}

void GtkHost::setCursor(int cursorId)
{
    HWND active = GetActiveWindow();
    Shell* sh = shellOf(active);
    // A busy window keeps showing so.
    if (!sh || sh->busy)
        return;
    GdkWindow* gw = gtk_widget_get_window(sh->area);
    if (!gw)
        return;
    GdkCursor* c = gdk_cursor_new_from_name(gdk_window_get_display(gw), cursorName(cursorId));
    gdk_window_set_cursor(gw, c);
    if (c)
        g_object_unref(c);
}

void GtkHost::presented(HWND topLevel, const RECT& area)
{
    if (Shell* sh = shellOf(topLevel))
        gtk_widget_queue_draw_area(sh->area, area.left, area.top, area.right - area.left, area.bottom - area.top);
}

bool GtkHost::embed(HWND child, GtkWidget* widget)
{
    HWND top = topLevelOf(child);
    Shell* sh = shellOf(top);
    if (!sh || !widget || child == top)
        return false;
    natives[child] = widget;
    gtk_fixed_put(GTK_FIXED(sh->fixed), widget, 0, 0);
    // The keyboard's place is the native widget: Tab past its last control goes round to
    // its first, not to the drawing area beneath.
    gtk_widget_set_can_focus(sh->area, FALSE);
    g_signal_connect_after(widget, "realize", G_CALLBACK(onRealize), top);
    placeNative(child);
    return true;
}

void GtkHost::setNativeKeyFilter(HWND child, NativeKeyFilter filter)
{
    if (filter)
        keyFilters[child] = std::move(filter);
    else
        keyFilters.erase(child);
}

int GtkHost::nativeKey(HWND topLevel, UINT virtualKey, UINT scanCode, bool down)
{
    Shell* sh = shellOf(topLevel);
    if (!sh)
        return -1;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(sh->window));
    if (!focus)
        return -1;
    for (auto& [child, w] : natives) {
        if (focus != w && !gtk_widget_is_ancestor(focus, w))
            continue;
        auto filter = keyFilters.find(child);
        if (filter == keyFilters.end())
            return FALSE;
        LPARAM lParam = 1 | static_cast<LPARAM>((scanCode & 0xFF) << 16) | ((scanCode & 0x100) ? (1 << 24) : 0);
        if (!down)
            lParam |= static_cast<LPARAM>(0xC0000000u);
        NativeKeyFilter keep = filter->second;   // the filter may remove itself
        return keep(down ? WM_KEYDOWN : WM_KEYUP, virtualKey, lParam) ? TRUE : FALSE;
    }
    return -1;
}

void GtkHost::placeNative(HWND child)
{
    auto it = natives.find(child);
    if (it == natives.end())
        return;
    GtkWidget* w = it->second;
    RECT r;
    if (!IsWindow(child) || !clientRectInTopLevel(child, r))
        return;
    Shell* sh = shellOf(topLevelOf(child));
    if (!sh || gtk_widget_get_parent(w) != sh->fixed)
        return;
    gtk_fixed_move(GTK_FIXED(sh->fixed), w, r.left, r.top);
    gtk_widget_set_size_request(w, std::max<int>(1, r.right - r.left), std::max<int>(1, r.bottom - r.top));
    if (IsWindowVisible(child))
        gtk_widget_show(w);
    else
        gtk_widget_hide(w);
}

void GtkHost::placeNativeTree(HWND hwnd)
{
    for (auto& [child, w] : natives)
        if (child == hwnd || IsChild(hwnd, child))
            placeNative(child);
}

bool GtkHost::screenshot(HWND topLevel, const std::string& path)
{
    Shell* sh = shellOf(topLevel);
    if (!sh)
        return false;
    GdkWindow* gw = gtk_widget_get_window(sh->area);
    if (!gw)
        return false;
    GdkWindow* root = gdk_get_default_root_window();
    int x = 0, y = 0;
    gdk_window_get_origin(gw, &x, &y);
    int w = gdk_window_get_width(gw), h = gdk_window_get_height(gw);
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, x, y, w, h);
    if (!pb)
        return false;
    GError* error = nullptr;
    bool ok = gdk_pixbuf_save(pb, path.c_str(), "png", &error, nullptr);
    if (error)
        g_error_free(error);
    g_object_unref(pb);
    return ok;
}

} // namespace platform
