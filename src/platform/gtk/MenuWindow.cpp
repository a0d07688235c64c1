/*
 * Shows a tracked menu as a stack of GTK popup windows and reports the chosen id through a
 * callback. showMenu builds the shared state in `open` and calls openLevel for the first window;
 * setHot adds and removes submenu levels as the highlight moves. Mouse and key handlers find their
 * level from the widget and end in finish, which hands over the answer but leaves the windows up.
 * closeMenu then releases the grab and destroys the windows and the state. Everything here works
 * on that one unlocked pointer, so it belongs on the GUI thread.
 */
#include "MenuWindow.h"

#include "Cp1252.h"
#include "Gdi.h"
#include "Menus.h"
#include "WindowCore.h"
#include "WindowHost.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

namespace {

// Sizes are in window pixels. measure lays out with them and onDraw paints with them, so a change
// has to suit both.
constexpr int kItemHeight = 22;
constexpr int kSeparatorHeight = 8;
constexpr int kLeftMargin = 24;     // room for the check mark
constexpr int kRightMargin = 20;    // room for the submenu arrow
constexpr int kShortcutGap = 24;
constexpr int kMinWidth = 120;
constexpr const char* kFont = "Sans 9";

// One popup window of the stack. `rects` runs parallel to `items`, entry for entry, in window
// coordinates; `hot` is an index into both, or -1 when nothing is highlighted.
struct Level {
    GtkWidget* window = nullptr;
    HMENU menu = nullptr;
    std::vector<MenuItemView> items;
    std::vector<GdkRectangle> rects;
    int width = 0, height = 0;
    int hot = -1;
    COLORREF background = 0xF0F0F0;
};

// levels[0] is the menu itself and each later entry is the submenu opened from the one before it.
// Levels are held by pointer, so a Level stays where it is when the vector grows.
struct OpenMenu {
    std::vector<std::unique_ptr<Level>> levels;
    std::function<void(UINT)> done;
    GdkSeat* grabbed = nullptr;
    bool finished = false;
};
// Null while no menu is shown; the handlers and the test functions check it through levelIndexOf
// or directly.
OpenMenu* open = nullptr;

void setSource(cairo_t* cr, COLORREF c)
{
    // Scales each channel from 0..255 to cairo's 0..1: 0xF0 is 240, which becomes about 0.94.
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// The label and the shortcut of an item text in UTF-8; "&x" shows as x, "&&" as "&".
void splitText(const std::string& text, std::string& label, std::string& shortcut)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // Skips the marker and takes the next character as it is, so "&Save\tCtrl+S" gives "Save"
        // and "Ctrl+S". A lone "&" at the very end has nothing to mark and stays.
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    size_t tab = plain.find('\t');
    // Without a tab `tab` is npos, and substr(0, npos) takes the whole text as the label.
    label = cp1252::toUtf8(plain.substr(0, tab));
    shortcut = tab == std::string::npos ? std::string() : cp1252::toUtf8(plain.substr(tab + 1));
}

// Both measuring and drawing go through here, so the widths found by measure fit what onDraw
// paints. The caller owns the layout and must unref it.
PangoLayout* makeLayout(cairo_t* cr, const std::string& utf8)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(kFont);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, utf8.c_str(), -1);
    return layout;
}

int textWidth(cairo_t* cr, const std::string& utf8)
{
    if (utf8.empty())
        return 0;
    PangoLayout* layout = makeLayout(cr, utf8);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return w;
}

// A greyed item still takes the highlight under the mouse, but it can't be chosen, opened or
// reached with the arrow keys.
bool choosable(const MenuItemView& item)
{
    return !item.separator && (item.state & MFS_GRAYED) == 0;
}

