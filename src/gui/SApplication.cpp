/*
 * Runs the program around one current application object: start prepares folders, resources, the
 * timer and the main window, then WinMain pumps messages until the quit message. Window messages
 * and timer ticks both end in dispatchMessage, which offers them to the registered windows.
 * Messages that arrive while a window is still being created are matched through the stack of
 * creation records. Two window lists are kept: registeredWindows decides who gets messages,
 * allWindows serves the lookup from handle to object.
 */
#include "SApplication.h"

#include "Cp1252.h"
#include "DisplayHost.h"
#include "Gdi.h"
#include "Presenter.h"
#include "Process.h"
#include "RunLoop.h"
#include "SApplicationBasic.h"
#include "SDebug.h"
#include "SFileSystem.h"
#include "SResources.h"
#include "SWindow.h"
#include "WindowCore.h"

#include <atomic>

namespace {
// Null until an application is constructed. The constructor enters the object here, so even the
// fallback in instance() is found through this pointer after its first use.
std::atomic<SApplication*> g_current{nullptr};
}

SApplication::SApplication()
{
    fontName = "Arial";
    backgroundBrush = CreateSolidBrush(BACKGROUND_COLOR);
    previous = g_current.exchange(this);
    sound.onWantsTicks = [this] { wakeForTicks(); };
}

SApplication::~SApplication()
{
    releaseResources();
    // The listener records belong to the application: none is left behind.
    for (int i = 0; i < listeners.getCount(); ++i)
        delete static_cast<Listener*>(listeners.getAt(i));
    listeners.removeAll();
    SApplication* self = this;
    // The previous application comes back only if this one is still current. If a newer one has
    // taken over, the exchange fails and the newer one stays in place.
    g_current.compare_exchange_strong(self, previous);
}

SApplication& SApplication::instance()
{
    SApplication* current = g_current.load();
    if (current)
        return *current;
    static SApplication fallback;
    return fallback;
}

bool SApplication::start(HINSTANCE inst, HINSTANCE prev)
{
    hInstance = inst;
    hPrevInstance = prev;
    // A display mode that is already chosen is kept; only a missing one is started here, before
    // the timer and the windows need it.
    if (platform::displayMode() == platform::DisplayMode::None)
        platform::startDisplay(true);

    // Arguments and folders. The program folder is where the executable really lies
    // (SApplicationBasic reads it from the system); the folder of argument 0 and the
    // current directory are the fall-backs.
    SApplicationBasic& basic = SApplicationBasic::instance();
    basic.readCommandLine();
    // The argument list may be empty, and then argument 0 counts as an empty string.
    SString argument0 = basic.getArguments().getCount() > 0 ? basic.arguments.getAt(0) : SString();
    SString folder = basic.getProgramFolder();
    if (folder.isEmpty())
        folder = SFileSystem::getDirectory(argument0);
    if (folder.isEmpty())
        folder = SFileSystem::getCurrentDirectory();
    basic.setProgramFolder(folder);
    SResources& resources = SResources::instance();
    resources.setProgramFolder(folder);
    basic.setProgramPath(argument0);
    // The pack is read from the running program itself, never from where argument 0
    // might point (a bare name found on PATH names nothing in the current folder).
    const std::string self = platform::ownExecutablePath();
    // Without a path from the system, argument 0 is the only name left for the program file.
    if (self.empty()) {
        resources.setProgramPath(argument0);
    } else {
        const std::string held = cp1252::fromOs(self);
        SString exe;
        exe.append(held.data(), int(held.size()));
        resources.setProgramPath(exe);
    }
    resources.init();

    // The timer belongs to no window, so its ticks go to applicationTimerProc with a null handle.
    // The returned id is kept because dispatchMessage recognises a tick by it.
    timerId = SetTimer(nullptr, 0, 10, applicationTimerProc);

    // A main window set before start wins over the first window found.
    if (!mainWindow)
        mainWindow = SWindow::getFirstWindow();
    if (!mainWindow) {
        MessageBoxA(nullptr,
                    "Die Anwendnung konnte nicht gestartet \r\nwerden, da kein Hauptfenster existiert.\r\n\r\n"
                    "Verwenden Sie den Pemo-Main-Assistenten zur automatischen Erzeugung.",
                    "FEHLER", MB_ICONERROR);
        return false;
    }
    // Must come before create, which makes the real window from the object's settings.
    mainWindow->style |= WS_POPUP;
    if (!mainWindow->create(nullptr))
        return false;
    HWND main = mainWindow->handle;
    // The style is read back from the real window, so the choice below follows the state it was
    // created in.
    DWORD style = static_cast<DWORD>(GetWindowLongA(main, GWL_STYLE));
    if (style & WS_MINIMIZE) {
        mainWindow->show(SW_MINIMIZE);
    } else if (style & WS_MAXIMIZE) {
        bringWindowToFront(main);
        mainWindow->show(SW_SHOWMAXIMIZED);
        SetActiveWindow(main);
    } else {
        bringWindowToFront(main);
        mainWindow->show(SW_SHOWNORMAL);
        SetActiveWindow(main);
    }
    SetActiveWindow(main);
    return true;
}

