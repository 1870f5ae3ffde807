#pragma once
// The statements the provider understands, as the parser hands them over. Texts are UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ledgerhub::provider {

// An argument of exec: NULL, an integer or a text.
using ExecArgument = std::variant<std::monostate, std::int64_t, std::string>;

// Any other statement, rewritten for SQLite (no N prefixes, master..T made a schema name).
struct PlainSql {
    std::string sql;
};

struct AddLogin {
    std::string login;
    std::string password;
};

struct SetPassword {
    std::optional<std::string> oldPassword;  // NULL: not checked (server administrators only)
    std::string newPassword;
    std::string login;
};

struct AddServerRoleMember {
    std::string login;
    std::string role;
};

struct ExecProcedure {
    std::string name;
    std::vector<ExecArgument> arguments;
};

struct DropDatabase {
    std::string name;
};

struct BackupDatabase {
    std::string name;
    std::string disk;
    // NORECOVERY: the database is left restoring once copied, so nothing changes it after the
    // copy (a tail-log backup before a restore, in SQL Server's words).
    bool recovery = true;
    // COMPRESSION: the pages are stored zstd-compressed; NO_COMPRESSION or neither: as they are.
    bool compression = false;
};

struct RestoreVerifyOnly {
    std::string disk;
};

// The backup's file list, from a backup that is whole in structure; its bytes are not read.
struct RestoreFileListOnly {
    std::string disk;
};

// What the backup holds and how it is stored: one row, as SQL Server's header list names it.
struct RestoreHeaderOnly {
    std::string disk;
};

struct FileMove {
    std::string logicalName;
    std::string path;
};

struct RestoreDatabase {
    std::string name;
    std::string disk;
    bool replace = false;
    bool recovery = true;
    std::vector<FileMove> moves;
};

// Also RESTORE DATABASE [X] WITH RECOVERY, without a file (disk empty): a database left
// restoring comes online with the file it has.
struct RestoreLog {
    std::string name;
    std::string disk;
    bool recovery = true;
};

// DBCC CHECKDB (name) [WITH NO_INFOMSGS]: SQLite's integrity_check of that database.
struct CheckDatabase {
    std::string name;
};

using Statement = std::variant<PlainSql, AddLogin, SetPassword, AddServerRoleMember, ExecProcedure,
                               DropDatabase, BackupDatabase, RestoreVerifyOnly, RestoreFileListOnly,
                               RestoreHeaderOnly, RestoreDatabase, RestoreLog, CheckDatabase>;

}  // namespace ledgerhub::provider