// Two passes: the widest label and the widest shortcut fix the width, then the rows are stacked. A
// label of 100 and a shortcut of 40 give 24 + 100 + 24 + 40 + 20 = 208; a label of 50 alone gives
// 94, raised to 120.
void measure(Level& lv)
{
    // The window does not exist yet, so text is measured on a throwaway 1x1 surface.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    int labels = 0, shortcuts = 0;
    for (const MenuItemView& item : lv.items) {
        std::string label, shortcut;
        splitText(item.text, label, shortcut);
        labels = std::max(labels, textWidth(cr, label));
        shortcuts = std::max(shortcuts, textWidth(cr, shortcut));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    lv.width = std::max(kMinWidth, kLeftMargin + labels + (shortcuts ? kShortcutGap + shortcuts : 0) + kRightMargin);
    // Starts at 1 to leave a pixel for the frame. Item, separator, item get y = 1, 23 and 31,
    // ending at 53, so the height is 54; a submenu without items still gets 8.
    int y = 1;
    lv.rects.clear();
    for (const MenuItemView& item : lv.items) {
        int h = item.separator ? kSeparatorHeight : kItemHeight;
        lv.rects.push_back(GdkRectangle{1, y, lv.width - 2, h});
        y += h;
    }
    lv.height = std::max(y + 1, 8);
}

// Gives -1 for a window that is not in the stack or when no menu is open, which lets the handlers
// ignore such events.
int levelIndexOf(GtkWidget* window)
{
    if (!open)
        return -1;
    for (size_t i = 0; i < open->levels.size(); ++i)
        if (open->levels[i]->window == window)
            return static_cast<int>(i);
    return -1;
}

// A separator counts as no item, while a greyed item does return its index; callers test choosable
// themselves.
int itemAt(const Level& lv, int x, int y)
{
    for (size_t i = 0; i < lv.rects.size(); ++i) {
        const GdkRectangle& r = lv.rects[i];
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
            return lv.items[i].separator ? -1 : static_cast<int>(i);
    }
    return -1;
}

// True when the screen point lies on one of the open menu's windows.
bool onAnyLevel(int rootX, int rootY)
{
    for (const auto& lv : open->levels) {
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(lv->window), &x, &y);
        if (rootX >= x && rootX < x + lv->width && rootY >= y && rootY < y + lv->height)
            return true;
    }
    return false;
}

// Id 0 means nothing was chosen. `done` must not call closeMenu itself, as that deletes the
// function object while it is running.
void finish(UINT id)
{
    if (!open || open->finished)
        return;
    // Set before the callback, so a second click or key, or a call from within `done`, can't
    // answer twice.
    open->finished = true;
    // The menu's loop sees the answer and takes the window away.
    if (open->done)
        open->done(id);
}

// Keeps levels 0 to `level` and destroys the rest from the innermost outwards. Even
// closeLevelsAbove(0) leaves the menu's own window standing.
void closeLevelsAbove(size_t level)
{
    while (open && open->levels.size() > level + 1) {
        gtk_widget_destroy(open->levels.back()->window);
        open->levels.pop_back();
    }
}

gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer)
{
    int index = levelIndexOf(widget);
    if (index < 0)
        return FALSE;
    const Level& lv = *open->levels[static_cast<size_t>(index)];
    setSource(cr, lv.background);
    cairo_paint(cr);
    setSource(cr, GetSysColor(16));
    cairo_set_line_width(cr, 1);
    // The half-pixel offset centres the one-wide line on a pixel row, which keeps the frame sharp.
    cairo_rectangle(cr, 0.5, 0.5, lv.width - 1, lv.height - 1);
    cairo_stroke(cr);
    for (size_t i = 0; i < lv.items.size(); ++i) {
        const MenuItemView& item = lv.items[i];
        const GdkRectangle& r = lv.rects[i];
        if (item.separator) {
            setSource(cr, GetSysColor(16));
            cairo_move_to(cr, r.x + 4, r.y + r.height / 2 + 0.5);
            cairo_line_to(cr, r.x + r.width - 4, r.y + r.height / 2 + 0.5);
            cairo_stroke(cr);
            continue;
        }
        bool hot = static_cast<int>(i) == lv.hot;
        if (hot) {
            setSource(cr, GetSysColor(13));
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
            cairo_fill(cr);
        }
        // Greyed is tested before hot, so a greyed item under the mouse keeps its grey ink on the
        // highlight.
        COLORREF ink = !choosable(item) ? GetSysColor(17) : hot ? GetSysColor(14) : GetSysColor(COLOR_WINDOWTEXT);
        setSource(cr, ink);
        std::string label, shortcut;
        splitText(item.text, label, shortcut);
        PangoLayout* layout = makeLayout(cr, label);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        cairo_move_to(cr, r.x + kLeftMargin, r.y + (r.height - h) / 2);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        if (item.state & MFS_CHECKED) {
            // A check mark in the margin.
            cairo_move_to(cr, r.x + 7, r.y + r.height / 2);
            cairo_line_to(cr, r.x + 10, r.y + r.height / 2 + 4);
            cairo_line_to(cr, r.x + 16, r.y + r.height / 2 - 4);
            cairo_stroke(cr);
        }
        if (!shortcut.empty()) {
            PangoLayout* keys = makeLayout(cr, shortcut);
            pango_layout_get_pixel_size(keys, &w, &h);
            cairo_move_to(cr, r.x + r.width - kRightMargin - w, r.y + (r.height - h) / 2);
            pango_cairo_show_layout(cr, keys);
            g_object_unref(keys);
        }
        if (item.subMenu) {
            double cx = r.x + r.width - 10, cy = r.y + r.height / 2.0;
            cairo_move_to(cr, cx - 3, cy - 4);
            cairo_line_to(cr, cx + 1, cy);
            cairo_line_to(cr, cx - 3, cy + 4);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    }
    return TRUE;
}

void openLevel(HMENU menu, std::vector<MenuItemView> items, COLORREF background, int x, int y, UINT align = 0);

// The mouse rests on an item: it is highlighted, and a submenu opens beside it.
void setHot(size_t level, int hot)
{
    Level& lv = *open->levels[level];
    // Motion events repeat over the same item; without this test each one would close and reopen
    // its submenu.
    if (lv.hot == hot)
        return;
    lv.hot = hot;
    gtk_widget_queue_draw(lv.window);
    // Deeper levels belong to the item just left. They must go before a new submenu is pushed, so
    // that it lands at index level + 1.
    closeLevelsAbove(level);
    if (hot < 0)
        return;
    const MenuItemView& item = lv.items[static_cast<size_t>(hot)];
    if (item.subMenu && choosable(item)) {
        int wx = 0, wy = 0;
        gtk_window_get_position(GTK_WINDOW(lv.window), &wx, &wy);
        const GdkRectangle& r = lv.rects[static_cast<size_t>(hot)];
        // Overlaps the parent by two pixels. The -1 cancels the frame row: for a window at y = 50
        // and an item at 23 the submenu sits at 72, and its first row starts at 73, level with the
        // item.
        openLevel(item.subMenu, menuItems(item.subMenu), lv.background, wx + lv.width - 2, wy + r.y - 1);
    }
}

gboolean onMotion(GtkWidget* widget, GdkEventMotion* e, gpointer)
{
    int index = levelIndexOf(widget);
    if (index < 0)
        return FALSE;
    Level& lv = *open->levels[static_cast<size_t>(index)];
    int x = static_cast<int>(e->x), y = static_cast<int>(e->y);
    if (x < 0 || y < 0 || x >= lv.width || y >= lv.height) {
        // Off the window (the grab still reports it): an open submenu stays.
        if (lv.hot >= 0 && !lv.items[static_cast<size_t>(lv.hot)].subMenu) {
            // Set directly rather than through setHot: this item has no submenu, so there is no
            // deeper level to close.
            lv.hot = -1;
            gtk_widget_queue_draw(lv.window);
        }
        return TRUE;
    }
    setHot(static_cast<size_t>(index), itemAt(lv, x, y));
    return TRUE;
}

gboolean onButton(GtkWidget* widget, GdkEventButton* e, gpointer)
{
    int index = levelIndexOf(widget);
    if (index < 0)
        return FALSE;
    Level& lv = *open->levels[static_cast<size_t>(index)];
    int x = static_cast<int>(e->x), y = static_cast<int>(e->y);
    bool inside = x >= 0 && y >= 0 && x < lv.width && y < lv.height;
    if (e->type == GDK_BUTTON_PRESS) {
        // A press outside the menu and outside the program's windows closes it.
        if (!inside && !onAnyLevel(static_cast<int>(e->x_root), static_cast<int>(e->y_root)))
            finish(0);
        return TRUE;
    }
    // Choosing happens on release of the left or right button. A release off the window leaves the
    // menu open, and double-click events, which also arrive here, are dropped.
    if (e->type != GDK_BUTTON_RELEASE || (e->button != 1 && e->button != 3) || !inside)
        return TRUE;
    int hit = itemAt(lv, x, y);
    if (hit >= 0) {
        const MenuItemView& item = lv.items[static_cast<size_t>(hit)];
        if (choosable(item) && !item.subMenu)
            finish(item.id);
    }
    return TRUE;
}

// A key acts on the innermost open level: the arrows move and open or close submenus,
// Enter chooses, Escape closes a submenu or the menu.
void menuKey(UINT key)
{
    if (!open || open->levels.empty())
        return;
    size_t level = open->levels.size() - 1;
    Level& lv = *open->levels[level];
    switch (key) {
    case VK_ESCAPE:
    case VK_LEFT:
        if (level > 0) {
            // Clearing the parent's highlight matters: setHot returns early for an unchanged item,
            // so the mouse could not reopen this submenu otherwise.
            open->levels[level - 1]->hot = -1;
            gtk_widget_queue_draw(open->levels[level - 1]->window);
            closeLevelsAbove(level - 1);
        } else if (key == VK_ESCAPE) {
            finish(0);
        }
        return;
    case VK_UP:
    case VK_DOWN: {
        int n = static_cast<int>(lv.items.size());
        int step = key == VK_DOWN ? 1 : -1;
        int at = lv.hot;
        // At most n steps, so a menu with nothing choosable ends the search with the highlight
        // unchanged.
        for (int tries = 0; tries < n; ++tries) {
            // Wraps at both ends. With n = 5, Down from 4 gives (4 + 1 + 5) % 5 = 0 and Up from 0
            // gives 4; with no highlight Down starts at 0 and Up at 4.
            at = at < 0 ? (step > 0 ? 0 : n - 1) : (at + step + n) % n;
            if (choosable(lv.items[static_cast<size_t>(at)])) {
                setHot(level, at);
                break;
            }
        }
        return;
    }
    case VK_RETURN:
        if (lv.hot >= 0) {
            const MenuItemView& item = lv.items[static_cast<size_t>(lv.hot)];
            if (choosable(item) && !item.subMenu)
                finish(item.id);
        }
        return;
    default:
        return;
    }
}

// Keys that reach the menu's window itself.
gboolean onKey(GtkWidget*, GdkEventKey* e, gpointer)
{
    switch (e->keyval) {
    case GDK_KEY_Escape:
        menuKey(VK_ESCAPE);
        break;
    case GDK_KEY_Left:
        menuKey(VK_LEFT);
        break;
    case GDK_KEY_Up:
        menuKey(VK_UP);
        break;
    case GDK_KEY_Down:
        menuKey(VK_DOWN);
        break;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        menuKey(VK_RETURN);
        break;
    default:
        break;
    }
    // Reported as handled even when no case matched, so the key goes no further in GTK.
    return TRUE;
}

// The menu takes the mouse and the keyboard once its window is on the screen.
gboolean onMapped(GtkWidget* widget, GdkEvent*, gpointer)
{
    // Only the first level grabs, and only once; submenu windows get their events through the same
    // grab.
    if (!open || open->grabbed || levelIndexOf(widget) != 0)
        return FALSE;
    GdkWindow* gw = gtk_widget_get_window(widget);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
    // The TRUE (owner events) lets events over the program's own windows go to those windows as
    // usual. If the grab fails, `grabbed` stays null and closeMenu has nothing to release.
    if (seat && gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_ALL, TRUE, nullptr, nullptr, nullptr, nullptr) ==
                    GDK_GRAB_SUCCESS)
        open->grabbed = seat;
    return FALSE;
}

