#pragma once
// Owning handles of SQLite connections and statements, opened the one way the provider uses
// them: rollback journal, full sync, a busy timeout, defensive mode and the catalogue's path
// function. A handle is used by one thread at a time.

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ledgerhub::provider {

inline constexpr int kBusyTimeoutMs = 10000;

enum class OpenMode {
    ReadWrite,  // an existing database
    Create,     // created when missing
    Immutable,  // read-only, no locks: a backup file nobody writes
    Memory,     // a private database in memory (the path is not used)
};

class CSqliteDb {
public:
    CSqliteDb() = default;
    ~CSqliteDb();
    CSqliteDb(CSqliteDb&& other) noexcept;
    CSqliteDb& operator=(CSqliteDb&& other) noexcept;
    CSqliteDb(const CSqliteDb&) = delete;
    CSqliteDb& operator=(const CSqliteDb&) = delete;

    // dataFolder (with a trailing '/') is what relative catalogue paths are relative to.
    bool Open(const std::string& path, OpenMode mode, const std::string& dataFolder);
    void Close();

    sqlite3* Get() const { return m_db; }
    bool IsOpen() const { return m_db != nullptr; }
    // Runs statements that yield no rows we need.
    bool Exec(const char* sql);
    std::string LastError() const;

private:
    sqlite3* m_db = nullptr;
};

class CSqliteStatement {
public:
    CSqliteStatement(sqlite3* db, std::string_view sql);
    ~CSqliteStatement();
    CSqliteStatement(const CSqliteStatement&) = delete;
    CSqliteStatement& operator=(const CSqliteStatement&) = delete;

    bool IsReady() const { return m_statement != nullptr; }
    sqlite3_stmt* Get() const { return m_statement; }

    // Indices start at 1. Binding to a statement that failed to prepare does nothing.
    CSqliteStatement& Bind(int index, std::string_view text);
    CSqliteStatement& Bind(int index, std::int64_t value);
    CSqliteStatement& Bind(int index, std::span<const std::uint8_t> blob);
    CSqliteStatement& BindNull(int index);

    // SQLITE_ROW, SQLITE_DONE or an error code (also when the statement failed to prepare).
    int Step();
    // Steps to the end; true when it got there without an error.
    bool Run();

    std::string Text(int column) const;
    std::int64_t Integer(int column) const;
    std::vector<std::uint8_t> Blob(int column) const;
    bool IsNull(int column) const;

private:
    sqlite3_stmt* m_statement = nullptr;
};

// "file:" URI of a path, for options such as immutable=1.
std::string FileUri(const std::string& path, std::string_view query);

}  // namespace ledgerhub::provider
