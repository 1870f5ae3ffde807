#pragma once
// What DBCC CHECKDB is held to in the provider's tests: SQLite's own integrity_check on a
// read-write connection (a read-only one skips CHECK constraints), beside CHECKDB's report
// through the engine, on database files that the tests damage step by step.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "provider/DataFolder.h"
#include "provider/IntegrityCheck.h"

namespace ledgerhub::test {

// Each step on a connection of its own, so it sees the schema that the step before wrote.
inline bool Apply(const std::string& file, const std::vector<std::string>& steps) {
    for (const std::string& step : steps) {
        sqlite3* db = nullptr;
        const bool ok =
            sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, step.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok) ADD_FAILURE() << sqlite3_errmsg(db) << " in " << step;
        sqlite3_close(db);
        if (!ok) return false;
    }
    return true;
}

// SQLite's integrity_check of the file, the findings one a line; the error when it stopped.
inline std::string IntegrityCheckOf(const std::string& file) {
    sqlite3* db = nullptr;
    std::string found;
    sqlite3_stmt* check = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK) {
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(check)) == SQLITE_ROW) {
            if (!found.empty()) found += '\n';
            found += reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        }
        if (step != SQLITE_DONE) found += "<stopped: " + std::string(sqlite3_errmsg(db)) + ">";
    } else {
        found = "<not opened: " + std::string(sqlite3_errmsg(db)) + ">";
    }
    sqlite3_finalize(check);
    sqlite3_close(db);
    return found;
}

// CHECKDB's report through the engine, whole (the ABI's buffers are short).
inline std::string CheckReport(const std::string& data, const std::string& database,
                               std::string& error) {
    std::string report;
    if (!provider::CheckDatabaseIntegrity(
            provider::CDataFolder(data), database,
            [&](sqlite3_stmt* row) {
                report = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
                return true;
            },
            error)) {
        return "<failed>";
    }
    return report;
}

}  // namespace ledgerhub::test
