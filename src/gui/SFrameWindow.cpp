#include "SFrameWindow.h"

#include "DisplayHost.h"
#include "Gdi.h"
#include "SApplication.h"
#include "SApplicationBasic.h"
#include "SControlPositioned.h"
#include "SFileSystem.h"
#include "SPopupMenu.h"
#include "SResources.h"
#include "ScrollBars.h"
#include "SystemControls.h"
#include "WindowCore.h"

#include <algorithm>

namespace {

// Dragging by the client area: one drag at a time, whichever frame it is.
bool dragging = false;
SFrameWindow* dragFrame = nullptr;
POINT dragMouse{0, 0};
bool inMouseMove = false;

} // namespace

SFrameWindow::SFrameWindow()
{
    // The program's icon from its own pack (the installed icon theme's "zentrim" is the same
    // picture); never a file of the current folder.
    bigIconName = "zentrim_logo.svg";
    smallIconName = "zentrim_logo.svg";
}

SFrameWindow::~SFrameWindow()
{
    if (dragFrame == this) {
        dragging = false;
        dragFrame = nullptr;
    }
    if (bigIcon)
        DestroyIcon(bigIcon);
    if (smallIcon)
        DestroyIcon(smallIcon);
}

// ---- Placement ------------------------------------------------------------------------------------------------

void SFrameWindow::loadWindowPos()
{
    SResources& resources = SResources::instance();
    // Only a window on a display shows an icon.
    const bool shown = platform::displayMode() == platform::DisplayMode::Gtk;
    SString path = shown ? resources.getFile(bigIconName) : SString();
    if (!path.isEmpty()) {
        if (bigIcon)
            DestroyIcon(bigIcon);
        bigIcon = ExtractIconA(nullptr, path, 0);
        if (bigIcon)
            windowClass.hIcon = bigIcon;
    }
    path = shown && smallIconName != bigIconName ? resources.getFile(smallIconName) : SString();
    if (!path.isEmpty()) {
        if (smallIcon)
            DestroyIcon(smallIcon);
        smallIcon = ExtractIconA(nullptr, path, 0);
        if (smallIcon)
            windowClass.hIconSm = smallIcon;
    }
    if (!savePosition)
        return;
    SApplicationBasic& basic = SApplicationBasic::instance();
    if (!basic.openUserConfigFile())
        return;
    SFileIni& settings = basic.getUserConfig();
    SString section;
    section.append(getClassName());
    SString position = settings.getValue(section, "winpos", "");
    if (!position.isEmpty()) {
        if (creationSize.width == -1 && creationSize.height == -1)
            creationSize = SSize(rect.width, rect.height);
        SRect saved;
        saved.parse(position, ",");
        // A value that gives no area would make a window nobody can see, and so would one
        // off the screens of now.
        if (saved.width > 0 && saved.height > 0) {
            rect = fitOnScreen(saved, monitorWorkAreas(), GetSystemMetrics(SM_CYCAPTION));
            placeSaved = saved;
            placeGiven = rect;
            placeFromFile = true;
        }
    }
    const SString type = settings.getValue(section, "winpostype", "");
    stateSaved = type == "max" ? 1 : (type == "std" ? 0 : -1);
    if (stateSaved == 1)
        style |= WS_MAXIMIZE;
}

SRect SFrameWindow::fitOnScreen(const SRect& saved, const std::vector<RECT>& areas, int captionHeight)
{
    constexpr int grip = 100;
    const RECT* home = nullptr;
    for (const RECT& area : areas) {
        if (area.right <= area.left || area.bottom <= area.top)
            continue;
        int overlap = std::min(saved.x + saved.width, int(area.right)) - std::max(saved.x, int(area.left));
        if (saved.y >= area.top && saved.y + captionHeight <= area.bottom && overlap >= std::min(grip, saved.width)) {
            home = &area;
            break;
        }
    }
    const bool titleShown = home != nullptr;
    if (!home) {
        for (const RECT& area : areas)
            if (area.right > area.left && area.bottom > area.top) {
                home = &area;
                break;
            }
    }
    if (!home)
        return saved;
    SRect fit = saved;
    fit.width = std::min(fit.width, int(home->right - home->left));
    fit.height = std::min(fit.height, int(home->bottom - home->top));
    if (!titleShown || fit.width < saved.width || fit.height < saved.height) {
        fit.x = std::clamp(fit.x, int(home->left), int(home->right) - fit.width);
        fit.y = std::clamp(fit.y, int(home->top), int(home->bottom) - fit.height);
    }
    return fit;
}

