// SRegistry on a temporary store: keys created, values written and read singly and into
// maps (DWORD in decimal, MULTI_SZ split into name_1, name_2 ...), subkeys listed, and
// the box for a key that is not open.
#include "Presenter.h"
#include "SRegistry.h"
#include "TempFolder.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SRegistryTest : public ::testing::Test {
protected:

    // Writes a raw value through the store, as another program would have left it.
    void putRaw(const char* subKey, const char* name, DWORD type, const std::string& data)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size())), 0);
        RegCloseKey(key);
    }

    TempFolder temp;
    const std::string folder = temp.path();
    platform::ScopedRegistryFolder store{folder};
};

TEST_F(SRegistryTest, CreateWriteAndReadBack)
{
    SRegistry reg;
    EXPECT_FALSE(reg.open(HKEY_CURRENT_USER, "Software\\Qox\\Zentrim", KEY_READ));
    EXPECT_EQ(reg.getLastError(), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(reg.isOpen());

    ASSERT_TRUE(reg.create(HKEY_CURRENT_USER, "Software\\Qox\\Zentrim", KEY_ALL_ACCESS, REG_OPTION_NON_VOLATILE));
    EXPECT_EQ(reg.getLastError(), 0);
    std::string longText(250, 'x');
    longText += "\xE4nde";
    EXPECT_TRUE(reg.setValue("language", "de"));
    EXPECT_TRUE(reg.setValue("long", longText.c_str()));
    reg.close();

    // Read back through a fresh store, so the values come from the hive file.
    platform::setRegistryFolder(folder);
    SRegistry reader;
    ASSERT_TRUE(reader.open(HKEY_CURRENT_USER, "software\\qox\\zentrim", KEY_READ));
    SString value = "unchanged";
    EXPECT_TRUE(reader.getValue("language", value));
    EXPECT_EQ(str(value), "de");
    EXPECT_TRUE(reader.getValue("long", value));
    EXPECT_EQ(str(value), longText);
    value = "unchanged";
    EXPECT_FALSE(reader.getValue("missing", value));
    EXPECT_EQ(str(value), "unchanged");
    // Opened for reading only: writing fails.
    EXPECT_FALSE(reader.setValue("language", "en"));
}

TEST_F(SRegistryTest, SingleValuesByType)
{
    putRaw("Types", "all", REG_DWORD, std::string("\xFF\xFF\xFF\xFF", 4));
    putRaw("Types", "ten", REG_DWORD, std::string("\x0A\x00\x00\x00", 4));
    putRaw("Types", "path", REG_EXPAND_SZ, std::string("%HOME%\\x\0junk", 12));
    putRaw("Types", "noZero", REG_SZ, "no terminator");
    putRaw("Types", "blob", REG_BINARY, "\x01\x02");

    SRegistry reg;
    ASSERT_TRUE(reg.open(HKEY_LOCAL_MACHINE, "Types", KEY_READ));
    struct Case {
        const char* name;
        bool ok;
        const char* expected;
    };
    const Case cases[] = {
        {"all", true, "4294967295"},
        {"ten", true, "10"},
        {"path", true, "%HOME%\\x"},   // no expansion, up to the first 0 byte
        {"noZero", true, "no terminator"},
        {"blob", false, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SString value = "before";
        EXPECT_EQ(reg.getValue(c.name, value), c.ok);
        EXPECT_EQ(str(value), c.expected);
    }
}

TEST_F(SRegistryTest, ValuesIntoAMap)
{
    putRaw("Ports", "Ports", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
    putRaw("Ports", "Count", REG_DWORD, std::string("\xFF\xFF\xFF\xFF", 4));
    putRaw("Ports", "Name", REG_SZ, std::string("COM3\0", 5));
    putRaw("Ports", "Plain", REG_NONE, "none type");
    putRaw("Ports", "Empty", REG_MULTI_SZ, "");
    putRaw("Ports", "Open", REG_MULTI_SZ, std::string("x\0yz", 4));   // no terminator
    putRaw("Ports", "Gap", REG_MULTI_SZ, std::string("p\0\0q\0\0", 6));
    putRaw("Ports", "Blob", REG_BINARY, "\x01\x02\x03");
    putRaw("Ports", "Big", REG_SZ, std::string(3000, 'b') + '\0');

    SRegistry reg;
    ASSERT_TRUE(reg.open(HKEY_LOCAL_MACHINE, "Ports", KEY_READ));
    SMapStringToString map;
    map.set("Name", "old");
    map.set("kept", "yes");
    EXPECT_EQ(reg.getValues(map), 8);

    SMapStringToString expected;
    expected.set("kept", "yes");
    expected.set("Name", "COM3");
    expected.set("Ports_1", "a");
    expected.set("Ports_2", "b");
    expected.set("Count", "4294967295");
    expected.set("Plain", "none type");
    expected.set("Open_1", "x");
    expected.set("Open_2", "yz");
    expected.set("Gap_1", "p");
    expected.set("Big", std::string(3000, 'b').c_str());
    EXPECT_EQ(map.getCount(), expected.getCount());
    for (int i = 0; i < expected.getCount(); ++i) {
        SString k, v, got;
        expected.getAt(i, k, v);
        SCOPED_TRACE(str(k));
        EXPECT_TRUE(map.lookup(k, got));
        EXPECT_EQ(str(got), str(v));
    }
    EXPECT_FALSE(map.hasKey("Empty_1"));
    EXPECT_FALSE(map.hasKey("Blob"));
}

TEST_F(SRegistryTest, SubKeysReplaceTheMap)
{
    SRegistry reg;
    ASSERT_TRUE(reg.create(HKEY_LOCAL_MACHINE, "Hardware\\Serial\\ttyUSB0", KEY_ALL_ACCESS, 0));
    ASSERT_TRUE(reg.create(HKEY_LOCAL_MACHINE, "Hardware\\Serial\\ttyACM0", KEY_ALL_ACCESS, 0));
    ASSERT_TRUE(reg.open(HKEY_LOCAL_MACHINE, "Hardware\\Serial", KEY_READ));
    SMapStringToString keys;
    keys.set("stale", "entry");
    EXPECT_EQ(reg.getSubKeys(keys), 2);
    EXPECT_FALSE(keys.hasKey("stale"));
    EXPECT_TRUE(keys.hasKey("ttyUSB0"));
    EXPECT_TRUE(keys.hasKey("ttyACM0"));
    EXPECT_EQ(str(*keys.getValue("ttyUSB0")), "");
}

TEST_F(SRegistryTest, KeyNotOpenShowsABox)
{
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    SRegistry reg;
    SString value = "same";
    SMapStringToString map;
    map.set("a", "1");

    EXPECT_FALSE(reg.getValue("Port", value));
    EXPECT_FALSE(reg.setValue("Port", "x"));
    EXPECT_EQ(reg.getValues(map), 0);
    EXPECT_EQ(map.getCount(), 1);
    EXPECT_EQ(reg.getSubKeys(map), 0);
    EXPECT_EQ(str(value), "same");

    auto calls = presenter.calls();
    ASSERT_EQ(calls.size(), 4u);
    // The presenter gets UTF-8 text.
    EXPECT_EQ(calls[0].text, "Fehler: Zugriff auf nicht ge\xC3\xB6" "ffneten RegistryKey (valueName=Port)");
    EXPECT_EQ(calls[1].text, "Fehler: Zugriff auf nicht ge\xC3\xB6" "ffneten RegistryKey (valueName=Port)");
    EXPECT_EQ(calls[2].text, "Fehler: Zugriff auf nicht ge\xC3\xB6" "ffneten RegistryKey");
    EXPECT_EQ(calls[3].text, "Fehler: Zugriff auf nicht ge\xC3\xB6" "ffneten RegistryKey");
    for (const auto& call : calls) {
        EXPECT_EQ(call.caption, "Fehler !");
        EXPECT_EQ(call.flags & MB_ICONERROR, MB_ICONERROR);
    }
}

}  // namespace
