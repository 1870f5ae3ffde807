#pragma once
// What the backup tests share: an installation in a temporary folder (settings file with the
// backup root, program log, the embedded provider's databases), a drive list the test sets up,
// and small helpers to look at files and databases.

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupRoot.h"
#include "ledgerhub/backup/BackupSite.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/ProgramLog.h"
#include "tests/support/EmbeddedProviderData.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ledgerhub::test {

// A machine's drives as the test sets them up.
class CFakeDrives final : public backup::IDriveList {
public:
    std::vector<std::string> FixedDrives() const override { return drives; }
    std::string SystemDrive() const override { return system; }
    std::optional<std::uint64_t> FreeBytes(const std::string& drive) const override {
        const auto found = free.find(drive);
        if (found == free.end()) return std::nullopt;
        return found->second;
    }

    std::vector<std::string> drives;
    std::string system;
    std::map<std::string, std::uint64_t> free;
};

inline constexpr std::uint64_t kGB = 1024ull * 1024 * 1024;
// How a compressed backup file starts.
inline constexpr std::string_view kCompressedBackupMagic = "LHBAKZS1";

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadText(const std::string& path) {
    return platform::ReadWholeFile(path, 1 << 20).value_or("<missing>");
}

inline std::string Utf8(std::u16string_view text) { return platform::WideToUtf8(text); }

// The text as it goes between single quotes in a statement.
inline std::string SqlText(std::string_view text) {
    std::string quoted;
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted;
}

// An installation in a temporary folder: the settings file records the backup root below it.
class InstallationTest : public ::testing::Test {
protected:
    InstallationTest() { WriteSettings(""); }

    std::string Registry() const { return m_folder.File("registry.ini"); }
    // The settings file with the backup root and the given value lines after it.
    void WriteSettings(const std::string& lines) const {
        WriteText(Registry(), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nBackUpFolder=" +
                                  Root() + "\n" + lines);
    }
    std::string Root() const { return m_folder.File("店铺备份"); }
    std::string StoreFolder(std::u16string_view store) const { return Root() + "/" + Utf8(store); }
    std::string RealFolder() const { return StoreFolder(db::kRealStoreName); }
    std::string DemoFolder() const { return StoreFolder(db::kDemoStoreName); }

    backup::CBackupRoot BackupRoot() const {
        return backup::CBackupRoot(platform::CSettingsStore(Registry()), m_drives);
    }
    backup::BackupSite Site(std::u16string_view provider = db::kProviderLibrary) const {
        return {BackupRoot(), std::u16string(provider), m_folder.Path()};
    }
    // Makes the root and both store folders.
    void MakeFolders() const {
        bool ready = false;
        BackupRoot().ResolveBackupRoot(ready);
        ASSERT_TRUE(ready);
    }

    std::vector<std::string> LogLines() const {
        std::istringstream text(
            platform::ReadWholeFile(platform::CProgramLog(m_folder.Path()).FilePath(), 1 << 20)
                .value_or(""));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) lines.push_back(line.substr(24));
        return lines;
    }

    std::vector<std::string> Files(const std::string& folder) const {
        auto names = platform::ListFolder(folder, "*");
        std::sort(names.begin(), names.end());
        return names;
    }

    CTempFolder m_folder;
    std::shared_ptr<CFakeDrives> m_drives = std::make_shared<CFakeDrives>();
};

// The installation with the embedded provider's databases.
class BackupTest : public InstallationTest {
protected:
    std::string Query(const std::string& database, const std::string& sql) const {
        const auto run = m_data.Ctl({"query", database, sql});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return run.output;
    }
    void Exec(const std::string& database, const std::string& statement) const {
        const auto run = m_data.Ctl({"exec", database, statement});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
    }
    // One product row, so that each database holds something of its own.
    void MarkDatabase(const std::string& database, const std::string& name) const {
        Exec(database,
             "insert into tblProduct(Code, Name) values ('" + name + "', '" + name + "')");
    }
    std::string Products(const std::string& database) const {
        return Query(database, "select Name from tblProduct order by ID");
    }
    // Every row of every table of the database, table by table in name order, each in row
    // order: what a restore must give back.
    std::string StoreRows(const std::string& database) const {
        std::istringstream tables(
            Query(database, "select name from sqlite_master where type = 'table' order by name"));
        std::string rows;
        for (std::string table; std::getline(tables, table);)
            rows +=
                "[" + table + "]\n" + Query(database, "select * from " + table + " order by rowid");
        return rows;
    }
    // "zstd" for a compressed backup file, "plain" for one as it is, as both the provider's
    // header list and the file's first bytes say; otherwise what each of them says.
    std::string BackupFormat(const std::string& file) const {
        const std::string header =
            Query("master", "RESTORE HEADERONLY FROM DISK = '" + SqlText(file) + "'");
        // DatabaseName, BackupType, Compressed, ...
        std::istringstream fields(header);
        std::string compressed;
        for (int field = 0; field < 3; ++field) std::getline(fields, compressed, '\t');
        std::string start(kCompressedBackupMagic.size(), '\0');
        std::ifstream(file, std::ios::binary).read(start.data(), std::streamsize(start.size()));
        const bool magic = start == kCompressedBackupMagic;
        if (compressed == "1" && magic) return "zstd";
        if (compressed == "0" && !magic) return "plain";
        return "Compressed=" + compressed + (magic ? " with" : " without") + " the magic bytes";
    }
    std::string DatabaseRow(const std::string& database) const {
        return Query("master",
                     "select filename, logfilename, status from sysdatabases where "
                     "name = '" +
                         database + "'");
    }

    CEmbeddedProviderData m_data;
};

}  // namespace ledgerhub::test
