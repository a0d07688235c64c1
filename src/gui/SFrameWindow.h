#pragma once
// SFrameWindow: the top-level window of the framework (the main window, the fuse editor
// and the dialogs derive from it). On top of SWindow it keeps its position and state in
// the user settings file (section = the class name; "winpos" the normal rectangle as
// "x,y,width,height", only as the display reported it; "winpostype" "max" or "std", saved
// when it changes) when save position is on, loads the
// window icons from the resources, never gets smaller than its minimum size (by default
// the size it was made with), applies its
// children's anchors when it is resized, reflects colour and owner-draw requests to the
// controls, runs its event calls, can be dragged by its client area, and offers the
// positioning mode in which the controls' places are edited and written to
// controlpos.ini.
#include "SBars.h"
#include "SImageControl.h"
#include "SToolbar.h"
#include "SWindow.h"
#include "WinTypes.h"

#include <vector>

class SFrameWindow : public SWindow {
public:
    static constexpr int FRAME_DRAG_BY_CLIENT = 1;   // frame flags bit 0
    static constexpr UINT WM_SERIAL_BYTE = 0x1DC8;    // a byte a serial port received (lParam)
    static constexpr UINT_PTR SAVE_TIMER_ID = 0x5346; // position written when moving has stopped
    static constexpr UINT SAVE_DELAY_MS = 500;
    // The class library's web address: the logo's tooltip title, menu item and link.
    static constexpr const char* LIBRARY_ADDRESS = "https://morvantik.quelt.example";
    // Commands of the logo's menu.
    static constexpr int LOGO_START_POSITIONING = 80;
    static constexpr int LOGO_END_POSITIONING = 112;
    static constexpr int LOGO_INFO = 63;
    static constexpr int LOGO_WEB_PAGE = 119;

    SFrameWindow();
    ~SFrameWindow() override;

    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result) override;
    void onMouseMove(int keys, int x, int y) override;
    int onClose() override;
    void loadWindowPos() override;
    // A saved rectangle made fit for the monitors' work areas (the primary one first): no
    // larger than the area its title bar lies on (and then moved into it), and moved onto
    // the primary one when the title bar (captionHeight high, along the top edge) would not
    // lie on any of them with at least a grip's width to drag it by.
    static SRect fitOnScreen(const SRect& saved, const std::vector<RECT>& areas, int captionHeight);
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SFrameWindow"; }
    // Clicks on the status bar (item = its part); the value answers the notification.
    virtual bool onNotifyClick(int item) { return false; }
    virtual bool onNotifyRClick(int item) { return false; }
    virtual bool onNotifyDblClk(int item) { return false; }
    virtual void onSerialByte(char byte) {}

    // The status bar ("Status") when there is none yet, then the layout; true when made.
    bool createStatusBar();
    // The missing scroll bars ("hScroll" along the bottom, "vScroll" along the right of the
    // inner client area), registered with the window's scroll member; then the layout.
    bool createScrollBars(bool horizontal, bool vertical);
    // The rebar ("coolbar", as wide as the client area) when missing, then the menu bar or
    // the tool bar (variant: texts below the images) as a band of it.
    bool createMenuBar();
    bool createToolBar(bool variant);
    // Insets from the bars, the scroll bars along the inner client area, then the repaint.
    void layoutBars();
    // Positioning mode (resources from folders only): on after asking when the size
    // changed since creation; off writes every control's place to controlpos.ini.
    void startPositioning();
    void endPositioning();
    bool isPositioning() const { return positioningActive != 0; }
    // A click on the logo: in folder mode a menu (positioning on or off, a word on binding
    // the resources, the web page), else the library's web page.
    void onLogoClick();
    // Writes the position noted at the last move or resize to the settings file now.
    void savePendingPosition();

    SString bigIconName;
    SString smallIconName;
    int savePosition = 0;
    // The smallest size the user can give the window; without one (-1), the size it was
    // created with.
    SSize minimumSize{-1, -1};
    int frameFlags = 0;
    SImageControl logo;
    int showLogo = 1;
    HICON smallIcon = nullptr;
    HICON bigIcon = nullptr;
    SToolbar toolBar;
    SCoolbar rebar;
    SMenubar menuBar;
    SScrollBar horizontalScrollBar;
    SScrollBar verticalScrollBar;
    SStatusBar statusBar;

private:
    void notePosition();
    // Writes "winpostype" ("max" for 1, "std" for 0) when it differs from what was saved.
    void saveState(int maximized);
    void createPositionedControls();
    void createLogo();
    void openLibraryPage();
    void endDragging(bool save);
    static void saveTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);

    SString pendingPosition;
    bool positionPending = false;
    // The place the settings file gave and the one the window was given from it (fitted
    // onto the screens of now); whether there was one.
    SRect placeSaved;
    SRect placeGiven;
    bool placeFromFile = false;
    int stateSaved = -1;   // "winpostype" as saved: 1 max, 0 std, -1 none yet
    int stateShown = -1;   // maximized (1) or normal (0) at the last size, -1 before

};
