// On a display (Xvfb): a native GTK widget placed at a child window's rectangle follows the
// window's moves, sizes and visibility, and is destroyed with it.
#include "DisplayHost.h"
#include "RunLoop.h"
#include "WindowCore.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>

namespace {

LRESULT plainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// All four values must match at once, so a widget that has moved but still has its old size does
// not count as placed.
bool allocatedAt(GtkWidget* w, int x, int y, int width, int height)
{
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    return a.x == x && a.y == y && a.width == width && a.height == height;
}

TEST(NativeChild, FollowsItsWindow)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = plainProc;
    wc.lpszClassName = "NativeChildTest";
    ASSERT_TRUE(RegisterClassExA(&wc));
    HWND top = CreateWindowExA(0, "NativeChildTest", "Einbettung", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 200, 300,
                               200, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExA(0, "NativeChildTest", "", WS_CHILD | WS_VISIBLE, 20, 30, 100, 50, top, nullptr,
                                 nullptr, nullptr);
    ASSERT_TRUE(top && child);
    GtkWidget* label = gtk_label_new("eingebettet");
    // A new label has only a floating reference. Sinking it gives the test a reference of its own,
    // so the label can still be examined after its window is destroyed.
    g_object_ref_sink(label);
    ASSERT_TRUE(platform::embedNativeWidget(child, label));
    // GTK allocates sizes from its main loop, not inside the call that asks for them, so the loop
    // must run before an allocation can be checked. pumpWhile takes the condition for going on,
    // hence the negation.
    auto settle = [&](const std::function<bool()>& done) {
        return platform::RunLoop::pumpWhile([&] { return !done(); }, 5, 5000);
    };
    EXPECT_TRUE(settle([&] { return allocatedAt(label, 20, 30, 100, 50); }));
    EXPECT_TRUE(gtk_widget_get_visible(label));

    MoveWindow(child, 40, 10, 120, 60, TRUE);
    EXPECT_TRUE(settle([&] { return allocatedAt(label, 40, 10, 120, 60); }));
    // No settling here: the visibility flag has to change within ShowWindow itself.
    ShowWindow(child, SW_HIDE);
    EXPECT_FALSE(gtk_widget_get_visible(label));
    ShowWindow(child, SW_SHOW);
    EXPECT_TRUE(gtk_widget_get_visible(label));

    // The widget goes with its window.
    DestroyWindow(child);
    // Only the test's own reference keeps the label valid for this check; it is given up right
    // after.
    EXPECT_EQ(gtk_widget_get_parent(label), nullptr);
    g_object_unref(label);
    DestroyWindow(top);
}

} // namespace
