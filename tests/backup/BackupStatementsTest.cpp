#include "ledgerhub/backup/BackupStatements.h"

#include "ledgerhub/backup/BackupRoot.h"
#include "tests/backup/BackupTestSupport.h"

#include <gtest/gtest.h>

namespace ledgerhub::backup {
namespace {

using BackupStatementsTest = test::InstallationTest;

// BackUpCompression as each backup reads it, and the statements that follow from it: one root
// object throughout, so a change of the file is seen without a restart.
TEST_F(BackupStatementsTest, BackupsAreCompressedUnlessTheSettingIsZero) {
    const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\n";
    const std::u16string compressed = u", COMPRESSION";
    struct Case {
        const char* name;
        std::string file;
        std::u16string option;
    } cases[] = {
        {"absent", key + "BackUpFolder=/srv\n", compressed},
        {"one", key + "BackUpCompression=1\n", compressed},
        {"zero", key + "BackUpCompression=0\n", u""},
        {"zero among blanks", key + "BackUpCompression= 0 \n", u""},
        {"empty", key + "BackUpCompression=\n", compressed},
        {"a word", key + "BackUpCompression=no\n", compressed},
        {"two zeros", key + "BackUpCompression=00\n", compressed},
        {"no key", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\nBackUpCompression=0\n", compressed},
        {"no file", "", compressed},
    };
    const CBackupRoot root = BackupRoot();
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        platform::RemoveFile(Registry());
        if (!each.file.empty()) test::WriteText(Registry(), each.file);
        const BackupCompression compression = root.Compression();
        EXPECT_EQ(BackupStatement(u"VRN_Data", u"/b/it's.bak", compression),
                  u"BACKUP DATABASE [VRN_Data] TO DISK = '/b/it''s.bak' WITH NOFORMAT, NOINIT, "
                  u"SKIP, NOREWIND, NOUNLOAD" +
                      each.option);
    }
    // The copy a restore takes first, while the store's writers wait, is plain whatever the
    // setting.
    EXPECT_EQ(TailBackupStatement(u"VRN_Demo", u"/b/恢复前备份-1.bak"),
              u"BACKUP DATABASE [VRN_Demo] TO DISK = '/b/恢复前备份-1.bak' WITH NOFORMAT, "
              u"NOINIT, SKIP, NOREWIND, NOUNLOAD, NORECOVERY");
}

}  // namespace
}  // namespace ledgerhub::backup