// Decides whether a message for hwnd belongs to this window. A null hwnd, as timer ticks carry,
// reaches each registered window that has a handle. During creation the system sends messages
// before the handle is stored in the object, so the newest creation record takes the first unknown
// handle as its own.
bool SApplication::receives(SWindow* window, HWND hwnd)
{
    if (window->handle)
        return window->handle == hwnd || hwnd == nullptr;
    // Without a handle a window is either being made, and then gets the messages of the
    // window being made, or it is no window at all and gets nothing.
    if (!hwnd)
        return false;
    // Searched from the newest record backwards, because creating a window can create another one
    // inside it.
    for (auto it = creating.rbegin(); it != creating.rend(); ++it) {
        if (it->window != window)
            continue;
        if (it->hwnd)
            return it->hwnd == hwnd;
        // An outer creation that has seen no message yet must not claim a handle that may belong
        // to the inner one.
        if (it != creating.rbegin())
            return false;
        for (int i = 0; i < registeredWindows.getCount(); ++i)
            if (static_cast<SWindow*>(registeredWindows.getAt(i))->handle == hwnd)
                return false;   // a message of another window
        // From now on this creation accepts only messages for this handle.
        it->hwnd = hwnd;
        return true;
    }
    return false;
}

// Offers one message to all registered windows and returns the result of the last one that took
// it. On a tick the timerTickUnused marks are cleared first, so that after the loop they tell
// about this tick alone and ticksWanted can decide whether the next one should wake the loop.
LRESULT SApplication::dispatchMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    bool any = false;
    const bool tick = msg == WM_TIMER && timerId != 0 && wParam == timerId;
    if (tick)
        for (int i = 0; i < registeredWindows.getCount(); ++i)
            static_cast<SWindow*>(registeredWindows.getAt(i))->timerTickUnused = false;
    // The count is read again on every step: handlers may create and destroy windows.
    for (int i = 0; i < registeredWindows.getCount(); ++i) {
        auto* w = static_cast<SWindow*>(registeredWindows.getAt(i));
        if (receives(w, hwnd)) {
            any = true;
            result = w->handleMessage(hwnd, msg, wParam, lParam);
        }
    }
    // Set after the loop because handlers can cause nested dispatches that overwrite it;
    // sharedWindowProc reads it right after the call.
    lastDispatchReached = any;
    if (tick) {
        sound.tick();
        platform::RunLoop::setTimerWakes(nullptr, timerId, ticksWanted());
    }
    return result;
}

// Someone takes the ticks: a sound to play, or a window whose onTimer is its own (a new
// window counts until its first tick has shown otherwise). Without them a tick comes only
// when the loop runs for another reason, and an idle program sleeps.
bool SApplication::ticksWanted()
{
    if (sound.wantsTicks())
        return true;
    for (int i = 0; i < registeredWindows.getCount(); ++i) {
        auto* w = static_cast<SWindow*>(registeredWindows.getAt(i));
        if (w->getTimerCalls() && !w->timerTickUnused)
            return true;
    }
    return false;
}

// Makes ticks wake the loop again at once, without waiting for the next tick to find out. Before
// start there is no timer and the call does nothing.
void SApplication::wakeForTicks()
{
    if (timerId)
        platform::RunLoop::setTimerWakes(nullptr, timerId, true);
}

