#pragma once
// Window tests on a desktop: openbox manages the windows on the test's own Xvfb
// (tests/support/own-display.sh --openbox). Keys and clicks are real input of the X server
// (XTest, through xdotool), going to whichever window has the input focus; what the window
// manager made of a window is read from the X server (xprop, xwininfo): its type and
// states, its frame, its place on the screen.
#include "IniText.h"
#include "RunLoop.h"
#include "SIEControl.h"
#include "WebKitPageHost.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// From GDK's X11 part, whose header brings Xlib's macros along (they clash with the test
// framework's names).
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace desktop {

// What the shell command printed (its standard output).
inline std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            text.append(buffer.data(), n);
        pclose(pipe);
    }
    return text;
}

// What a script gives back in the browser control's page (WebKit), as text.
inline std::string evaluate(SIEControl& control, const std::string& code)
{
    auto* host = dynamic_cast<WebKitPageHost*>(control.getPageHost());
    SString result;
    if (!host || !host->evaluate(code.c_str(), result))
        return "(no answer)";
    return std::string(result.c_str(), size_t(result.getLength()));
}

// Keys pressed and released as a person does, one after the other ("Tab", "ctrl+Next",
// "shift+Tab", "F5", "space", "Return"), to the window with the input focus.
inline bool pressKeys(const std::vector<std::string>& keys)
{
    std::string command = "xdotool key --delay 40";
    for (const std::string& key : keys)
        command += " " + key;
    return std::system(command.c_str()) == 0;
}

inline bool pressKey(const std::string& key, int times = 1)
{
    return pressKeys(std::vector<std::string>(size_t(times), key));
}

// A click of the left button at a point of the screen (its own pixels).
inline bool clickAt(int x, int y)
{
    const std::string command = "xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    return std::system(command.c_str()) == 0;
}

// The shown top-level window whose title begins with the text (the last one made).
inline GtkWidget* shownWindow(const std::string& titleStart)
{
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next) {
        GtkWidget* widget = GTK_WIDGET(l->data);
        const char* title = gtk_window_get_title(GTK_WINDOW(widget));
        if (gtk_widget_get_visible(widget) && title && std::string(title).rfind(titleStart, 0) == 0)
            found = widget;
    }
    g_list_free(windows);
    return found;
}

// The X window of a GtkWindow.
inline unsigned long xidOf(GtkWidget* window)
{
    GdkWindow* gdkWindow = window ? gtk_widget_get_window(window) : nullptr;
    return gdkWindow ? gdk_x11_window_get_xid(gdkWindow) : 0;
}

inline std::string hex(unsigned long xid)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", xid);
    return text;
}

// One property of an X window as xprop prints it ("_NET_WM_STATE(ATOM) = ..."), "" when it
// has none.
inline std::string property(unsigned long xid, const std::string& name)
{
    std::string line = output("xprop -id " + hex(xid) + " " + name + " 2>/dev/null");
    if (line.find("not found") != std::string::npos || line.find("no such atom") != std::string::npos)
        return "";
    return line;
}

// The numbers a property holds, in order (the frame extents: left, right, top, bottom).
inline std::vector<long> numbers(const std::string& propertyLine)
{
    std::vector<long> values;
    size_t at = propertyLine.find('=');
    if (at == std::string::npos)
        return values;
    std::string rest = propertyLine.substr(at + 1);
    for (char& c : rest)
        if (c == ',')
            c = ' ';
    std::istringstream in(rest);
    std::string word;
    while (in >> word) {
        char* end = nullptr;
        long value = std::strtol(word.c_str(), &end, 0);
        if (end && *end == '\0')
            values.push_back(value);
    }
    return values;
}

// Where an X window lies on the screen, in the screen's pixels: its own area (the client
// area inside the window manager's frame).
struct Box {
    long x = -1, y = -1, width = 0, height = 0;
};

inline Box geometry(unsigned long xid)
{
    Box box;
    std::istringstream in(output("xwininfo -id " + hex(xid) + " 2>/dev/null"));
    std::string line;
    auto value = [&line](const char* label, long& target) {
        size_t at = line.find(label);
        if (at != std::string::npos)
            target = std::strtol(line.c_str() + at + std::string(label).size(), nullptr, 10);
    };
    while (std::getline(in, line)) {
        value("Absolute upper-left X:", box.x);
        value("Absolute upper-left Y:", box.y);
        value("Width:", box.width);
        value("Height:", box.height);
    }
    return box;
}