void SFrameWindow::notePosition()
{
    if (!savePosition || !handle || !IsWindow(handle))
        return;
    if (getStyle() & (WS_MINIMIZE | WS_MAXIMIZE))
        return;
    // A top-level window keeps its place on the screen, a child its place in the parent.
    pendingPosition = getWindowRect(!(getStyle() & WS_CHILD)).toText(",");
    positionPending = true;
    // Written once the moving has stopped (or at its end, or when the window closes).
    SetTimer(handle, SAVE_TIMER_ID, SAVE_DELAY_MS, saveTimerProc);
}

void SFrameWindow::saveTimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD)
{
    KillTimer(hwnd, id);
    if (auto* frame = dynamic_cast<SFrameWindow*>(SApplication::instance().findWindow(hwnd)))
        frame->savePendingPosition();
}

void SFrameWindow::savePendingPosition()
{
    if (handle && IsWindow(handle))
        KillTimer(handle, SAVE_TIMER_ID);
    if (!positionPending)
        return;
    positionPending = false;
    // The normal place only: one noted while the window went to or came from maximized or
    // minimized (the maximized origin with the old size) is none.
    if (handle && IsWindow(handle) && (getStyle() & (WS_MINIMIZE | WS_MAXIMIZE)))
        return;
    SRect place;
    place.parse(pendingPosition, ",");
    // Only a place the display reported is kept: the one the window was given from the file
    // (fitted to a smaller screen, perhaps) leaves the file's place as it is, and where the
    // display never tells where a window lies (Wayland) the file's origin stays.
    if (placeFromFile && place == placeGiven)
        return;
    if (placeFromFile && !displayReportsWindowPlace()) {
        place.x = placeSaved.x;
        place.y = placeSaved.y;
    }
    SApplicationBasic& basic = SApplicationBasic::instance();
    if (!basic.openUserConfigFile())
        return;
    SString section;
    section.append(getClassName());
    basic.getUserConfig().setValue(section, "winpos", place.toText(","));
    basic.getUserConfig().save();
}

void SFrameWindow::saveState(int maximized)
{
    if (!savePosition || maximized == stateSaved)
        return;
    SApplicationBasic& basic = SApplicationBasic::instance();
    if (!basic.openUserConfigFile())
        return;
    SString section;
    section.append(getClassName());
    basic.getUserConfig().setValue(section, "winpostype", maximized ? "max" : "std");
    if (basic.getUserConfig().save())
        stateSaved = maximized;
}

int SFrameWindow::onClose()
{
    if (savePosition) {
        savePendingPosition();
        stateSaved = -1;
        saveState((getStyle() & WS_MAXIMIZE) ? 1 : 0);
    }
    return SWindow::onClose();
}

// ---- Messages ----------------------------------------------------------------------------------------------------

