/*
 * Exercises CSettingsStore on a real file in a temporary folder, where keys are bracketed section
 * lines and values are name=value lines below them. Tests put raw text into the file, go through
 * ReadValue or WriteValue, and then look at the result code or at the file's exact text. Reads
 * tell a missing key from a missing value; writes replace or add values under a key that exists
 * but do not create the key.
 */
#include "ledgerhub/platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "ledgerhub/platform/FileSystem.h"
#include "tests/support/TempFolder.h"

namespace ledgerhub::platform {
namespace {

constexpr char16_t kKey[] = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar";

class SettingsStoreTest : public ::testing::Test {
protected:
    void WriteFile(const std::string& text) {
        std::ofstream(m_path, std::ios::binary) << text;
    }
    std::string FileText() const { return ReadWholeFile(m_path, 1 << 20).value_or("<missing>"); }

    test::CTempFolder m_folder;
    std::string m_path = m_folder.File("registry.ini");
    CSettingsStore m_store{m_path};
};

TEST_F(SettingsStoreTest, ReadsValuesOfKeysWithoutRegardToCase) {
    // The first section has a value of the same name, so a search that ignored sections would give
    // /wrong. The wanted line differs in case and has spaces around name and value, which the
    // result must not contain.
    WriteFile(
        "; settings\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\nBackUpFolder=/wrong\r\n"
        "[hkey_local_machine\\software\\tarvell\\lomvar]\r\n  backupfolder = /srv/店铺备份 \r\n"
        "Empty=\r\n");
    std::u16string value;
    EXPECT_EQ(m_store.ReadValue(kKey, u"BackUpFolder", value), SettingRead::Ok);
    EXPECT_EQ(value, u"/srv/店铺备份");
    // An empty value is still a value: the answer is Ok with an empty text, not NoValue.
    EXPECT_EQ(m_store.ReadValue(kKey, u"Empty", value), SettingRead::Ok);
    EXPECT_EQ(value, u"");
    EXPECT_EQ(m_store.ReadValue(kKey, u"SqlServiceUnit", value), SettingRead::NoValue);
    EXPECT_EQ(m_store.ReadValue(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\None", u"X", value),
              SettingRead::NoKey);
    EXPECT_TRUE(m_store.KeyExists(kKey));
}

TEST_F(SettingsStoreTest, MissingFileIsAMissingKey) {
    std::u16string value = u"untouched";
    EXPECT_EQ(m_store.ReadValue(kKey, u"BackUpFolder", value), SettingRead::NoKey);
    EXPECT_EQ(value, u"untouched");
    EXPECT_FALSE(m_store.WriteValue(kKey, u"BackUpFolder", u"/x"));
    EXPECT_FALSE(PathExists(m_path));  // keys are never created
}

TEST_F(SettingsStoreTest, WritesReplaceOrAddWithinTheKeyAndKeepTheRest) {
    WriteFile("# kept\n[" + std::string("HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar") +
              "]\nA=1\n\n[Other]\nBackUpFolder=other\n");
    ASSERT_TRUE(m_store.WriteValue(kKey, u"A", u"2"));
    ASSERT_TRUE(m_store.WriteValue(kKey, u"BackUpFolder", u"D:\\店铺备份"));
    // A is replaced where it stands; the new value goes after the key's last value and before the
    // blank line, and the same name under Other stays as it was.
    EXPECT_EQ(FileText(),
              "# kept\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nA=2\n"
              "BackUpFolder=D:\\店铺备份\n\n[Other]\nBackUpFolder=other\n");
    EXPECT_FALSE(m_store.WriteValue(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\None", u"A", u"1"));
}

TEST_F(SettingsStoreTest, RefusesTextsThatWouldBreakTheFile) {
    WriteFile("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\n");
    const std::string before = FileText();
    // A line break would start a new section, outer spaces would be lost when read back, and an
    // equals sign in the name would shift where the value begins.
    EXPECT_FALSE(m_store.WriteValue(kKey, u"A", u"line\n[Injected]"));
    EXPECT_FALSE(m_store.WriteValue(kKey, u"A", u" padded "));
    EXPECT_FALSE(m_store.WriteValue(kKey, u"A=B", u"x"));
    EXPECT_FALSE(m_store.WriteValue(kKey, u"", u"x"));
    EXPECT_EQ(FileText(), before);
}

TEST_F(SettingsStoreTest, KeepsTheFileModeAndLeavesNoTemporaryFiles) {
    WriteFile("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\n");
    ASSERT_TRUE(SetOwnerOnly(m_path));
    ASSERT_TRUE(m_store.WriteValue(kKey, u"A", u"1"));
    EXPECT_EQ(FileMode(m_path), 0600u);
    EXPECT_EQ(ListFolder(m_folder.Path(), "*"), std::vector<std::string>{"registry.ini"});
}

TEST_F(SettingsStoreTest, ConcurrentWritersAllLand) {
    WriteFile("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\n");
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i) {
        // If a write could save text it had read before another thread's write landed, that other
        // value would vanish. Eight threads with ten writes each give this many chances to happen.
        writers.emplace_back([this, i] {
            const std::u16string name = u"Value" + std::u16string(1, char16_t(u'0' + i));
            for (int round = 0; round < 10; ++round) EXPECT_TRUE(m_store.WriteValue(kKey, name, u"x"));
        });
    }
    for (auto& writer : writers) writer.join();
    for (int i = 0; i < 8; ++i) {
        std::u16string value;
        const std::u16string name = u"Value" + std::u16string(1, char16_t(u'0' + i));
        EXPECT_EQ(m_store.ReadValue(kKey, name, value), SettingRead::Ok);
    }
}

TEST_F(SettingsStoreTest, EnvironmentNamesTheDefaultFile) {
    WriteFile("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nSqlServiceUnit=mssql-server\n");
    // The variable is gone again before the store is used, so the path must be taken when the
    // store is built.
    setenv("LEDGERHUB_REGISTRY", m_path.c_str(), 1);
    CSettingsStore fromEnvironment;
    unsetenv("LEDGERHUB_REGISTRY");
    EXPECT_EQ(fromEnvironment.FilePath(), m_path);
    std::u16string value;
    EXPECT_EQ(fromEnvironment.ReadValue(kKey, u"SqlServiceUnit", value), SettingRead::Ok);
    EXPECT_EQ(value, u"mssql-server");
    EXPECT_EQ(CSettingsStore().FilePath().substr(CSettingsStore().FilePath().rfind('/')),
              "/registry.ini");
}

}  // namespace
}  // namespace ledgerhub::platform
