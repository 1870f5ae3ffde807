#pragma once
// Which tables of a database DBCC CHECKDB may check by comparing sequential scans, and what it
// needs to know of their indexes to do so. A table that does not fit (WITHOUT ROWID, an index on
// expressions or with a WHERE clause, a collation other than SQLite's own) is left to
// integrity_check. Read on a connection that one thread uses at a time.

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledgerhub::provider {

enum class KeyCollation { Binary, NoCase, RTrim };

struct CheckedKey {
    std::string column;
    bool descending = false;
    KeyCollation collation = KeyCollation::Binary;
};

struct CheckedIndex {
    std::string name;
    bool unique = false;
    std::vector<CheckedKey> keys;
    // Selects the key columns and the rowid from the index alone.
    std::string scan;
};

struct CheckedTable {
    std::string name;
    // False: integrity_check(name) checks the table and its indexes instead.
    bool scanned = false;
    std::vector<CheckedIndex> indexes;
    // Selects every index's key columns and the rowid from the table alone.
    std::string scan;
    // Where each index's key columns and the rowid are in the table scan's rows.
    std::vector<std::vector<int>> scanColumns;
};

class CCheckPlan {
public:
    // The tables of the main schema that have indexes; nullopt with the reason when the schema
    // cannot be read.
    static std::optional<CCheckPlan> Read(sqlite3* db, std::string& error);

    const std::vector<CheckedTable>& Tables() const { return m_tables; }

private:
    std::vector<CheckedTable> m_tables;
};

// A name as an SQL identifier, whatever it holds.
std::string QuotedName(std::string_view name);

}  // namespace ledgerhub::provider