// The window with the frame the window manager put around it (the frame extents).
inline Box framed(unsigned long xid)
{
    Box box = geometry(xid);
    std::vector<long> frame = numbers(property(xid, "_NET_FRAME_EXTENTS"));
    if (frame.size() == 4) {
        box.x -= frame[0];
        box.width += frame[0] + frame[1];
        box.y -= frame[2];
        box.height += frame[2] + frame[3];
    }
    return box;
}

// The size of the screen in its own pixels.
inline Box screen()
{
    Box box;
    box.x = box.y = 0;
    std::string text = output("xdpyinfo 2>/dev/null | grep dimensions");
    std::sscanf(text.c_str(), " dimensions: %ldx%ld", &box.width, &box.height);
    return box;
}

inline bool inside(const Box& inner, const Box& outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

inline std::string text(const Box& box)
{
    return std::to_string(box.x) + "," + std::to_string(box.y) + " " + std::to_string(box.width) + "x" +
           std::to_string(box.height);
}

// A script for the page: the middle of its element with that id, "x y" in the page's pixels.
inline std::string middleScript(const std::string& id)
{
    return "(function () { var r = document.getElementById('" + id + "').getBoundingClientRect();"
           " return Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2); })()";
}

// Where on the screen (its own pixels) a point of a page that fills the window lies.
inline bool pagePointOnScreen(GtkWidget* window, const std::string& pagePoint, int& x, int& y)
{
    int left = 0, top = 0;
    if (!window || std::sscanf(pagePoint.c_str(), "%d %d", &left, &top) != 2)
        return false;
    Box client = geometry(xidOf(window));
    const int scale = gtk_widget_get_scale_factor(window);
    x = int(client.x) + left * scale;
    y = int(client.y) + top * scale;
    return client.width > 0;
}

// A real click on the middle of the page's element with that id, brought into view first, in
// the shown window whose title begins with titleStart.
inline bool clickElement(SIEControl& page, const std::string& id, const std::string& titleStart = "Quelt Zentrim")
{
    // A click made just before reaches the page only when the loop runs: the scroll below
    // must not move the page under it first.
    platform::RunLoop::pumpFor(150);
    evaluate(page, "document.getElementById('" + id + "').scrollIntoView({block: 'center'}); 1");
    platform::RunLoop::pumpFor(200);
    int x = 0, y = 0;
    return pagePointOnScreen(shownWindow(titleStart), evaluate(page, middleScript(id)), x, y) && clickAt(x, y);
}

// The program's message box shown now (the last one made), nullptr when none is.
inline GtkWidget* shownMessageBox()
{
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(windows);
    return found;
}

// The window with the input focus, as the window manager says (_NET_ACTIVE_WINDOW).
inline unsigned long activeWindow()
{
    // "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x400007"
    const std::string line = output("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null");
    size_t at = line.find('#');
    return at == std::string::npos ? 0 : std::strtoul(line.c_str() + at + 1, nullptr, 0);
}

// A test that needs a screen of another size (and GDK_SCALE), or one without a window
// manager, runs again as a program of its own on a display of that kind. True in that run:
// the test goes on there. In the first run it waits for the second, expects it to pass and
// returns false.
inline bool onOwnScreen(const std::string& size, int scale, bool windowManager = true)
{
    const std::string kind = size + (windowManager ? "" : "-bare");
    const char* own = std::getenv("ZENTRIM_TEST_SCREEN");
    if (own && kind == own)
        return true;
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        ADD_FAILURE() << "cannot find this test program";
        return false;
    }
    self[length] = '\0';
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string command = "env ZENTRIM_TEST_SCREEN=" + kind + " GDK_SCALE=" + std::to_string(scale) + " '" +
                                ZENTRIM_SOURCE_DIR + "/tests/support/own-display.sh' " +
                                (windowManager ? "--openbox " : "") + "--screen " + size + " '" + self +
                                "' --gtest_filter=" + test->test_suite_name() + "." + test->name() + " 2>&1";
    std::string log;
    int status = 0;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            log.append(buffer.data(), n);
        status = pclose(pipe);
    } else {
        status = -1;
    }
    EXPECT_EQ(status, 0) << "on a " << kind << " screen (GDK_SCALE=" << scale << "):\n" << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
    return false;
}

} // namespace desktop
