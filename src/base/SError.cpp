#include "SError.h"

#include "Cp1252.h"
#include "Presenter.h"

#include <atomic>
#include <cstring>
#include <string>

namespace {
std::atomic<SError*> g_current{nullptr};
}

SError::SError()
{
    previous = g_current.exchange(this);
}

SError::~SError()
{
    SError* self = this;
    g_current.compare_exchange_strong(self, previous);
}

SError& SError::instance()
{
    SError* current = g_current.load();
    if (current)
        return *current;
    static SError fallback;
    return fallback;
}

SString SError::getSystemText(int errorNo)
{
    // English description of the errno value (the C library's own table, not localised).
    const char* text = strerrordesc_np(errorNo);
    if (!text)
        return SString();
    SString result;
    std::string converted = cp1252::fromUtf8Lossy(text);
    result.append(converted.data(), static_cast<int>(converted.size()));
    return result;
}

void SError::log(const SString& text, int errorNo)
{
    SString entry(text);
    if (errorNo != 0) {
        entry += "\r\n";
        entry += "~~errorNumber~~Fehlernummer: ~~Error number: ";
        entry += errorNo;
        entry += "\r\n";
        entry += getSystemText(errorNo);
    }
    entry.trim();
    entry.replace("\r\n", "\r\n\t");
    entry.insertAt(0, "\r\n");
    std::lock_guard<std::mutex> lock(mutex);
    if (protocol.find(entry) < 0)
        protocol += entry;
}

void SError::messageBox(const SString& text, int errorNo, const SString& caption, UINT flags)
{
    SString message;
    message.append(text);
    if (errorNo != 0) {
        message += "\r\n ";
        message += "~~errorNumber~~Fehlernummer: ~~Error number: ";
        message += errorNo;
        message += "\r\n";
        message += getSystemText(errorNo);
    }
    MessageBoxA(nullptr, message.getBuffer(), caption.getBuffer(), flags);
}

void SError::showProtocol()
{
    SString copy = getProtocol();
    if (copy.isEmpty())
        return;
    SString text("~~errorProtocol~~Folgende Fehler sind w\xE4hrend der Abarbeitung des Programmes protokolliert "
                 "worden:\r\n~~These errors were logged while the program ran:\r\n");
    text += copy;
    messageBox(text, 0, kCaption, MB_ICONERROR);
}

SString SError::getProtocol() const
{
    std::lock_guard<std::mutex> lock(mutex);
    SString copy;
    copy.append(protocol);
    return copy;
}
