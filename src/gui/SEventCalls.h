#pragma once
// SEventCalls: a window's list of event calls. Each record binds a window message, a
// control id and a notification code to a member function of an object; the window runs
// the matching records for its messages (SWindow::runEventCalls) and drops them all when
// it is destroyed.
#include "SArrayList.h"
#include "WinTypes.h"

#include <functional>

struct SEventCall {
    UINT message = 0;
    int controlId = 0;                // 0: any id; else the low word of wParam
    int notifyCode = 0;               // 0: any; else the WM_COMMAND or WM_NOTIFY code
    void* target = nullptr;           // the object whose member function is called
    std::function<void()> call;       // the member function, bound to the target
};

class SEventCalls : public SObjectArrayList<SEventCall> {
public:
    // Out-of-range reads give a spare record the list keeps.
    SEventCalls() : SObjectArrayList<SEventCall>(SListRange::SilentSpare) {}
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SEventCalls"; }
    ~SEventCalls() override = default;

    using SObjectArrayList<SEventCall>::add;
    // A record that calls (target->*function)() (virtual functions dispatch as usual).
    template <typename T>
    int add(UINT message, int controlId, int notifyCode, T* target, void (T::*function)())
    {
        SEventCall record;
        record.message = message;
        record.controlId = controlId;
        record.notifyCode = notifyCode;
        record.target = target;
        record.call = [target, function] { (target->*function)(); };
        return add(record);
    }
};