// Puts the window on the list for messages and, if a class is given, registers that class with the
// shared window procedure. The caller's structure is changed in the process. With a null class
// only the list entry is made.
bool SApplication::registerWindow(SWindow* window, WNDCLASSEXA* windowClass)
{
    registeredWindows.add(window);
    window->timerTickUnused = false;
    wakeForTicks();
    if (!windowClass)
        return true;
    windowClass->hInstance = hInstance;
    windowClass->lpfnWndProc = sharedWindowProc;
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    // Several windows may share a class name; registering it a second time would fail, so an
    // existing class counts as success.
    if (GetClassInfoA(hInstance, windowClass->lpszClassName, &existing))
        return true;
    return RegisterClassExA(windowClass) != 0;
}

// Ends message delivery to the window and drops the listener records in which it is the receiver.
// The object stays in allWindows until removeWindowObject.
void SApplication::removeWindow(SWindow* window)
{
    int i = registeredWindows.find(window);
    if (i >= 0)
        registeredWindows.removeAt(i);
    if (window->handle)
        removeListeners(window->handle, 0);
}

// Expects a real handle: null would match the first object that has no handle.
SWindow* SApplication::findWindow(HWND hwnd)
{
    for (int i = 0; i < allWindows.getCount(); ++i) {
        auto* w = static_cast<SWindow*>(allWindows.getAt(i));
        if (w->handle == hwnd)
            return w;
    }
    return nullptr;
}

int SApplication::getNextControlId()
{
    return nextControlId++;
}

// A handle is entered once however often it is registered, and the result is 1 either way.
int SApplication::regAccelerator(HWND hwnd)
{
    SDebug::instance().printf("SApplication::regAccelerator(..) HWND=0x%08X",
                              static_cast<unsigned>(reinterpret_cast<uintptr_t>(hwnd)));
    if (acceleratorWindows.find(hwnd) < 0)
        acceleratorWindows.add(hwnd);
    return 1;
}

// Asks the registered windows in order of registration; the first nonzero answer ends the search
// and tells WinMain not to dispatch the key.
int SApplication::translateAccelerator(MSG msg)
{
    for (int i = 0; i < acceleratorWindows.getCount(); ++i) {
        auto h = static_cast<HWND>(acceleratorWindows.getAt(i));
        if (!h)
            break;
        // The key counts for a window when it was sent to the window itself or to one of its
        // descendants.
        if (msg.hwnd != h && !IsChild(h, msg.hwnd))
            continue;
        SWindow* w = findWindow(h);
        if (!w) {
            SDebug::instance().printf("FEHLER: SApplication::translateAccelerator(..) Kein Fenster f\xFCr %X gefunden",
                                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(h)));
            continue;
        }
        int r = w->handleAccelerator(msg.hwnd, msg.message, msg.wParam, msg.lParam);
        if (r)
            return r;
    }
    return 0;
}

int SApplication::addListener(HWND listener, HWND source, UINT msg, int data)
{
    // The record is owned by this list and is deleted by removeListeners or the destructor.
    return listeners.add(new Listener{listener, source, msg, data});
}

void SApplication::removeListeners(HWND listener, UINT msg)
{
    // Runs backwards so that removing an entry does not shift those still to be checked. A msg of
    // 0 matches all messages of the listener.
    for (int i = listeners.getCount() - 1; i >= 0; --i) {
        auto* l = static_cast<Listener*>(listeners.getAt(i));
        if (l->listener == listener && (msg == 0 || l->msg == msg)) {
            listeners.removeAt(i);
            delete l;
        }
    }
}

void SApplication::notifyListeners(HWND source, UINT msg, WPARAM wParam, LPARAM lParam)
{
    for (int i = 0; i < listeners.getCount(); ++i) {
        auto* l = static_cast<Listener*>(listeners.getAt(i));
        if (l->source != source || l->msg != msg)
            continue;
        // The block lives on the stack and the send waits for the receiver, so a receiver must
        // copy what it wants to keep.
        SListenerNotify block{source, msg, wParam, lParam, l->data};
        SendMessageA(l->listener, WM_LISTENER_NOTIFY, 0, reinterpret_cast<LPARAM>(&block));
    }
}

