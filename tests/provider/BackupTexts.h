/*
 * Builds the statements by joining strings. Paths and logical names go through Quoted, while a
 * database name is put between brackets as it stands, so it must hold no closing bracket. Move
 * gives one clause for the options of RestoreStatement, and callers join several with commas.
 */
#pragma once
// The backup and restore statements the provider tests send, and whole-file reads and writes
// for making damaged copies of backups.

#include <fstream>
#include <iterator>
#include <string>

namespace ledgerhub::test {

inline std::string Quoted(const std::string& text) {
    std::string quoted = "N'";
    for (const char c : text) {
        quoted += c;
        // A quote is doubled to stay inside the literal: a's becomes N'a''s'.
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

inline std::string BackupStatement(const std::string& database, const std::string& path) {
    return "BACKUP DATABASE [" + database + "] TO DISK = " + Quoted(path) +
           " WITH NOFORMAT, NOINIT, SKIP, NOREWIND, NOUNLOAD";
}

inline std::string VerifyStatement(const std::string& path) {
    return "RESTORE VERIFYONLY FROM DISK = " + Quoted(path);
}

// WITH is written in every case, so options must hold at least one clause.
inline std::string RestoreStatement(const std::string& database, const std::string& path,
                                    const std::string& options) {
    return "RESTORE DATABASE [" + database + "] FROM DISK = " + Quoted(path) + " WITH " + options;
}

inline std::string Move(const std::string& logical, const std::string& path) {
    return "MOVE " + Quoted(logical) + " TO " + Quoted(path);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace ledgerhub::test
