/*
 * Exercises the private-profile (INI) reader and writer, and the registry store built on them.
 * Section and key names match ignoring case, and values lose their outer blanks and enclosing
 * quotes. Only the first section of a given name is read, and lines without "=" stay in the file
 * but never match. Writes edit the file in place, keeping comments, other lines, the key's
 * spelling and the file's own line end. They refuse texts that would add lines.
 */
#include <gtest/gtest.h>

#include "os_test_support.h"
#include "platform/os/ini_file.h"
#include "platform/os/registry_store.h"

using namespace os;
using ostest::TempFolder;

namespace {

// The header "[ loader ]" counts as a second "Loader" section. Its key is never read and its name
// is not listed again.
const char* kLoaderIni =
    "; settings of the loader\r\n"
    "[Loader]\r\n"
    "Server = engine01  \r\n"
    "  Porta=1024\r\n"
    "Titolo=\"  Aggiornamento  \"\r\n"
    "Vuoto=\r\n"
    "NoEquals line kept\r\n"
    "\r\n"
    "[Generale]\r\n"
    "XPtheme=SI\r\n"
    "Citt\xE0=Forl\xEC\r\n"
    "[ loader ]\r\n"
    "Server=second-section-is-never-read\r\n";

}  // namespace

// A missing file yields the default. GetPrivateProfileInt gives 0 for a key that is present but
// not a number, and gives the default only when the key is absent.
TEST(IniFile, ReadsWithPrivateProfileRules) {
    TempFolder t;
    std::string ini = t / "karnex.ini";
    ostest::writeFile(ini, kLoaderIni);
    struct Case {
        const char *section, *key, *def, *expected;
    } cases[] = {
        {"Loader", "Server", "localhost", "engine01"},
        {"LOADER", "server", "", "engine01"},
        {"loader", "PORTA", "", "1024"},
        {"Loader", "Titolo", "", "  Aggiornamento  "},  // enclosing quotes go, the inside stays
        {"Loader", "Vuoto", "dflt", ""},
        {"Loader", "Missing", "dflt  ", "dflt"},          // the default loses trailing blanks
        {"Missing", "Server", "x", "x"},
        {"Generale", "XPtheme", "", "SI"},
        {"Generale", "CITT\xE0", "", "Forl\xEC"},          // Windows-1252 bytes as they are
        {"Loader", "NoEquals line kept", "d", "d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.def, ini), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(GetPrivateProfileInt("Loader", "Porta", 0, ini), 1024);
    EXPECT_EQ(GetPrivateProfileInt("Loader", "Server", 7, ini), 0);  // present, not a number
    EXPECT_EQ(GetPrivateProfileInt("Loader", "Nope", 7, ini), 7);
    // Section names come once each, in file order. The key list skips the line without "=".
    EXPECT_EQ(GetPrivateProfileSectionNames(ini), (std::vector<std::string>{"Loader", "Generale"}));
    EXPECT_EQ(GetPrivateProfileKeys("LOADER", ini), (std::vector<std::string>{"Server", "Porta", "Titolo", "Vuoto"}));
    EXPECT_FALSE(iniFind("Loader", "Nope", ini).has_value());
    EXPECT_EQ(GetPrivateProfileString("Loader", "Server", "none", t / "missing.ini"), "none");
}

TEST(IniFile, ASnapshotAnswersAsTheFileDoes) {
    TempFolder t;
    std::string ini = t / "karnex.ini";
    ostest::writeFile(ini, kLoaderIni);
    // The snapshot is loaded before the file is rewritten, so every answer shows the old contents.
    // find returns nullopt where GetPrivateProfileString would return the default.
    const IniSnapshot snapshot = IniSnapshot::load(ini);
    ostest::writeFile(ini, "[Loader]\r\nServer=changed\r\n");
    struct Case {
        const char *section, *key;
        std::optional<std::string> expected;
    } cases[] = {
        {"Loader", "Server", "engine01"},
        {"LOADER", "server", "engine01"},
        {"loader", "PORTA", "1024"},
        {"Loader", "Titolo", "  Aggiornamento  "},
        {"Loader", "Vuoto", ""},
        {"Loader", "Missing", std::nullopt},
        {"Missing", "Server", std::nullopt},
        {"Generale", "CITT\xE0", "Forl\xEC"},
        {"Loader", "NoEquals line kept", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(snapshot.find(c.section, c.key), c.expected) << c.section << "/" << c.key;
    EXPECT_FALSE(IniSnapshot::load(t / "missing.ini").find("Loader", "Server").has_value());
}

// Blanks and a sign are accepted, and reading stops at the first non-digit, so "+3x" gives 3. A
// value with no leading digit gives 0. Values out of range clamp to the int limits.
TEST(IniFile, NumbersTable) {
    TempFolder t;
    std::string ini = t / "n.ini";
    ostest::writeFile(ini, "[N]\na= 42\nb=-7\nc=+3x\nd=x3\ne=99999999999\nf=-99999999999\ng=\n");
    struct Case {
        const char* key;
        int expected;
    } cases[] = {{"a", 42}, {"b", -7}, {"c", 3}, {"d", 0}, {"e", 2147483647}, {"f", -2147483647 - 1}, {"g", 0}};
    for (const Case& c : cases) EXPECT_EQ(GetPrivateProfileInt("N", c.key, -1, ini), c.expected) << c.key;
}

TEST(IniFile, WritingKeepsCommentsUnknownKeysAndLayout) {
    TempFolder t;
    std::string ini = t / "karnex.ini";
    ostest::writeFile(ini, kLoaderIni);
    // A replaced line keeps the key's spelling and the blank before "=", but the new value has no
    // surrounding blanks. A new key goes after the section's last non-blank line, before its blank
    // line. Only the first Loader section changes. Deleting in a missing section leaves the file
    // alone, and a new section is appended at the end.
    EXPECT_TRUE(WritePrivateProfileString("loader", "SERVER", "engine02", ini));      // replace, keep spelling
    EXPECT_TRUE(WritePrivateProfileString("Loader", "NomeEXE", "KARNEX.EXE", ini));   // new key after the last line
    EXPECT_TRUE(WritePrivateProfileString("Generale", "XPtheme", std::nullopt, ini)); // delete a key
    EXPECT_TRUE(WritePrivateProfileString("Nuova", "K", "v", ini));                   // new section at the end
    EXPECT_TRUE(WritePrivateProfileString("Missing", "K", std::nullopt, ini));        // nothing to delete
    const char* expected =
        "; settings of the loader\r\n"
        "[Loader]\r\n"
        "Server =engine02\r\n"
        "  Porta=1024\r\n"
        "Titolo=\"  Aggiornamento  \"\r\n"
        "Vuoto=\r\n"
        "NoEquals line kept\r\n"
        "NomeEXE=KARNEX.EXE\r\n"
        "\r\n"
        "[Generale]\r\n"
        "Citt\xE0=Forl\xEC\r\n"
        "[ loader ]\r\n"
        "Server=second-section-is-never-read\r\n"
        "[Nuova]\r\n"
        "K=v\r\n";
    EXPECT_EQ(ostest::readFile(ini), expected);
    EXPECT_EQ(GetPrivateProfileString("Loader", "Server", "", ini), "engine02");

    // Deleting a section takes its lines up to the next section.
    EXPECT_TRUE(WritePrivateProfileString("GENERALE", std::nullopt, std::nullopt, ini));
    std::string after = ostest::readFile(ini);
    EXPECT_EQ(after.find("Generale"), std::string::npos);
    EXPECT_EQ(after.find("Citt"), std::string::npos);
    EXPECT_NE(after.find("[ loader ]\r\nServer=second"), std::string::npos);
}

// A new file uses CR LF. A file with bare LF keeps LF. A file with no final line end gets one only
// when a line is appended after its last line.
TEST(IniFile, NewFilesAndLineEnds) {
    TempFolder t;
    std::string fresh = t / "fresh.ini";
    EXPECT_TRUE(WritePrivateProfileString("A", "k", "1", fresh));
    EXPECT_TRUE(WritePrivateProfileString("A", "j", "2", fresh));
    EXPECT_EQ(ostest::readFile(fresh), "[A]\r\nk=1\r\nj=2\r\n");

    std::string lf = t / "lf.ini";
    ostest::writeFile(lf, "[A]\nk=1");  // bare LF, no final line end
    EXPECT_TRUE(WritePrivateProfileString("A", "k", "2", lf));
    EXPECT_EQ(ostest::readFile(lf), "[A]\nk=2");
    EXPECT_TRUE(WritePrivateProfileString("A", "n", "3", lf));
    EXPECT_EQ(ostest::readFile(lf), "[A]\nk=2\nn=3\n");
}

// Each of these is refused: line breaks in a value or key, "=" in a key, "]" in a section name,
// and an empty section. The file is left byte for byte as it was.
TEST(IniFile, RefusesTextsThatWouldAddLines) {
    TempFolder t;
    std::string ini = t / "x.ini";
    ostest::writeFile(ini, "[A]\r\nk=1\r\n");
    EXPECT_FALSE(WritePrivateProfileString("A", "k", "1\r\n[Evil]\r\nx=y", ini));
    EXPECT_FALSE(WritePrivateProfileString("A", "k\nz", "1", ini));
    EXPECT_FALSE(WritePrivateProfileString("A", "k=z", "1", ini));
    EXPECT_FALSE(WritePrivateProfileString("A]x", "k", "1", ini));
    EXPECT_FALSE(WritePrivateProfileString("", "k", "1", ini));
    EXPECT_EQ(ostest::readFile(ini), "[A]\r\nk=1\r\n");
}

// ZOR_REGISTRY names the INI file the store uses, and its folder "sub" is made by the first write.
// Reads before any write return the defaults, and names match ignoring case. setRegistryPath
// overrides the variable. The test ends by calling setRegistryPath with "" and unsetting the
// variable.
TEST(RegistryStore, SectionsLiveInTheConfiguredIniFile) {
    TempFolder t;
    std::string file = t / "sub/registry.ini";
    ::setenv("ZOR_REGISTRY", file.c_str(), 1);
    EXPECT_EQ(registryPath(), file);
    EXPECT_EQ(registryGetInt("ZOR_Socket", "MaxTcpPacket", -1), -1);
    EXPECT_EQ(registryGetString("ZORCDX", "DebOut", "NO"), "NO");
    EXPECT_TRUE(registrySetInt("ZOR_Socket", "TimeOut", 3000));
    EXPECT_TRUE(registrySetString("ZORCDX", "DebOut", "YES"));
    EXPECT_EQ(registryGetInt("zor_socket", "timeout", 0), 3000);
    EXPECT_EQ(registryGetString("ZORCDX", "DEBOUT", ""), "YES");
    EXPECT_EQ(ostest::readFile(file), "[ZOR_Socket]\r\nTimeOut=3000\r\n[ZORCDX]\r\nDebOut=YES\r\n");
    EXPECT_EQ(registryKeys("ZORCDX"), (std::vector<std::string>{"DebOut"}));
    EXPECT_TRUE(registryDelete("ZORCDX", "DebOut"));
    EXPECT_FALSE(registryGetString("ZORCDX", "DebOut").has_value());
    setRegistryPath(t / "other.ini");
    EXPECT_EQ(registryPath(), t / "other.ini");
    setRegistryPath("");
    ::unsetenv("ZOR_REGISTRY");
}
