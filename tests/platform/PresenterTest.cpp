// The message presenters: unattended answers, the scripted presenter, installation.
#include "Presenter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(Presenter, UnattendedAnswers)
{
    struct Case {
        UINT flags;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_YESNO | MB_ICONQUESTION, IDNO},
        {MB_YESNOCANCEL, IDCANCEL},
        {MB_OKCANCEL, IDCANCEL},
        {MB_RETRYCANCEL, IDCANCEL},
        {MB_CANCELTRYCONTINUE, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDABORT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(presenterUnattendedAnswer(c.flags), c.answer) << c.flags;
        EXPECT_EQ(presenterIsQuestion(c.flags), (c.flags & MB_TYPEMASK) != MB_OK);
    }
}

TEST(Presenter, StderrPresenterPrintsAndNeverConfirms)
{
    StderrPresenter p;
    testing::internal::CaptureStderr();
    int plain = p.messageBox(nullptr, "Zeile 1\r\nZeile 2", "Fehler !", MB_ICONERROR);
    int question = p.messageBox(nullptr, "Fuses schreiben?", "Frage", MB_YESNO);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(plain, IDOK);
    EXPECT_EQ(question, IDNO);
    EXPECT_NE(out.find("Fehler !: Zeile 1\nZeile 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Frage: Fuses schreiben?\n(no one to answer: the answer is No)"), std::string::npos) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos);
}

// The note under an unanswered question and a cancelled file dialog speak the program's
// language once it has set them; the answer is named by its button's label.
TEST(Presenter, StderrPresenterNotesInTheProgramsLanguage)
{
    setMessageBoxButtonText(IDNO, "_Nein");
    setMessageBoxButtonText(IDCANCEL, "_Abbrechen");
    setPresenterText(PresenterText::UnattendedAnswer, "(niemand da, der antwortet: Antwort %1$s)");
    setPresenterText(PresenterText::UnattendedFile, "(niemand da, der eine Datei w\xC3\xA4hlt)");
    StderrPresenter p;
    testing::internal::CaptureStderr();
    EXPECT_EQ(p.messageBox(nullptr, "Weiter?", "Warnung", MB_YESNO), IDNO);
    EXPECT_EQ(p.messageBox(nullptr, "Installieren?", "Firmware", MB_OKCANCEL), IDCANCEL);
    FileDialogRequest request;
    request.title = "Datei suchen";
    FileDialogResult result;
    EXPECT_FALSE(p.fileDialog(request, result));
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Warnung: Weiter?\n(niemand da, der antwortet: Antwort Nein)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Firmware: Installieren?\n(niemand da, der antwortet: Antwort Abbrechen)\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Datei suchen: (niemand da, der eine Datei w\xC3\xA4hlt)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("no one"), std::string::npos) << out;
    // Unset, the English fallbacks stand again.
    setMessageBoxButtonText(IDNO, "");
    setMessageBoxButtonText(IDCANCEL, "");
    setPresenterText(PresenterText::UnattendedAnswer, "");
    setPresenterText(PresenterText::UnattendedFile, "");
    EXPECT_EQ(presenterText(PresenterText::UnattendedAnswer), "(no one to answer: the answer is %1$s)");
}

TEST(Presenter, ScriptedPresenterRecordsAndAnswers)
{
    ScriptedPresenter p;
    p.pushAnswer(IDYES);
    EXPECT_EQ(p.messageBox(nullptr, "q1", "c1", MB_YESNO), IDYES);
    EXPECT_EQ(p.messageBox(nullptr, "q2", "c2", MB_YESNO), IDNO);   // queue empty: unattended answer
    p.setDefaultAnswer(IDRETRY);
    EXPECT_EQ(p.messageBox(nullptr, "q3", "c3", MB_RETRYCANCEL), IDRETRY);
    auto calls = p.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].text, "q1");
    EXPECT_EQ(calls[0].caption, "c1");
    EXPECT_EQ(calls[0].flags, MB_YESNO);
    EXPECT_EQ(calls[1].answer, IDNO);
    EXPECT_EQ(p.lastCall().text, "q3");
    p.reset();
    EXPECT_EQ(p.callCount(), 0u);
    EXPECT_EQ(p.lastCall().text, "");
}

TEST(Presenter, InstallingAndMessageBoxA)
{
    ScriptedPresenter outer;
    ScriptedPresenter inner;
    {
        ScopedPresenter a(outer);
        {
            ScopedPresenter b(inner);
            inner.pushAnswer(IDOK);
            EXPECT_EQ(MessageBoxA(nullptr, "Gr\xF6\xDF" "e \x80", nullptr, MB_OKCANCEL), IDOK);
        }
        EXPECT_EQ(MessageBoxA(nullptr, "x", "y", MB_OK), IDOK);
        EXPECT_EQ(&activePresenter(), &outer);
    }
    ASSERT_EQ(inner.callCount(), 1u);
    EXPECT_EQ(inner.lastCall().text, "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC");   // cp1252 in, UTF-8 out
    EXPECT_EQ(inner.lastCall().caption, "");
    EXPECT_EQ(outer.callCount(), 1u);
    EXPECT_NE(dynamic_cast<StderrPresenter*>(&activePresenter()), nullptr);   // the default again
}
