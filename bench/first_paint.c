/* Time from the start of a program to its first painted page: the program is started with
   its arguments on $DISPLAY, its top-level window (found by _NET_WM_PID) is looked at every
   few milliseconds, and the first look that shows a page (many different colours, where an
   empty window shows one) ends the clock. Prints the seconds, then ends the program.
   Exit code 1, with the reason on stderr, when no page shows within 60 s. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* A window may vanish between two requests: its errors are not fatal here. */
static int ignoreErrors(Display* display, XErrorEvent* error)
{
    (void)display;
    (void)error;
    return 0;
}

static long pidOf(Display* display, Window window)
{
    static Atom pidAtom = None;
    if (pidAtom == None)
        pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count == 1)
        pid = (long)*(unsigned long*)data;
    if (data)
        XFree(data);
    return pid;
}

/* The shown window of the process among the root's children and their children (a window
   manager puts a frame around it). */
static Window findWindow(Display* display, Window parent, long pid, int depth)
{
    Window root, up, *children = NULL;
    unsigned int count = 0;
    Window found = None;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (pidOf(display, children[i]) == pid && attributes.width > 100 && attributes.height > 100)
            found = children[i];
        else if (depth < 2)
            found = findWindow(display, children[i], pid, depth + 1);
    }
    if (children)
        XFree(children);
    return found;
}

/* A page is painted when a grid of the window's pixels holds more than a few colours. */
static int painted(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return 0;
    XImage* image = XGetImage(display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height,
                              AllPlanes, ZPixmap);
    if (!image)
        return 0;
    unsigned long seen[17];
    int distinct = 0;
    for (int y = 0; y < attributes.height && distinct <= 16; y += 3) {
        for (int x = 0; x < attributes.width && distinct <= 16; x += 3) {
            const unsigned long pixel = XGetPixel(image, x, y);
            int known = 0;
            for (int i = 0; i < distinct && !known; ++i)
                known = seen[i] == pixel;
            if (!known)
                seen[distinct++] = pixel;
        }
    }
    XDestroyImage(image);
    return distinct > 16;
}

static void end(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, NULL, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s program [argument...]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "first_paint: no display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    const double started = now();
    pid_t pid;
    if (posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ) != 0) {
        fprintf(stderr, "first_paint: %s does not start\n", argv[1]);
        return 1;
    }
    Window window = None;
    while (now() - started < 60) {
        if (waitpid(pid, NULL, WNOHANG) == pid) {
            fprintf(stderr, "first_paint: %s ended before a page showed\n", argv[1]);
            return 1;
        }
        if (window == None)
            window = findWindow(display, DefaultRootWindow(display), (long)pid, 0);
        if (window != None && painted(display, window)) {
            printf("%.3f\n", now() - started);
            fflush(stdout);
            end(pid);
            return 0;
        }
        usleep(5000);
    }
    fprintf(stderr, "first_paint: no page showed within 60 s\n");
    end(pid);
    return 1;
}
