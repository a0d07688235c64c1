#include "SDebug.h"

#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<SDebug*> currentDebug {nullptr};

// A line written while this thread is already sending one (a class used by the channel
// itself tracing) is dropped instead of waiting for itself.
thread_local bool insidePrint = false;

constexpr int kFormatLimit = 5000;
// A stalled listener may hold a sending thread this long, once; then the channel falls silent.
constexpr int kSendTimeoutMs = 500;
constexpr int kConnectTimeoutMs = 1000;

}  // namespace

SDebug::SDebug()
{
    host = "127.0.0.1";
    connectTimeoutMs = kConnectTimeoutMs;
    sendTimeoutMs = kSendTimeoutMs;
    previous = currentDebug.exchange(this);
}

SDebug::~SDebug()
{
    SDebug* expected = this;
    currentDebug.compare_exchange_strong(expected, previous);
    std::lock_guard<std::mutex> lock(lineMutex);
    close();
}

SDebug& SDebug::instance()
{
    if (SDebug* current = currentDebug.load())
        return *current;
    // Never destroyed: classes may still trace from their destructors at exit.
    static SDebug* fallback = new SDebug();
    return *fallback;
}

bool SDebug::connectOnce()
{
    if (connectState == STATE_NONE) {
        bool ok = createClient(HWND {}, static_cast<unsigned short>(port), host) != 0;
        connectState = ok ? STATE_CONNECTED : STATE_FAILED;
    }
    return connectState == STATE_CONNECTED;
}

void SDebug::sendLine(const SString& text)
{
    if (insidePrint)
        return;
    insidePrint = true;
    {
        std::lock_guard<std::mutex> lock(lineMutex);
        if (connectOnce()) {
            SString line;
            line.append(text.getBuffer(), text.getLength());
            line.append("\r\n", 2);
            // A failed or timed-out send leaves the stream in an unknown state (part of a
            // line may be out); the channel stays silent from then on and never reconnects.
            if (!send(line)) {
                connectState = STATE_FAILED;
                close();
            }
        }
    }
    insidePrint = false;
}

void SDebug::print(const SString& text)
{
    if (disabled || connectState == STATE_FAILED)
        return;
    sendLine(text);
}

void SDebug::printf(const char* format, ...)
{
    if (disabled || connectState == STATE_FAILED)
        return;
    char buffer[kFormatLimit + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n < 0)
        buffer[0] = '\0';
    SString text;
    text.append(buffer, -1);
    sendLine(text);
    if (n > kFormatLimit)
        sendLine("!!!!!!!! debug.printf(): Ergebnis-String wurde gr\xF6\xDF" "er als 5000 Zeichen -> wurden abgeschnitten !!!!!!!!!!");
}