// align: the TPM_ flags that place the menu's right edge or centre (and its bottom or
// middle) at the point instead of its top-left corner.
void openLevel(HMENU menu, std::vector<MenuItemView> items, COLORREF background, int x, int y, UINT align)
{
    auto lv = std::make_unique<Level>();
    lv->menu = menu;
    lv->items = std::move(items);
    lv->background = background;
    MENUINFO info{};
    info.cbSize = sizeof info;
    info.fMask = MIM_BACKGROUND;
    LOGBRUSH brush{};
    // A brush set on the menu itself wins over the colour passed in, which for a submenu is its
    // parent's.
    if (GetMenuInfo(menu, &info) && info.hbrBack && GetObjectA(info.hbrBack, sizeof brush, &brush))
        lv->background = brush.lbColor;
    measure(*lv);
    // Needs the width from measure. At x = 500 and width 200, right alignment starts the window at
    // 300 and centring at 400.
    if (align & TPM_RIGHTALIGN)
        x -= lv->width;
    else if (align & TPM_CENTERALIGN)
        x -= lv->width / 2;
    if (align & TPM_BOTTOMALIGN)
        y -= lv->height;
    else if (align & TPM_VCENTERALIGN)
        y -= lv->height / 2;
    // Kept on the screen: moved left and up when it would reach past an edge.
    RECT screen = windowHost().screenRect();
    // With a right edge of 1920 and width 200, x = 1850 becomes 1720. The max is applied last, so
    // a menu larger than the screen keeps its left and top edges visible.
    x = std::max<int>(screen.left, std::min<int>(x, screen.right - lv->width));
    y = std::max<int>(screen.top, std::min<int>(y, screen.bottom - lv->height));

    GtkWidget* w = gtk_window_new(GTK_WINDOW_POPUP);
    lv->window = w;
    gtk_window_set_type_hint(GTK_WINDOW(w), GDK_WINDOW_TYPE_HINT_POPUP_MENU);
    gtk_widget_set_app_paintable(w, TRUE);
    gtk_widget_set_size_request(w, lv->width, lv->height);
    gtk_window_move(GTK_WINDOW(w), x, y);
    gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                 GDK_KEY_PRESS_MASK | GDK_STRUCTURE_MASK);
    g_signal_connect(w, "draw", G_CALLBACK(onDraw), nullptr);
    g_signal_connect(w, "motion-notify-event", G_CALLBACK(onMotion), nullptr);
    g_signal_connect(w, "button-press-event", G_CALLBACK(onButton), nullptr);
    g_signal_connect(w, "button-release-event", G_CALLBACK(onButton), nullptr);
    g_signal_connect(w, "key-press-event", G_CALLBACK(onKey), nullptr);
    g_signal_connect(w, "map-event", G_CALLBACK(onMapped), nullptr);
    // Stored before the window is shown, because onDraw and onMapped look their level up in the
    // stack.
    open->levels.push_back(std::move(lv));
    gtk_widget_show(w);
}

