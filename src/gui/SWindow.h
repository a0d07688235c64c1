#pragma once
// SWindow: the base class of every window of the framework. It owns the attributes from
// which the window is created, creates it (through the application's shared window
// procedure), maps the window messages onto its virtual handlers (windowProc) and offers
// the services the program uses on windows: text, showing, closing, message boxes,
// geometry and parent relations. Each window owns its painting device, its anchor (the
// resize rule relative to its parent) and its background image.
//
// The first SWindow constructed in the process becomes the application's main window.
#include "SAnchor.h"
#include "SDevice.h"
#include "SEventCalls.h"
#include "SImage.h"
#include "SPoint.h"
#include "SRect.h"
#include "SScroll.h"
#include "SSize.h"
#include "SString.h"
#include "WinTypes.h"

class SToolTip;

class SWindow {
public:
    // Framework messages.
    static constexpr UINT WM_REFLECT = 0x4404;         // command or notification reflected to a control
    static constexpr UINT WM_PARENT_MOUSEMOVE = 0x4472;

    // Bits of the modal state.
    static constexpr int MODAL_RUNNING = 1;            // the modal loop runs
    static constexpr int MODAL_SHOWN = 2;              // shown modally
    static constexpr int MODAL_OWNER_DISABLED = 4;     // the owner was disabled for it
    static constexpr int MODAL_OWNER_HIDDEN = 8;       // the owner was hidden for it

    SWindow();
    SWindow(const SWindow&) = delete;
    SWindow& operator=(const SWindow&) = delete;