LRESULT SFrameWindow::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result)
{
    bool mine = hwnd == nullptr || (handle && hwnd == handle);
    if (mine) {
        runEventCalls(hwnd, msg, wParam, lParam);
        switch (msg) {
        case WM_SERIAL_BYTE:
            onSerialByte(static_cast<char>(lParam & 0xFF));
            break;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC: {
            HWND control = reinterpret_cast<HWND>(lParam);
            LRESULT brush = control ? SendMessageA(control, 0x4401, wParam, lParam) : 0;
            if (brush) {
                handled = 1;
                result = brush;
            }
            break;
        }
        case WM_DRAWITEM: {
            auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            if (item && item->hwndItem)
                SendMessageA(item->hwndItem, 0x4403, wParam, lParam);
            handled = 1;
            result = 1;
            break;
        }
        case WM_NOTIFY: {
            // Clicks on the status bar; its own reflection may still answer afterwards.
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header && statusBar.isWindow() && header->hwndFrom == statusBar.getHandle()) {
                int item = static_cast<int>(reinterpret_cast<NMMOUSE*>(lParam)->dwItemSpec);
                if (header->code == NM_CLICK)
                    result = onNotifyClick(item);
                else if (header->code == NM_RCLICK)
                    result = onNotifyRClick(item);
                else if (header->code == NM_DBLCLK)
                    result = onNotifyDblClk(item);
            }
            break;
        }
        case WM_GETMINMAXINFO: {
            // Never smaller than its minimum, or than made.
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            const SSize least = minimumSize.width > 0 && minimumSize.height > 0 ? minimumSize : creationSize;
            if (info && least.width > 0 && least.height > 0)
                info->ptMinTrackSize = POINT{least.width, least.height};
            break;
        }
        case WM_MOVE:
            notePosition();
            break;
        case WM_EXITSIZEMOVE:
            savePendingPosition();
            break;
        case WM_LBUTTONUP:
            if (dragging && dragFrame == this)
                endDragging(true);
            break;
        case WM_KEYDOWN:
            // Scroll Lock switches the positioning mode, when the resources come from folders.
            if (SResources::instance().isFolderMode() && ((static_cast<DWORD>(lParam) >> 16) & 0x7F) == 0x46) {
                if (positioningActive)
                    endPositioning();
                else
                    startPositioning();
            }
            break;
        case WM_SIZE: {
            if (firstShowPending) {
                firstShowPending = false;
                onFirstShow();
                createPositionedControls();
            }
            // A minimised window has no client area to lay the children out in.
            if (wParam != SIZE_MINIMIZED && handle) {
                SApplication& app = SApplication::instance();
                SSize client = getClientSize();
                for (HWND c = GetWindow(handle, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                    if (SWindow* child = app.findWindow(c))
                        child->applyAnchors(client);
            }
            layoutBars();
            // Maximized or back to normal by the user: kept at once, apart from the normal place.
            if (wParam == SIZE_MAXIMIZED || wParam == SIZE_RESTORED) {
                const int maximized = wParam == SIZE_MAXIMIZED ? 1 : 0;
                if (stateShown >= 0 && maximized != stateShown)
                    saveState(maximized);
                stateShown = maximized;
            }
            notePosition();
            // Placed from the bottom edge: only once there is a client area.
            if (showLogo && !logo.isWindow() && wParam != SIZE_MINIMIZED && handle)
                createLogo();
            break;
        }
        case WM_DESTROY:
            savePendingPosition();
            if (dragging && dragFrame == this)
                endDragging(false);
            break;
        default:
            break;
        }
    }
    return SWindow::windowProc(hwnd, msg, wParam, lParam, handled, result);
}

void SFrameWindow::createPositionedControls()
{
    SApplication& app = SApplication::instance();
    int x = 20, y = 20;
    for (int i = 0; i < app.allWindows.getCount(); ++i) {
        auto* w = static_cast<SWindow*>(app.allWindows.getAt(i));
        if (w->getParent() != this || w->controlKind != 3 || w->isCreated())
            continue;
        auto* control = dynamic_cast<SControlPositioned*>(w);
        if (!control)
            continue;
        control->createCtrl(this, control->title, x, y, SControlPositioned::KEEP, SControlPositioned::KEEP, 1);
        x += 100;
        if (x > 750) {
            x = 20;
            y += 40;
        }
    }
}

bool SFrameWindow::createStatusBar()
{
    bool made = false;
    if (!statusBar.isWindow()) {
        statusBar.createCtrl(this, "Status", 0, 0, SControlPositioned::KEEP, SControlPositioned::KEEP, 0);
        statusBar.windowFlags = 3;
        made = statusBar.isWindow() != 0;
    }
    layoutBars();
    return made;
}

bool SFrameWindow::createScrollBars(bool horizontal, bool vertical)
{
    SRect inner = getInnerClientRect();
    int high = GetSystemMetrics(SM_CYHSCROLL), wide = GetSystemMetrics(SM_CXVSCROLL);
    if (horizontal && !horizontalScrollBar.isWindow()) {
        horizontalScrollBar.windowFlags = 3;
        horizontalScrollBar.createCtrl(this, "hScroll", inner.x, inner.y + inner.height - high,
                                       inner.width - (vertical ? wide : 0), high, 0);
    }
    if (vertical && !verticalScrollBar.isWindow()) {
        verticalScrollBar.windowFlags = 3;
        verticalScrollBar.style |= SBS_VERT;
        verticalScrollBar.createCtrl(this, "vScroll", inner.x + inner.width - wide, inner.y, wide, inner.height, 0);
    }
    scroll.setBarControls(horizontalScrollBar.isWindow() ? &horizontalScrollBar : nullptr,
                          verticalScrollBar.isWindow() ? &verticalScrollBar : nullptr);
    scroll.shownHor = horizontalScrollBar.isWindow() ? 1 : 0;
    scroll.shownVert = verticalScrollBar.isWindow() ? 1 : 0;
    layoutBars();
    scroll.update();
    return true;
}

bool SFrameWindow::createMenuBar()
{
    if (!rebar.isWindow())
        rebar.createCtrl(this, "coolbar", 0, 0, getClientSize().width, SControlPositioned::KEEP, 0);
    rebar.windowFlags = 3;
    bool made = !menuBar.isWindow() && menuBar.create(this);
    if (made)
        rebar.addBand(&menuBar, "");
    layoutBars();
    return made;
}

bool SFrameWindow::createToolBar(bool variant)
{
    if (!rebar.isWindow())
        rebar.createCtrl(this, "coolbar", 0, 0, getClientSize().width, SControlPositioned::KEEP, 0);
    rebar.windowFlags = 3;
    bool made = !toolBar.isWindow() && (variant ? toolBar.createWithTextBelow(this) : toolBar.create(this) != 0);
    if (made)
        rebar.addBand(&toolBar, "");
    return made;
}

void SFrameWindow::layoutBars()
{
    insets = SRect(0, 0, 0, 0);
    if (rebar.isWindow()) {
        SRect r = rebar.getWindowRect(false);
        insets.y += r.y + r.height;
    }
    if (statusBar.isWindow()) {
        statusBar.sendMessage(WM_SIZE, 0, 0);   // it keeps itself at the bottom edge
        insets.height += statusBar.getWindowRect(false).height;
    }
    if (horizontalScrollBar.isWindow())
        insets.height += horizontalScrollBar.getWindowRect(false).height;
    if (verticalScrollBar.isWindow())
        insets.width += verticalScrollBar.getWindowRect(false).width;
    SRect inner = getInnerClientRect();
    if (horizontalScrollBar.isWindow())
        horizontalScrollBar.move(inner.x, inner.y + inner.height, inner.width,
                                 horizontalScrollBar.getWindowRect(false).height, true);
    if (verticalScrollBar.isWindow())
        verticalScrollBar.move(inner.x + inner.width, inner.y, verticalScrollBar.getWindowRect(false).width,
                               inner.height, true);
    invalidate();
}

// ---- The logo ---------------------------------------------------------------------------------------------------

void SFrameWindow::createLogo()
{
    logo.clickable = 1;
    logo.setStretch(false);
    logo.style &= ~WS_TABSTOP;   // a picture, not a stop for the keyboard
    logo.createCtrl(this, "", 0, -35, 70, 35, 1);
    if (!logo.isWindow())
        return;
    SString path = SResources::instance().getFile("qox.bmp");
    if (!path.isEmpty())
        logo.loadBitmap(path);
    SString tip;
    if (SResources::instance().isFolderMode())
        tip = "Klicken Sie hier f\xFCr den Realtime-Layouter.\r\n\r\n";
    tip += "Diese Anwendung wurde mit der \r\nMorvantik erstellt.";
    logo.addToolTip(tip, LIBRARY_ADDRESS, 0, 300, true);
    getEventCalls().add(WM_COMMAND, logo.controlId, 0, this, &SFrameWindow::onLogoClick);
}

void SFrameWindow::onLogoClick()
{
    if (!SResources::instance().isFolderMode()) {
        openLibraryPage();
        return;
    }
    SPopupMenu menu;
    // The choice is acted on here; the frame's own commands must not see these ids.
    menu.sendCommand = 0;
    menu.addItem("Positionierung", positioningActive ? LOGO_END_POSITIONING : LOGO_START_POSITIONING);
    menu.addItem("Info...", LOGO_INFO);
    menu.addItem(LIBRARY_ADDRESS, LOGO_WEB_PAGE);
    SRect at = logo.isWindow() ? logo.getWindowRect(true) : getWindowRect(true);
    switch (static_cast<int>(menu.track(handle, SPoint(at.x, at.y)))) {
    case LOGO_START_POSITIONING:
        startPositioning();
        break;
    case LOGO_END_POSITIONING:
        endPositioning();
        break;
    case LOGO_INFO:
        messageBox("Bevor Sie Ihre Anwendung weitergeben, sollten Sie die \r\n"
                   "benutzten Ressourcen und Einstellungen in das fertige Programm binden.\r\n"
                   "W\xE4hlen Sie dazu 'Ressourcen einbinden' im Aktionsmen\xFC der Objektbibliothek.",
                   "Info", MB_ICONINFORMATION);
        break;
    case LOGO_WEB_PAGE:
        openLibraryPage();
        break;
    default:
        break;
    }
}

void SFrameWindow::openLibraryPage()
{
    SFileSystem::run(LIBRARY_ADDRESS, "", "", SW_SHOWNORMAL);
}

// ---- Dragging by the client area -------------------------------------------------------------------------------

void SFrameWindow::onMouseMove(int keys, int x, int y)
{
    if (!(frameFlags & FRAME_DRAG_BY_CLIENT) || positioningActive || inMouseMove)
        return;
    inMouseMove = true;
    if (keys & MK_LBUTTON) {
        if (!dragging) {
            SetCapture(handle);
            dragging = true;
            dragFrame = this;
            dragMouse = POINT{x, y};
            setCursor(IDC_SIZEALL);
        } else if (dragFrame == this) {
            RECT r;
            if (GetWindowRect(handle, &r)) {
                int nx = r.left + x - dragMouse.x;
                int ny = r.top + y - dragMouse.y;
                if (nx != r.left || ny != r.top)
                    MoveWindow(handle, nx, ny, r.right - r.left, r.bottom - r.top, TRUE);
            }
        }
    } else if (dragging && dragFrame == this) {
        endDragging(true);
    }
    inMouseMove = false;
}

void SFrameWindow::endDragging(bool save)
{
    if (GetCapture() == handle)
        ReleaseCapture();
    dragging = false;
    dragFrame = nullptr;
    setCursor(IDC_ARROW);
    if (save)
        savePendingPosition();
}

// ---- Positioning mode ------------------------------------------------------------------------------------------

void SFrameWindow::startPositioning()
{
    if (controlKind)
        return;
    SRect now = getWindowRect(true);
    if (now.width != creationSize.width || now.height != creationSize.height) {
        SString text("Die aktuelle Gr\xF6\xDF" "e einspricht nicht der Gr\xF6\xDF" "e bei Erzeugung des Fensters.\r\n");
        text += "Die Positionierung der Controls erfolgt bei Erzeugung des Fensters in der aktuellen Gr\xF6\xDF" "e,";
        text += " somit kann es zur Zerst\xF6rung Ihrer Anordnung kommen.\r\n";
        text += "Wollen Sie trotzdem mit der Anordnung beginnen?";
        if (messageBox(text, "ver\xE4nderte Fenstergr\xF6\xDF" "e", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return;
    }
    positioningActive = 1;
    sendToChildren(SControlPositioned::WM_POSITIONING_ON, 0, 0);
}

void SFrameWindow::endPositioning()
{
    SFileIni& positions = SResources::instance().getControlPositions();
    SString section;
    section.append(getClassName());
    positions.setSectionText(section, "");
    sendToChildren(SControlPositioned::WM_WRITE_POSITION, 0, reinterpret_cast<LPARAM>(section.getBuffer()));
    positions.save();
    sendToChildren(SControlPositioned::WM_POSITIONING_OFF, 0, 0);
    positioningActive = 0;
    invalidate();
}
