#include "Presenter.h"

#include "Cp1252.h"
#include "Terminal.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

bool presenterIsQuestion(UINT flags)
{
    return (flags & MB_TYPEMASK) != MB_OK;
}

int presenterUnattendedAnswer(UINT flags)
{
    switch (flags & MB_TYPEMASK) {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
    case MB_CANCELTRYCONTINUE:
    default:
        return IDCANCEL;
    }
}

namespace {

const char* answerName(int answer)
{
    switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
    }
}

std::atomic<Presenter*> g_active{nullptr};

} // namespace

namespace {

std::mutex g_buttonMutex;
std::map<int, std::string> g_buttonTexts;
std::map<PresenterText, std::string> g_presenterTexts;

// A button's label as a word: without the mnemonic's "_".
std::string answerWord(int answer)
{
    std::string word;
    for (char c : messageBoxButtonText(answer, answerName(answer)))
        if (c != '_')
            word += c;
    return word;
}

} // namespace

void setPresenterText(PresenterText id, const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_buttonMutex);
    g_presenterTexts[id] = text;
}

std::string presenterText(PresenterText id)
{
    {
        std::lock_guard<std::mutex> lock(g_buttonMutex);
        auto found = g_presenterTexts.find(id);
        if (found != g_presenterTexts.end() && !found->second.empty())
            return found->second;
    }
    switch (id) {
    case PresenterText::UnattendedAnswer: return "(no one to answer: the answer is %1$s)";
    case PresenterText::UnattendedFile: return "(no one to choose a file: cancelled)";
    case PresenterText::ErrorCaption: return "Error !";
    case PresenterText::BadFileName: return "The file name holds a character the program cannot handle:";
    case PresenterText::ReplaceFile: return "This file exists already. Replace it?";
    }
    return {};
}

void setMessageBoxButtonText(int id, const std::string& label)
{
    std::lock_guard<std::mutex> lock(g_buttonMutex);
    g_buttonTexts[id] = label;
}

std::string messageBoxButtonText(int id, const std::string& fallback)
{
    std::lock_guard<std::mutex> lock(g_buttonMutex);
    auto found = g_buttonTexts.find(id);
    return found == g_buttonTexts.end() || found->second.empty() ? fallback : found->second;
}

std::string withoutCr(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != '\r')
            out += c;
    return out;
}

int StderrPresenter::messageBox(HWND, const std::string& text, const std::string& caption, UINT flags)
{
    int answer = presenterUnattendedAnswer(flags);
    std::string out = withoutCr(caption) + ": " + withoutCr(text) + "\n";
    if (presenterIsQuestion(flags)) {
        std::string note = presenterText(PresenterText::UnattendedAnswer);
        const std::string placeholder = "%1$s";
        const size_t at = note.find(placeholder);
        if (at != std::string::npos)
            note.replace(at, placeholder.size(), answerWord(answer));
        out += note + "\n";
    }
    platform::writeTerminal(stderr, out);
    return answer;
}

std::string saveExtension(const FileDialogRequest& request, int filterIndex)
{
    if (filterIndex >= 1 && filterIndex <= static_cast<int>(request.filters.size())) {
        const auto& patterns = request.filters[static_cast<size_t>(filterIndex - 1)].patterns;
        if (!patterns.empty()) {
            const std::string& first = patterns.front();
            if (first.size() > 2 && first.compare(0, 2, "*.") == 0 &&
                first.find_first_of("*?[", 2) == std::string::npos)
                return first.substr(2);
        }
    }
    return request.defaultExtension;
}

bool Presenter::fileDialog(const FileDialogRequest&, FileDialogResult&)
{
    return false;
}

bool StderrPresenter::fileDialog(const FileDialogRequest& request, FileDialogResult&)
{
    std::string out = withoutCr(request.title.empty() ? std::string(request.save ? "Save" : "Open") : request.title) +
                      ": " + presenterText(PresenterText::UnattendedFile) + "\n";
    platform::writeTerminal(stderr, out);
    return false;
}

int ScriptedPresenter::messageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags)
{
    std::lock_guard<std::mutex> lock(mutex);
    int answer;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    } else {
        answer = defaultAnswer != 0 ? defaultAnswer : presenterUnattendedAnswer(flags);
    }
    recorded.push_back(Call{owner, text, caption, flags, answer});
    return answer;
}

bool ScriptedPresenter::fileDialog(const FileDialogRequest& request, FileDialogResult& result)
{
    std::lock_guard<std::mutex> lock(mutex);
    fileRecorded.push_back(request);
    if (fileAnswers.empty())
        return false;
    result = fileAnswers.front();
    fileAnswers.pop_front();
    return !result.paths.empty();
}

void ScriptedPresenter::pushFileAnswer(const std::vector<std::string>& paths, int filterIndex)
{
    std::lock_guard<std::mutex> lock(mutex);
    fileAnswers.push_back(FileDialogResult{paths, filterIndex});
}

std::vector<FileDialogRequest> ScriptedPresenter::fileRequests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return fileRecorded;
}

void ScriptedPresenter::pushAnswer(int answer)
{
    std::lock_guard<std::mutex> lock(mutex);
    answers.push_back(answer);
}

void ScriptedPresenter::setDefaultAnswer(int answer)
{
    std::lock_guard<std::mutex> lock(mutex);
    defaultAnswer = answer;
}

std::vector<ScriptedPresenter::Call> ScriptedPresenter::calls() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

size_t ScriptedPresenter::callCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return recorded.size();
}

ScriptedPresenter::Call ScriptedPresenter::lastCall() const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (recorded.empty())
        return Call{nullptr, {}, {}, 0, 0};
    return recorded.back();
}

void ScriptedPresenter::reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    recorded.clear();
    answers.clear();
    defaultAnswer = 0;
    fileRecorded.clear();
    fileAnswers.clear();
}

Presenter& activePresenter()
{
    Presenter* p = g_active.load();
    if (p)
        return *p;
    static StderrPresenter fallback;
    return fallback;
}

Presenter* setActivePresenter(Presenter* presenter)
{
    return g_active.exchange(presenter);
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT flags)
{
    return activePresenter().messageBox(owner, cp1252::toUtf8(text ? text : ""), cp1252::toUtf8(caption ? caption : ""), flags);
}