    // ---- Virtual operations (in the framework's slot order) ----------------------------------
    virtual int create(SWindow* parent);
    virtual int messageBox(const SString& text, const SString& caption, UINT flags);
    virtual int setText(const SString& text);
    virtual void close();
    // Runs the window modally (its parent is the owner) and returns the modal result.
    virtual int showModal(bool hideOwner = false);
    virtual void applyAnchors(const SSize& parentClientSize);
    virtual LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result);
    virtual SSize getClientSize();
    virtual int handleAccelerator(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return 0; }
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SWindow"; }
    virtual ~SWindow();
    virtual int onKeyDown(int character, int scanCode, UINT virtualKey, bool firstPress) { return 0; }
    virtual void onLButtonDown(int keys, int x, int y) {}
    // Draws the window's content through the painter: the screen device, a metafile
    // recording or the PDF device (paintToPdf).
    virtual void onPaint(SPainter& painter) {}
    virtual void onPreCreateWindow();
    virtual void onCreate(CREATESTRUCTA* cs) {}
    virtual void onCommand(int id, HWND control, int notifyCode) {}
    virtual void onFirstShow() {}
    virtual void onMouseMove(int keys, int x, int y) {}
    // The application's ticks (and the window's own timers without a procedure). This one
    // does nothing with them, and says so: the ticks need not wake an idle program for it.
    virtual void onTimer(LPARAM time) { timerTickUnused = true; }
    virtual int onClose() { return 1; }
    virtual void onPaintBackground(SDevice& device);
    virtual LRESULT onNotify(int id, HWND from, int code, NMHDR* header) { return 0; }
    virtual int onEraseBackground(SDevice& device) { return 0; }
    virtual void onLButtonUp(int keys, int x, int y) {}
    virtual void onMouseLeave() {}
    virtual void onMouseHover(int keys) {}
    virtual void onLButtonDblClk(int keys, int x, int y) {}
    virtual void loadWindowPos() {}
    virtual void onListenerNotify(HWND source, UINT msg, WPARAM wParam, LPARAM lParam, int data) {}
    virtual void onRButtonUp(int keys, int x, int y) {}
    virtual void onRButtonDown(int keys, int x, int y) {}
    virtual void onRButtonDblClk(int keys, int x, int y) {}
    virtual void onSetFocus(HWND previous) {}
    virtual void onSize(int type, int width, int height) {}
    virtual void onSizing(int edge, RECT* rect) {}
    virtual void onVScroll() {}
    virtual int onHelp(HELPINFO* helpInfo) { return 0; }
    virtual void onHScroll() {}
    virtual int onChar(int character, int scanCode, UINT charCode, int repeat) { return 0; }
    virtual LRESULT onToolTipNotify(int code, NMHDR* header) { return 0; }
    virtual const char* onToolTipText() { return nullptr; }
    // Creates the window (the work of create; controls and hosted views replace it).
    virtual int createWindow(SWindow* parentWindow);
    virtual int onMouseWheel(int keys, int delta, int x, int y) { return 0; }
    virtual int onContextMenu(int x, int y) { return 0; }
    virtual void onShow() {}
    virtual void onHide() {}
    // Paints the window's content into another device (onPaint with that device).
    virtual void paintTo(SDevice& device);
    virtual void onDestroy() {}
    virtual void onKillFocus(HWND next) {}
    virtual void onMButtonDblClk(int keys, int x, int y) {}
    virtual void onMButtonDown(int keys, int x, int y) {}
    virtual void onMButtonUp(int keys, int x, int y) {}
    virtual bool onNcPaint(SDevice& device) { return false; }

    // windowProc(hwnd, msg, wParam, lParam, 0, 0).
    LRESULT handleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // ---- Attributes and state -----------------------------------------------------------------
    int isCreated() const { return created; }
    int isWindow() const { return IsWindowHandle(handle); }
    HWND getHandle() const { return handle; }
    SString getWindowText();
    void show(int showCommand);
    void hide();
    int enable(bool on);
    int setDisabled(bool on);
    bool isEnabled() const;
    bool isVisible() const;
    int setFocus();
    bool hasFocus() const;
    int bringToTop();
    DWORD getStyle() const;
    void setStyle(DWORD newStyle);
    // The showCmd of the window placement (0 when there is none); minimised: 2, 6 or 7.
    int getShowState() const;
    bool isMinimized() const;
    int invalidate();
    int invalidateRect(const SRect& rect);
    LRESULT sendMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    int getTextLength();
    bool setBackgroundImage(const SString& file, int mode);
    void setTimerCalls(bool on);
    bool getTimerCalls() const { return timerCalls; }
    int getModalState() const { return modalState; }
    int getModalResult() const { return modalResult; }
    void setModalResult(int result) { modalResult = result; }

    // ---- Cursor and busy state ---------------------------------------------------------------
    void setCursor(int cursorId);
    // A value that fits in 16 bits is a cursor id, anything else a cursor handle.
    void setCursorHandle(intptr_t value);
    // While busy (counted) the wait cursor shows.
    void setBusy(bool busy);
    int getBusyCount() const { return busyCount; }
    // Asks for WM_MOUSELEAVE and/or WM_MOUSEHOVER.
    bool trackMouse(bool leave, bool hover);

    // ---- Event calls, tooltips, painting elsewhere -----------------------------------------------
    SEventCalls& getEventCalls() { return eventCalls; }
    // Calls the event-call records that match the message (frames call it for theirs).
    void runEventCalls(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // A tooltip over the whole client area; false when there is one already or the window
    // does not exist yet.
    bool addToolTip(const SString& text, const SString& title, int icon, int maxWidth, bool balloon);
    // The same with a tracking tooltip placed by the program (SToolTip::trackPosition).
    bool addTrackingToolTip(const SString& text, const SString& title, int icon, int maxWidth, bool balloon);
    SToolTip* getToolTip() const { return tooltip; }
    // Records what onPaint draws into an enhanced metafile (a file when a name is given,
    // with a footer line when one is given); null on failure.
    HENHMETAFILE createMetaFile(const SRect& area, const SString& fileName, const SString& footer);
    // Paints the window (onPaint) into a PDF painting device, coordinates in hundredths of a
    // millimetre; hands back the PDF drawing operators and their bounding rectangle in
    // millimetres (width -1 when nothing was drawn). Defined in the PDF library, which
    // callers of it link.
    bool paintToPdf(SString& output, SRectFloat& rect);
    // True while onPaint draws into a foreign device (paintTo) or a metafile.
    bool isPaintingForeign() const { return paintingForeign; }
    bool isPaintingMetaFile() const { return paintingMetaFile; }

    // ---- Geometry and relations -----------------------------------------------------------------
    SRect getClientRect();
    // The client area less the insets the bars take.
    SRect getInnerClientRect();
    SSize getInnerClientSize();
    SRect getWindowRect(bool screen);
    SPoint screenToClient(const SPoint& point);
    SPoint clientToScreen(const SPoint& point);
    int move(const SRect& rect, bool repaint);
    int move(int x, int y, int width, int height, bool repaint);
    SWindow* getParent() const { return parent; }
    void setParent(SWindow* newParent);
    void sendToChildren(UINT msg, WPARAM wParam, LPARAM lParam);
    SDevice& getDevice() { return device; }
    SScroll& getScroll() { return scroll; }
    SAnchor& getAnchor() { return anchor; }

    // The first window constructed in the process (the main window candidate).
    static SWindow* getFirstWindow();

    HWND handle = nullptr;
    SString className;
    DWORD style = WS_OVERLAPPEDWINDOW;
    SRect rect;
    SString title;
    int id = 0;
    DWORD exStyle = 0;
    SDevice device;
    SScroll scroll;
    SRect insets;
    int windowFlags = 0;
    WNDCLASSEXA windowClass{};
    bool firstShowPending = true;
    bool timerCalls = true;
    bool timerTickUnused = false;   // set by the framework's own onTimer
    SImage backgroundImage;
    int backgroundImageMode = 0;
    int modalState = 0;
    int modalResult = 0;
    SWindow* parent = nullptr;
    int created = 0;
    SAnchor anchor;
    SSize creationSize{-1, -1};
    int controlKind = 0;
    HCURSOR cursor = nullptr;
    int busyCount = 0;
    int positioningActive = 0;
    int cursorId = IDC_ARROW;
    HCURSOR waitCursor = nullptr;
    SToolTip* tooltip = nullptr;
    SEventCalls eventCalls;
    bool paintingForeign = false;
    bool paintingMetaFile = false;

protected:
    static int IsWindowHandle(HWND h);
    bool makeToolTip(const SString& text, const SString& title, int icon, int maxWidth, bool balloon, bool tracking);
};
