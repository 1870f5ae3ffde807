#pragma once
// Damages a store database the way a bad disk or a crashed tool does while every page still
// reads: an index on tblProduct(Code) whose schema then claims it covers Name, so the index no
// longer matches its table. The file's bytes are whole, so a backup of it verifies; only an
// integrity check finds it. Needs no connection of this thread open on the database.

#include <sqlite3.h>

#include <string>

namespace ledgerhub::test {

inline constexpr const char* kDamagedIndexName = "ixDamagedProbe";

inline bool DamageAnIndex(const std::string& dataFile) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(dataFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_exec(db,
                            "CREATE INDEX ixDamagedProbe ON tblProduct(Code);"
                            "INSERT INTO tblProduct(Code, Name, CostPrice) VALUES "
                            "('P1', 'first', 1), ('P2', 'second', 2);"
                            "PRAGMA writable_schema = ON;"
                            "UPDATE sqlite_master SET sql = 'CREATE INDEX ixDamagedProbe ON "
                            "tblProduct(Name)' WHERE name = 'ixDamagedProbe';"
                            "PRAGMA writable_schema = OFF;",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    // Other connections reread the schema only when its version moves.
    int version = 0;
    sqlite3_stmt* read = nullptr;
    if (ok && sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &read, nullptr) == SQLITE_OK &&
        sqlite3_step(read) == SQLITE_ROW)
        version = sqlite3_column_int(read, 0);
    sqlite3_finalize(read);
    const std::string bump = "PRAGMA schema_version = " + std::to_string(version + 1);
    ok =
        ok && version > 0 && sqlite3_exec(db, bump.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

}  // namespace ledgerhub::test
