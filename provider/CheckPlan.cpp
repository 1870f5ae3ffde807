#include "provider/CheckPlan.h"

#include <algorithm>

#include "ledgerhub/platform/Text.h"
#include "provider/SqliteHandle.h"

namespace ledgerhub::provider {

namespace {

using platform::EqualsIgnoringAsciiCase;

std::optional<KeyCollation> CollationNamed(const std::string& name) {
    if (EqualsIgnoringAsciiCase(name, "BINARY")) return KeyCollation::Binary;
    if (EqualsIgnoringAsciiCase(name, "NOCASE")) return KeyCollation::NoCase;
    if (EqualsIgnoringAsciiCase(name, "RTRIM")) return KeyCollation::RTrim;
    return std::nullopt;
}

// SQLite's names for the rowid, unless a column took the name.
std::optional<std::string> RowidName(sqlite3* db, const std::string& table) {
    std::vector<std::string> columns;
    CSqliteStatement read(db, "SELECT name FROM pragma_table_xinfo(?1, 'main')");
    read.Bind(1, table);
    while (read.Step() == SQLITE_ROW) columns.push_back(read.Text(0));
    for (const char* name : {"rowid", "_rowid_", "oid"}) {
        if (std::none_of(columns.begin(), columns.end(), [&](const std::string& column) {
                return EqualsIgnoringAsciiCase(column, name);
            })) {
            return name;
        }
    }
    return std::nullopt;
}

// The key columns of an index that a scan can read as they are; nullopt for expressions and
// collations we cannot order by.
std::optional<std::vector<CheckedKey>> PlainKeys(sqlite3* db, const std::string& index) {
    std::vector<CheckedKey> keys;
    CSqliteStatement read(db,
                          "SELECT cid, name, \"desc\", coll FROM pragma_index_xinfo(?1, 'main') "
                          "WHERE key ORDER BY seqno");
    read.Bind(1, index);
    while (read.Step() == SQLITE_ROW) {
        const auto collation = CollationNamed(read.Text(3));
        if (read.Integer(0) < 0 || read.IsNull(1) || !collation) return std::nullopt;
        keys.push_back({read.Text(1), read.Integer(2) != 0, *collation});
    }
    if (keys.empty()) return std::nullopt;
    return keys;
}

// The scan must read the index's own entries: one that looks rows up in the table would only
// compare the table with itself.
bool ReadsIndexAlone(sqlite3* db, const std::string& scan) {
    CSqliteStatement plan(db, "EXPLAIN QUERY PLAN " + scan);
    int steps = 0;
    bool covering = false;
    while (plan.Step() == SQLITE_ROW) {
        ++steps;
        covering = plan.Text(3).find("USING COVERING INDEX") != std::string::npos;
    }
    return steps == 1 && covering;
}

std::string ColumnList(const std::vector<std::string>& columns, const std::string& rowid) {
    std::string list;
    for (const std::string& column : columns) list += QuotedName(column) + ", ";
    return list + rowid;
}

// Fills in the scans, or leaves the table to integrity_check.
void PlanScans(sqlite3* db, CheckedTable& table, bool anyPartial) {
    const auto rowid = RowidName(db, table.name);
    if (!rowid || anyPartial) return;
    const std::string from = " FROM main." + QuotedName(table.name);
    std::vector<std::string> columns;
    for (CheckedIndex& index : table.indexes) {
        auto keys = PlainKeys(db, index.name);
        if (!keys) return;
        index.keys = std::move(*keys);
        std::vector<std::string> names;
        std::vector<int> positions;
        for (const CheckedKey& key : index.keys) {
            names.push_back(key.column);
            const auto known = std::find(columns.begin(), columns.end(), key.column);
            positions.push_back(static_cast<int>(known - columns.begin()));
            if (known == columns.end()) columns.push_back(key.column);
        }
        index.scan =
            "SELECT " + ColumnList(names, *rowid) + from + " INDEXED BY " + QuotedName(index.name);
        if (!ReadsIndexAlone(db, index.scan)) return;
        table.scanColumns.push_back(std::move(positions));
    }
    for (auto& positions : table.scanColumns) {
        positions.push_back(static_cast<int>(columns.size()));
    }
    table.scan = "SELECT " + ColumnList(columns, *rowid) + from + " NOT INDEXED";
    table.scanned = true;
}

}  // namespace

std::string QuotedName(std::string_view name) {
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + '"';
}

std::optional<CCheckPlan> CCheckPlan::Read(sqlite3* db, std::string& error) {
    CCheckPlan plan;
    // Index order is text order in the database's own encoding; the scans see UTF-8.
    CSqliteStatement encoding(db, "PRAGMA main.encoding");
    const bool utf8 = encoding.Step() == SQLITE_ROW && encoding.Text(0) == "UTF-8";
    CSqliteStatement tables(db,
                            "SELECT name, wr FROM pragma_table_list "
                            "WHERE schema = 'main' AND type IN ('table', 'shadow')");
    CSqliteStatement indexes(db,
                             "SELECT name, \"unique\", partial FROM pragma_index_list(?1, 'main')");
    int step = SQLITE_ROW;
    while ((step = tables.Step()) == SQLITE_ROW) {
        CheckedTable table;
        table.name = tables.Text(0);
        bool anyPartial = false;
        sqlite3_reset(indexes.Get());
        indexes.Bind(1, table.name);
        int indexStep = SQLITE_ROW;
        while ((indexStep = indexes.Step()) == SQLITE_ROW) {
            CheckedIndex& index = table.indexes.emplace_back();
            index.name = indexes.Text(0);
            index.unique = indexes.Integer(1) != 0;
            anyPartial = anyPartial || indexes.Integer(2) != 0;
        }
        if (indexStep != SQLITE_DONE) {
            step = indexStep;
            break;
        }
        if (table.indexes.empty()) continue;
        if (utf8 && tables.Integer(1) == 0) PlanScans(db, table, anyPartial);
        plan.m_tables.push_back(std::move(table));
    }
    if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return std::nullopt;
    }
    return plan;
}

}  // namespace ledgerhub::provider
