// SSystem: error texts, environment variables and the XDG folders behind the shell folders.
#include "SSystem.h"
#include "TempFolder.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace {

} // namespace

TEST(SSystem, ErrorTexts)
{
    EXPECT_FALSE(SSystem::getErrorText(ENOENT).isEmpty());
    EXPECT_EQ(str(SSystem::getErrorText(0x20000001u)), "Unbekannter Fehler 536870913.");
    EXPECT_EQ(str(SSystem::getErrorText(0xFFFFFFFFu)), "Unbekannter Fehler 4294967295.");
}

TEST(SSystem, EnvironmentVariables)
{
    std::string longValue(5000, 'x');
    ScopedEnv a("ZENTRIM_TEST_LONG", ("  " + longValue + "\t "));
    ScopedEnv b("ZENTRIM_TEST_UNSET", std::nullopt);
    EXPECT_EQ(str(SSystem::getEnvironmentVariable(SString("ZENTRIM_TEST_LONG"))), longValue);
    EXPECT_EQ(str(SSystem::getEnvironmentVariable(SString("ZENTRIM_TEST_UNSET"))), "");
}

TEST(SSystem, SpecialFoldersFollowXdg)
{
    TempFolder temp;
    std::string base = temp.path();
    ScopedEnv config("XDG_CONFIG_HOME", (base + "/conf"));
    ScopedEnv dirs("XDG_CONFIG_DIRS", (base + "/machine:/etc/xdg"));
    ScopedEnv data("XDG_DATA_HOME", (base + "/data"));

    EXPECT_EQ(str(SSystem::getSpecialFolderPath(CSIDL_APPDATA, false)), base + "/conf");
    struct stat st{};
    EXPECT_NE(stat((base + "/conf").c_str(), &st), 0) << "not created without the flag";
    EXPECT_EQ(str(SSystem::getSpecialFolderPath(CSIDL_APPDATA, true)), base + "/conf");
    EXPECT_EQ(stat((base + "/conf").c_str(), &st), 0);
    EXPECT_EQ(str(SSystem::getSpecialFolderPath(CSIDL_COMMON_APPDATA, false)), base + "/machine");
    EXPECT_EQ(str(SSystem::getSpecialFolderPath(CSIDL_LOCAL_APPDATA, false)), base + "/data");
    EXPECT_EQ(str(SSystem::getSpecialFolderPath(0x7777, false)), "");
}

TEST(SSystem, SpecialFoldersDefaults)
{
    TempFolder temp;
    ScopedEnv home("HOME", temp.path());
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv relative("XDG_DATA_HOME", "not/absolute");
    ScopedEnv dirs("XDG_CONFIG_DIRS", std::nullopt);
    EXPECT_EQ(str(SSystem::getSpecialFolderPath(CSIDL_APPDATA, false)), temp.path() + "/.config");
    EXPECT_EQ(str(SSystem::getSpecialFolderPath(CSIDL_LOCAL_APPDATA, false)), temp.path() + "/.local/share");
    EXPECT_EQ(str(SSystem::getSpecialFolderPath(CSIDL_COMMON_APPDATA, false)), "/etc/xdg");
}

TEST(SSystem, VersionIsTheKernels)
{
    EXPECT_GT(SSystem::getWindowsVersion(), 2000);
}
