// The registry store: keys and values survive a reload from the hive file, the calls
// answer as their Win32 counterparts do (sizes, ERROR_MORE_DATA, access, enumeration).
#include "RegistryStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Gives each test a store in its own new temporary folder, so tests share no keys and leave
// nothing behind. A test writes through the Reg calls, then either asks again through the same
// calls, or uses reload() to make the answers come from the file, or reads that file's raw text
// with hiveText().
class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/zentrim-regstore-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder = tmpl;
        scoped = std::make_unique<platform::ScopedRegistryFolder>(folder);
    }
    void TearDown() override
    {
        // Ends the redirection before the folder it points at is deleted.
        scoped.reset();
        std::filesystem::remove_all(folder);
    }
    // Drops what the store holds in memory, so the next call reads the file again.
    void reload() { platform::setRegistryFolder(folder); }

    // Binary mode keeps line ends and odd bytes as they are on disk. A file that can't be opened
    // gives an empty string, so a text search in it fails.
    std::string hiveText(const char* hive)
    {
        std::ifstream in(folder + "/" + hive + ".ini", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string folder;
    std::unique_ptr<platform::ScopedRegistryFolder> scoped;
};

// Asks twice: without a buffer to learn the size, then with a string of exactly that size. The
// result holds every stored byte, terminators included, so "de" stored with its terminator comes
// back as 3 bytes. typeOut is left untouched on failure.
std::string query(HKEY key, const char* name, DWORD* typeOut = nullptr)
{
    DWORD size = 0;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != 0)
        return "<missing>";
    std::string data(size, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != 0)
        return "<error>";
    if (typeOut)
        *typeOut = type;
    return data;
}

TEST_F(RegistryStoreTest, ValuesOfEveryKindSurviveTheHiveFile)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Qox\\Zentrim", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, &disposition), 0);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);

    struct Case {
        const char* name;
        DWORD type;
        std::string data;
    };
    // The explicit lengths keep embedded and trailing zero bytes that a plain literal would lose.
    // The odd name and the binary data use characters that have a meaning in the file, such as =
    // and %. The unnamed value and "@" must stay two values, and a REG_DWORD of 2 bytes must not
    // grow to 4.
    const Case cases[] = {
        {"Language", REG_SZ, std::string("de\0", 3)},
        {"Count", REG_DWORD, std::string("\xFF\xFF\xFF\xFF", 4)},
        {"Ports", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
        {"odd=name %20 [x]", REG_BINARY, std::string("\r\n\x00\x80\xE4%=;", 9)},
        {"", REG_SZ, std::string("unnamed\0", 8)},
        {"@", REG_EXPAND_SZ, std::string("%HOME%\0", 7)},
        {"short", REG_DWORD, std::string("\x01\x02", 2)},
        {"custom", 42, std::string("xyz")},
    };
    for (const Case& c : cases)
        ASSERT_EQ(RegSetValueExA(key, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                                 static_cast<DWORD>(c.data.size())), 0) << c.name;
    RegCloseKey(key);

    reload();
    // Spelled in another case than at creation: lookup ignores case, while the file text checked
    // below keeps the spelling the key was created with.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\QOX\\zentrim", 0, KEY_READ, &key), 0);
    for (const Case& c : cases) {
        DWORD type = 0;
        EXPECT_EQ(query(key, c.name, &type), c.data) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    RegCloseKey(key);

    std::string text = hiveText("HKEY_CURRENT_USER");
    EXPECT_NE(text.find("[Software\\Qox\\Zentrim]\n"), std::string::npos) << text;
    // The four FF bytes are written as an unsigned decimal, not as -1.
    EXPECT_NE(text.find("Count=dword:4294967295\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Language=sz:de%00\n"), std::string::npos) << text;
}

TEST_F(RegistryStoreTest, QueryReportsSizesAndMoreData)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    // 300 characters plus the terminator make the 301 bytes stored.
    std::string long_(300, 'x');
    ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>(long_.c_str()), 301), 0);

    BYTE small[100];
    DWORD size = sizeof(small);
    DWORD type = 0;
    // Even when the data doesn't fit, the call must report the full size and the type, so a caller
    // can allocate and retry.
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, small, &size), static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(size, 301u);
    EXPECT_EQ(type, REG_SZ);
    size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "missing", nullptr, &type, nullptr, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    RegCloseKey(key);
}