void SApplication::bringWindowToFront(HWND hwnd)
{
    if (GetWindowLongA(hwnd, GWL_STYLE) & WS_MINIMIZE) {
        ShowWindow(hwnd, SW_SHOWMAXIMIZED);
        UpdateWindow(hwnd);
    }
    DWORD foreground = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    DWORD own = platform::RunLoop::currentThreadId();
    // Windows limits which threads may change the foreground window; sharing input with the thread
    // that holds it lets the calls below take effect. Nothing is attached if there is no
    // foreground window or it is our own thread's.
    bool attached = foreground && foreground != own && AttachThreadInput(own, foreground, TRUE);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    if (attached)
        AttachThreadInput(own, foreground, FALSE);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void SApplication::releaseResources()
{
    if (timerId)
        KillTimer(nullptr, timerId);
    // Clearing the id and the brush makes a second call harmless, which matters because the
    // destructor calls this too. With id 0 no message counts as a tick.
    timerId = 0;
    if (backgroundBrush)
        DeleteObject(backgroundBrush);
    backgroundBrush = nullptr;
}

void SApplication::addWindowObject(SWindow* window)
{
    allWindows.add(window);
}

void SApplication::removeWindowObject(SWindow* window)
{
    int i = allWindows.find(window);
    if (i >= 0)
        allWindows.removeAt(i);
    if (mainWindow == window)
        mainWindow = nullptr;
    // The record stays on the stack with a null window, so no message reaches the deleted object
    // and endCreation still finds an entry to remove.
    for (auto& c : creating)
        if (c.window == window)
            c.window = nullptr;
}

// Must be paired with endCreation. The handle stays null until receives fills it in from the first
// message.
void SApplication::beginCreation(SWindow* window)
{
    creating.push_back(Creation{window, nullptr});
}

void SApplication::endCreation(SWindow* window)
{
    // A null record stands for a window whose object went away during creation. With A outside and
    // B inside, if B's object is gone, ending B removes the null record on top and leaves A's.
    for (auto it = creating.rbegin(); it != creating.rend(); ++it)
        if (it->window == window || it->window == nullptr) {
            // A reverse iterator's base lies one element further on, so the step by one makes
            // erase hit the record just found.
            creating.erase(std::next(it).base());
            return;
        }
}

// ---- Entry points ---------------------------------------------------------------------------------

LRESULT sharedWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    SApplication& app = SApplication::instance();
    LRESULT result = app.dispatchMessage(hwnd, msg, wParam, lParam);
    // A window of the framework's class without a window object (its object is gone)
    // still gets the default handling, so it can be closed and destroyed.
    if (!app.lastDispatchReached && hwnd)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    return result;
}

void applicationTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time)
{
    SApplication::instance().dispatchMessage(hwnd, msg, id, static_cast<LPARAM>(time));
}

// Returns 0 if start fails, otherwise pumps messages until GetMessageA reports the quit message
// with 0 or an error with -1.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int)
{
    SApplication& app = SApplication::instance();
    if (!app.start(instance, previous))
        return 0;
    MSG msg{};
    for (;;) {
        BOOL r = GetMessageA(&msg, nullptr, 0, 0);
        if (r == 0)
            break;
        if (r == -1) {
            // No message came: the loop cannot go on, and the run did not end normally.
            SDebug::instance().printf("WinMain(..) GetMessage fehlgeschlagen: %u", static_cast<unsigned>(GetLastError()));
            // An exit code of 0 becomes 1 here, so a broken loop is not taken for success.
            return app.getExitCode() ? app.getExitCode() : 1;
        }
        TranslateMessage(&msg);
        // Accelerators are tried on WM_KEYDOWN only; a key that one of them used is not dispatched
        // to its window.
        if (msg.message == WM_KEYDOWN) {
            if (!app.translateAccelerator(msg))
                DispatchMessageA(&msg);
        } else {
            DispatchMessageA(&msg);
        }
    }
    // The quit message carries the exit code in wParam.
    return static_cast<int>(msg.wParam);
}