void closeMenu()
{
    if (!open)
        return;
    // The grab is released while its window still exists; submenus go next, then the first window,
    // and the state last, since closeLevelsAbove reads it.
    if (open->grabbed)
        gdk_seat_ungrab(open->grabbed);
    closeLevelsAbove(0);
    if (!open->levels.empty())
        gtk_widget_destroy(open->levels.front()->window);
    delete open;
    open = nullptr;
}

// A menu still open is closed without its callback being called. On false, `done` is dropped
// uncalled.
bool showMenu(const MenuView& view, std::function<void(UINT)> done)
{
    closeMenu();
    if (view.items.empty())
        return false;
    // Must exist before openLevel, which appends to its levels.
    open = new OpenMenu;
    open->done = std::move(done);
    openLevel(view.menu, view.items, GetSysColor(COLOR_BTNFACE), view.at.x, view.at.y, view.flags);
    return true;
}

} // namespace

void installMenuWindow()
{
    setMenuWindowHost(showMenu, closeMenu, menuKey);
}

GtkWidget* menuWindowWidget(int level)
{
    if (!open || level < 0 || static_cast<size_t>(level) >= open->levels.size())
        return nullptr;
    return open->levels[static_cast<size_t>(level)]->window;
}

bool menuWindowItemRect(UINT id, GdkRectangle& rect, int level)
{
    // Also covers a closed menu and a level out of range, so the indexing below is valid.
    if (!menuWindowWidget(level))
        return false;
    const Level& lv = *open->levels[static_cast<size_t>(level)];
    // The first item with the id wins, separators are passed over, and `rect` is left untouched
    // when none matches.
    for (size_t i = 0; i < lv.items.size(); ++i)
        if (!lv.items[i].separator && lv.items[i].id == id) {
            rect = lv.rects[i];
            return true;
        }
    return false;
}

} // namespace platform
