// Error boxes and the error protocol, seen through the scripted presenter.
#include "Cp1252.h"
#include "Presenter.h"
#include "SError.h"
#include "SLanguage.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <thread>
#include <vector>

namespace {

class SErrorTest : public ::testing::Test {
protected:
    SLanguage language;
    SError error;
    ScriptedPresenter presenter;
    ScopedPresenter installed{presenter};
};

} // namespace

TEST_F(SErrorTest, LogKeepsOneEntryPerText)
{
    error.log("Datei fehlt");
    error.log("Datei fehlt");
    error.log("Datei");   // a substring of the protocol: nothing added
    EXPECT_EQ(str(error.getProtocol()), "\r\nDatei fehlt");
    error.log("  Anderes  \r\n");
    EXPECT_EQ(str(error.getProtocol()), "\r\nDatei fehlt\r\nAnderes");
    EXPECT_EQ(presenter.callCount(), 0u);   // logging never shows a box
}

TEST_F(SErrorTest, LogIndentsContinuationLines)
{
    error.log("A\r\nB");
    EXPECT_EQ(str(error.getProtocol()), "\r\nA\r\n\tB");
}

TEST_F(SErrorTest, LogWithErrorCode)
{
    error.log("Datei nicht da", 2);
    EXPECT_EQ(str(error.getProtocol()), "\r\nDatei nicht da\r\n\tFehlernummer: 2\r\n\tDatei oder Ordner nicht gefunden");
}

TEST_F(SErrorTest, LogTranslatesItsText)
{
    language.language = "en";
    SString raw;
    raw.append("~~k~~Fehlt~~Missing");
    error.log(raw);
    EXPECT_EQ(str(error.getProtocol()), "\r\nMissing");
}

TEST_F(SErrorTest, MessageBoxTexts)
{
    error.messageBox("Nur der Text");
    error.messageBox("Mit Nummer", 13, "Achtung", MB_ICONWARNING | MB_OK);
    error.messageBox("Gr\xF6\xDF" "e");
    auto calls = presenter.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].text, "Nur der Text");
    EXPECT_EQ(calls[0].caption, "Fehler !");
    EXPECT_EQ(calls[0].flags, MB_ICONERROR);
    EXPECT_EQ(calls[1].text, "Mit Nummer\r\n Fehlernummer: 13\r\nKeine Berechtigung");
    EXPECT_EQ(calls[1].caption, "Achtung");
    EXPECT_EQ(calls[1].flags, MB_ICONWARNING);
    EXPECT_EQ(calls[2].text, "Gr\xC3\xB6\xC3\x9F" "e");   // the presenter gets UTF-8
}

TEST_F(SErrorTest, ShowProtocol)
{
    error.showProtocol();
    EXPECT_EQ(presenter.callCount(), 0u);   // empty protocol: no box

    error.log("Eintrag");
    error.showProtocol();
    ASSERT_EQ(presenter.callCount(), 1u);
    auto call = presenter.lastCall();
    EXPECT_EQ(call.text, "Folgende Fehler sind w\xC3\xA4hrend der Abarbeitung des Programmes protokolliert worden:\r\n\r\nEintrag");
    EXPECT_EQ(call.caption, "Fehler !");
    EXPECT_EQ(call.flags, 16u);
}

// The system's errors in the user's language: in English the C library's own words, in German
// a text of the program's for each error it meets, the system's words for any other.
TEST_F(SErrorTest, SystemTextsInTheUsersLanguage)
{
    language.language = "en";
    for (int e = 1; e < 134; ++e)
        EXPECT_EQ(str(SError::getSystemText(e)), strerrordesc_np(e) ? strerrordesc_np(e) : "") << e;
    language.language = "de";
    for (int e : {ENOENT, EACCES, EISDIR, ENOSPC, EROFS, ELOOP, ENOTDIR, EEXIST, EPERM, EBUSY, EIO, EDQUOT, EMFILE,
                  ENFILE, EAGAIN, EFBIG, ENXIO, ENODEV, EINVAL, EPIPE, ENOLCK, ENAMETOOLONG, ETXTBSY, EBADF})
        EXPECT_NE(str(SError::getSystemText(e)), strerrordesc_np(e)) << e;
    EXPECT_EQ(str(SError::getSystemText(EISDIR)), "Ist ein Ordner");
    EXPECT_EQ(str(SError::getSystemText(EHWPOISON)), strerrordesc_np(EHWPOISON));
}

TEST_F(SErrorTest, SystemTexts)
{
    EXPECT_EQ(str(SError::getSystemText(2)), "Datei oder Ordner nicht gefunden");
    EXPECT_EQ(str(SError::getSystemText(99999)), "");
    error.log("Unbekannt", 99999);   // no system text: the number and an empty line
    EXPECT_EQ(str(error.getProtocol()), "\r\nUnbekannt\r\n\tFehlernummer: 99999");
}

TEST_F(SErrorTest, LogFromManyThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; i++) {
                SString text;
                text.format("Thread %d Fehler %d;", t, i);
                error.log(text);
                error.log(text);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(error.getProtocol().countOf("\r\nThread "), 400);
}

TEST(SErrorInstance, NewestInstanceWins)
{
    SError outer;
    {
        SError inner;
        EXPECT_EQ(&SError::instance(), &inner);
    }
    EXPECT_EQ(&SError::instance(), &outer);
}
