#pragma once
// The server catalogue in the master database: the databases (sysdatabases) and the logins
// (syslogins, with salted password hashes, and their server roles). Each operation opens master
// for itself, so objects are cheap and any thread may use its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provider/DataFolder.h"

namespace ledgerhub::provider {

inline constexpr std::int64_t kMasterDbid = 1;
inline constexpr std::int64_t kFirstUserDbid = 5;

struct DatabaseRow {
    std::int64_t dbid = 0;
    std::string name;
    std::string file;     // absolute
    std::string logFile;  // absolute; empty when the database has no log file
    bool restoring = false;
};

struct LoginRow {
    std::string name;
    std::vector<std::string> roles;
    bool IsSysadmin() const;
};

class CCatalog {
public:
    explicit CCatalog(CDataFolder folder);

    bool Exists() const;
    bool CreateIfMissing();

    std::optional<DatabaseRow> FindDatabase(std::string_view name);
    std::vector<DatabaseRow> Databases();
    // Adds the database, or replaces its row keeping its dbid.
    bool PutDatabase(std::string_view name, const std::string& file, const std::string& logFile,
                     bool restoring);
    bool SetRestoring(std::string_view name, bool restoring);
    bool RemoveDatabase(std::string_view name);

    bool AddLogin(std::string_view name, std::string_view password);
    // With oldPassword, only when it is the login's current password.
    bool SetPassword(std::string_view name, std::string_view newPassword,
                     const std::optional<std::string>& oldPassword);
    bool AddRoleMember(std::string_view name, std::string_view role);
    // The login when the password is its own; nullopt otherwise.
    std::optional<LoginRow> CheckLogin(std::string_view name, std::string_view password);
    std::vector<LoginRow> Logins();

    const std::string& LastError() const { return m_error; }

private:
    bool OpenMaster(class CSqliteDb& db);
    bool Fail(std::string error);

    CDataFolder m_folder;
    std::string m_error;
};

}  // namespace ledgerhub::provider
