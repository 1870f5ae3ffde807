/*
 * Writes the raw bytes of a configuration file into a temporary folder, reads them back with
 * ReadConfigFile and compares the ten entries as UTF-8. The rows vary the encoding, the line ends
 * and the INI syntax, and a row lists just the entries that should hold text. A separate test
 * reads a path where no file exists.
 */
#include "setupdeck/ConfigFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace setupdeck {
namespace {

struct ConfigCase {
    const char* name;
    std::string bytes;
    // Entry number to its text in UTF-8; every other entry is empty.
    std::map<int, std::string> expected;
};

// GoogleTest finds this overload through the argument's namespace and uses it to describe a
// failing row; without it the raw bytes of the struct would be printed.
void PrintTo(const ConfigCase& configCase, std::ostream* out) { *out << configCase.name; }

class ConfigFileTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigFileTest, ReadsTheTenEntries) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QString::fromLatin1(CONFIG_FILE_NAME));
    // Opened without text mode, so the bytes, line ends included, reach the disk as given. Closing
    // flushes them before the reader opens the file.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().bytes.data(), static_cast<qint64>(GetParam().bytes.size()));
    file.close();

    const ConfigEntries entries = ReadConfigFile(path);
    for (int n = 1; n <= CONFIG_ENTRY_COUNT; ++n) {
        // Keys count from 1 and the array from 0, so key 6 is entries[5]. A key missing from the
        // map must read as empty, which also catches text landing in the wrong entry.
        const auto found = GetParam().expected.find(n);
        const std::string expected = found == GetParam().expected.end() ? "" : found->second;
        EXPECT_EQ(entries[n - 1].toStdString(), expected) << "entry " << n;
    }
}

// In IniRules, "[ zor ]" matches despite blanks and case, and blanks and quotes around a value are
// dropped. The keys 01 and 11, the comment and the bare 2 give nothing, and of the two lines for 3
// the first wins.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigFileTest,
    ::testing::Values(
        ConfigCase{"Utf8WithChinesePaths",
                   "[ZOR]\n1=安装指南.txt\n2=安装程序\\setup.sh /q\n6=exit\n",
                   {{1, "安装指南.txt"}, {2, "安装程序\\setup.sh /q"}, {6, "exit"}}},
        // The same text as written by Chinese Windows: 安装指南 and 安装程序 in GB18030.
        ConfigCase{"Gb18030WithChinesePaths",
                   "[ZOR]\r\n1=\xB0\xB2\xD7\xB0\xD6\xB8\xC4\xCF.txt\r\n"
                   "2=\xB0\xB2\xD7\xB0\xB3\xCC\xD0\xF2\\setup.sh /q\r\n6=exit\r\n",
                   {{1, "安装指南.txt"}, {2, "安装程序\\setup.sh /q"}, {6, "exit"}}},
        // A GB18030 character whose second byte is 'e': the text must not be read byte-wise.
        ConfigCase{"Gb18030TrailByteIsNotAsciiText", "[ZOR]\n6=\x81\x65xit\n", {{6, "乪xit"}}},
        ConfigCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF[ZOR]\r\n2=setup.sh\r\n", {{2, "setup.sh"}}},
        ConfigCase{"AllTenKeysAreRead",
                   "[ZOR]\n1=a\n2=b\n3=c\n4=d\n5=e\n6=f\n7=g\n8=h\n9=i\n10=j\n",
                   {{1, "a"},
                    {2, "b"},
                    {3, "c"},
                    {4, "d"},
                    {5, "e"},
                    {6, "f"},
                    {7, "g"},
                    {8, "h"},
                    {9, "i"},
                    {10, "j"}}},
        ConfigCase{"IniRules",
                   "[Other]\n2=elsewhere\n"
                   "[ zor ]\n 3 = \"docs\\read me.txt\" \n5='notes.htm'\n"
                   "01=leading zero\n11=eleven\n;2=comment\n2\nno key line\n"
                   "3=second occurrence\n",
                   {{3, "docs\\read me.txt"}, {5, "notes.htm"}}},
        ConfigCase{"OtherSectionOnly", "[Setup]\n2=setup.sh\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigFileMissingTest, GivesEmptyEntries) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const QString& entry : ReadConfigFile(folder.filePath("Config.lst"))) {
        EXPECT_TRUE(entry.isEmpty());
    }
}

}  // namespace
}  // namespace setupdeck