TEST_F(RegistryStoreTest, EnumerationInOrderUntilNoMoreItems)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "E", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    for (const char* n : {"one", "two", "three"})
        RegSetValueExA(key, n, 0, REG_SZ, reinterpret_cast<const BYTE*>(n), static_cast<DWORD>(std::strlen(n) + 1));
    HKEY sub = nullptr;
    for (const char* n : {"K1", "K2"}) {
        ASSERT_EQ(RegCreateKeyExA(key, n, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), 0);
        RegCloseKey(sub);
    }

    std::string names;
    for (DWORD i = 0;; ++i) {
        char name[64];
        // In: the buffer's capacity. Out: the name's length without terminator. It is therefore
        // set anew on each pass.
        DWORD nameSize = sizeof(name);
        BYTE data[64];
        DWORD dataSize = sizeof(data);
        DWORD type = 0;
        LONG rc = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize);
        if (rc == static_cast<LONG>(ERROR_NO_MORE_ITEMS))
            break;
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(nameSize, std::strlen(name));
        names += std::string(name) + "=" + reinterpret_cast<char*>(data) + ";";
    }
    // Creation order, not alphabetical order, which would put "three" before "two". The subkeys
    // don't appear among the values.
    EXPECT_EQ(names, "one=one;two=two;three=three;");

    // A name buffer that is too small asks for the size needed, terminator included.
    char tiny[3];
    DWORD tinySize = sizeof(tiny);
    EXPECT_EQ(RegEnumValueA(key, 2, tiny, &tinySize, nullptr, nullptr, nullptr, nullptr), static_cast<LONG>(ERROR_MORE_DATA));
    // Index 2 is "three": 5 characters plus the terminator. On success the same parameter would
    // report 5.
    EXPECT_EQ(tinySize, 6u);

    std::string keys;
    for (DWORD i = 0;; ++i) {
        char name[64];
        DWORD nameSize = sizeof(name);
        // Filled beforehand, so the checks below show that the call really clears the class name.
        char cls[8] = "junk";
        DWORD clsSize = sizeof(cls);
        LONG rc = RegEnumKeyExA(key, i, name, &nameSize, nullptr, cls, &clsSize, nullptr);
        if (rc != 0) {
            EXPECT_EQ(rc, static_cast<LONG>(ERROR_NO_MORE_ITEMS));
            break;
        }
        EXPECT_EQ(clsSize, 0u);
        EXPECT_STREQ(cls, "");
        keys += std::string(name) + ";";
    }
    EXPECT_EQ(keys, "K1;K2;");
    RegCloseKey(key);
}

TEST_F(RegistryStoreTest, HandlesAndAccessAreChecked)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Nope", 0, KEY_READ, &key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "R", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    RegCloseKey(key);

    DWORD disposition = 0;
    // Creating a key that exists opens it, and the handle gets only the access asked for here,
    // although the key was first created with full access.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "R", 0, nullptr, 0, KEY_READ, nullptr, &key, &disposition), 0);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    const BYTE one[] = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_DWORD, one, 4), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegCloseKey(key), 0);
    // The variable still holds the closed handle's value, which the store must recognise as no
    // longer valid.
    EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_INVALID_HANDLE));
    DWORD size = 4;
    // "x" was never stored, so this answer also shows that the handle is checked before the value
    // is looked up.
    EXPECT_EQ(RegQueryValueExA(key, "x", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_INVALID_HANDLE));
}

TEST_F(RegistryStoreTest, UnwritableStoreFailsAndKeepsNothing)
{
    // /dev/null is not a directory, so no folder can be made below it, whatever rights the test
    // runs with. This inner scope ends before TearDown releases the fixture's own.
    platform::ScopedRegistryFolder broken("/dev/null/registry");
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "W", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              static_cast<LONG>(ERROR_ACCESS_DENIED));
    // The failed create must not leave the key in memory, where it would seem to exist until the
    // next reload.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "W", 0, KEY_READ, &key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
