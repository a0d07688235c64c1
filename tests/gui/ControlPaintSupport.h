#pragma once
// What the control tests share: a frame to put controls on and a painting device that
// records the drawing calls it gets (and still draws them).
#include "SDevice.h"
#include "RunLoop.h"
#include "SFrameWindow.h"
#include "WindowCore.h"

#include <string>
#include <vector>

// Paints everything pending and lets the scheduled paint tasks run out, so that
// platform::needsPaint tells what a later step asked for.
inline void settlePaint()
{
    platform::paintPending();
    platform::RunLoop::pumpPending();
}

class ControlFrame : public SFrameWindow {
public:
    ControlFrame()
    {
        rect = SRect(0, 0, 300, 200);
        style = WS_POPUP | WS_VISIBLE;
        device.setBackgroundColor(kBackground);
    }
    const char* getClassName() const override { return "ControlFrame"; }
    void onCommand(int id, HWND control, int notifyCode) override
    {
        commands.push_back(Command{id, control, notifyCode});
    }
    struct Command {
        int id;
        HWND control;
        int code;
    };
    std::vector<Command> commands;
    static constexpr COLORREF kBackground = 0x00FFFF;
};

class RecordingDevice : public SDevice {
public:
    struct Call {
        std::string what;   // "rectangle", "pie", "text"
        SRect rect;
        int start = 0, end = 0, direction = 0, width = 0;
        COLORREF pen = 0, brush = 0;
        std::string text;
        bool operator==(const Call&) const = default;
    };
    void rectangle(SRect r, COLORREF pen, COLORREF brush) override
    {
        calls.push_back(Call{"rectangle", r, 0, 0, 0, 0, pen, brush, ""});
        SDevice::rectangle(r, pen, brush);
    }
    void roundRect(SRect r, SSize corner, COLORREF pen, COLORREF brush) override
    {
        calls.push_back(Call{"roundRect", r, corner.width, corner.height, 0, 0, pen, brush, ""});
        SDevice::roundRect(r, corner, pen, brush);
    }
    void pie(SRect r, int start, int end, int direction, int width, COLORREF pen, COLORREF brush) override
    {
        calls.push_back(Call{"pie", r, start, end, direction, width, pen, brush, ""});
        SDevice::pie(r, start, end, direction, width, pen, brush);
    }
    int drawText(SRect& r, const SString& text, const SString& format) override
    {
        calls.push_back(Call{"text", r, 0, 0, 0, 0, getTextColor(), 0, std::string(text.getBuffer())});
        return SDevice::drawText(r, text, format);
    }
    std::vector<Call> calls;
};
