/*
 * Connects windows of predefined classes with their control objects. subclass remembers the class
 * procedure and installs its replacement on the window; passToObject then finds the object by its
 * handle and runs its windowProc with the result the class procedure gave.
 */
#include "SControlPredefined.h"

#include "SApplication.h"
#include "SystemControls.h"
#include "WindowCore.h"

SControlPredefined::SControlPredefined()
{
    platform::registerSystemClasses();
}

void SControlPredefined::subclass(WNDPROC& classSlot, WNDPROC subclassProc)
{
    // Read from the class and not from the window, so a window already subclassed cannot put its
    // replacement procedure into the slot.
    if (!classSlot) {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        if (GetClassInfoExA(SApplication::instance().getInstance(), className.getBuffer(), &wc))
            classSlot = wc.lpfnWndProc;
    }
    SetWindowLongPtrA(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProc));
}

LRESULT SControlPredefined::passToObject(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT classResult)
{
    SWindow* w = SApplication::instance().findWindow(hwnd);
    if (!w)
        return classResult;
    return w->windowProc(hwnd, msg, wParam, lParam, msg == WM_NCHITTEST ? 0 : 1, classResult);
}

LRESULT SControlPredefined::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result)
{
    if (handle && hwnd == handle && msg == WM_PAINT) {
        // The class procedure has painted; the object's own painting goes on top.
        device.window = handle;
        device.beginPaint(nullptr);
        onPaintBackground(device);
        onPaint(device);
        device.endPaint();
        return 0;
    }
    return SControlPositioned::windowProc(hwnd, msg, wParam, lParam, handled, result);
}

void SControlLoaded::loadWindowPos()
{
    // 8 is the byte size of this structure, two DWORDs; the library checks it.
    INITCOMMONCONTROLSEX icc{8, commonControlClasses};
    InitCommonControlsEx(&icc);
}
