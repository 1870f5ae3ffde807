#pragma once
// Which tables of a database DBCC CHECKDB may check by comparing a scan of the table with the
// records of its indexes, and what it needs to know of their indexes to do so. A table that does
// not fit (WITHOUT ROWID, an index on expressions or with a WHERE clause, a collation other than
// SQLite's own, a database in WAL mode or not in UTF-8) is left to integrity_check. Read on a
// connection that one thread uses at a time.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledgerhub::provider {

enum class KeyCollation { Binary, NoCase, RTrim };

// What SQLite makes of a column's value before it writes it into an index record.
enum class KeyAffinity { Blob, Text, Numeric };

struct CheckedKey {
    std::string column;
    bool descending = false;
    KeyCollation collation = KeyCollation::Binary;
    KeyAffinity affinity = KeyAffinity::Blob;
};

struct CheckedIndex {
    std::string name;
    bool unique = false;
    std::vector<CheckedKey> keys;
    // The index's b-tree: records of its key values and the rowid.
    std::uint32_t rootPage = 0;
};

struct CheckedTable {
    std::string name;
    // False: integrity_check(name) checks the table and its indexes instead.
    bool scanned = false;
    std::vector<CheckedIndex> indexes;
    // Selects every index's key columns and the rowid from the table alone.
    std::string scan;
    // The affinity of each of the scan's columns.
    std::vector<KeyAffinity> scanAffinities;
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
