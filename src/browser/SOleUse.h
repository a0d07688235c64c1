// SOleUse: OLE initialised on the control's thread for the control's life. The
// destructor undoes only an initialisation that was the thread's first (S_OK).
#pragma once

#include "Ole.h"

class SOleUse {
public:
    SOleUse() : result(OleInitialize(nullptr)) {}
    ~SOleUse()
    {
        if (result == S_OK)
            OleUninitialize();
    }
    SOleUse(const SOleUse&) = delete;
    SOleUse& operator=(const SOleUse&) = delete;

    HRESULT getResult() const { return result; }

private:
    HRESULT result;
};
