/*
 * Works out from the schema how the indexes of each table in the main database can be checked.
 * Read lists the tables that have indexes, and PlanScans tries to give each one a single SELECT
 * that yields the key columns of all its indexes plus the rowid. Where that is not possible the
 * table stays in the plan with scanned unset, which leaves it to integrity_check. Users of the
 * plan must therefore look at scanned before the scan fields, which may be partly filled.
 */
#include "provider/CheckPlan.h"

#include <algorithm>
#include <cstdint>

#include "ledgerhub/platform/Text.h"
#include "provider/SqliteHandle.h"

namespace ledgerhub::provider {

namespace {

using platform::EqualsIgnoringAsciiCase;

// Knows SQLite's three built-in collations; with any other, PlainKeys gives up on the index.
std::optional<KeyCollation> CollationNamed(const std::string& name) {
    if (EqualsIgnoringAsciiCase(name, "BINARY")) return KeyCollation::Binary;
    if (EqualsIgnoringAsciiCase(name, "NOCASE")) return KeyCollation::NoCase;
    if (EqualsIgnoringAsciiCase(name, "RTRIM")) return KeyCollation::RTrim;
    return std::nullopt;
}

// SQLite's rules for a declared type, in its order: the last of CHAR, CLOB or TEXT; else BLOB
// after NUMERIC or REAL; else REAL, FLOA or DOUB; INT anywhere wins at once. An index record
// holds INTEGER and REAL values as NUMERIC does.
KeyAffinity AffinityOf(const std::string& declared) {
    if (declared.empty()) return KeyAffinity::Blob;
    // Packs four letters into 32 bits, the first on top. The loop keeps the last four lower-cased
    // characters in the same form, so one comparison finds a word anywhere: in "VARCHAR(10)" the
    // window reads "char" at the R and the type becomes Text.
    constexpr auto tag = [](const char* name) {
        return static_cast<std::uint32_t>(name[0]) << 24 |
               static_cast<std::uint32_t>(name[1]) << 16 |
               static_cast<std::uint32_t>(name[2]) << 8 | static_cast<std::uint32_t>(name[3]);
    };
    // Starting at Numeric gives types with none of the words, such as DECIMAL, their affinity.
    enum class Found { Numeric, Text, Blob, Real } found = Found::Numeric;
    std::uint32_t last = 0;
    for (const char c : declared) {
        last = last << 8 | static_cast<unsigned char>(platform::LowerAscii(c));
        if (last == tag("char") || last == tag("clob") || last == tag("text")) {
            found = Found::Text;
        } else if (last == tag("blob") && (found == Found::Numeric || found == Found::Real)) {
            found = Found::Blob;
        } else if ((last == tag("real") || last == tag("floa") || last == tag("doub")) &&
                   found == Found::Numeric) {
            found = Found::Real;
        } else if ((last & 0xFFFFFF) == (tag("_int") & 0xFFFFFF)) {
            // The mask drops the oldest of the four letters, leaving "int". "POINT" thus ends as
            // Numeric, and so does "CHARINT", although Text was found first.
            return KeyAffinity::Numeric;
        }
    }
    if (found == Found::Text) return KeyAffinity::Text;
    return found == Found::Blob ? KeyAffinity::Blob : KeyAffinity::Numeric;
}

struct TableColumn {
    std::string name;
    KeyAffinity affinity = KeyAffinity::Blob;
};

// table_xinfo also lists hidden and generated columns, which table_info omits, so a position in
// this vector equals the column number that PlainKeys gets from the index.
std::vector<TableColumn> ColumnsOf(sqlite3* db, const std::string& table, bool strict) {
    std::vector<TableColumn> columns;
    CSqliteStatement read(db, "SELECT name, type FROM pragma_table_xinfo(?1, 'main')");
    read.Bind(1, table);
    while (read.Step() == SQLITE_ROW) {
        const std::string type = read.Text(1);
        // A STRICT table keeps an ANY column's values as they come.
        const bool any = strict && EqualsIgnoringAsciiCase(type, "ANY");
        columns.push_back({read.Text(0), any ? KeyAffinity::Blob : AffinityOf(type)});
    }
    return columns;
}

// SQLite's names for the rowid, unless a column took the name.
std::optional<std::string> RowidName(const std::vector<TableColumn>& columns) {
    for (const char* name : {"rowid", "_rowid_", "oid"}) {
        if (std::none_of(columns.begin(), columns.end(), [&](const TableColumn& column) {
                return EqualsIgnoringAsciiCase(column.name, name);
            })) {
            return name;
        }
    }
    // With all three names taken, no SELECT can reach the rowid, and PlanScans leaves the table
    // unscanned.
    return std::nullopt;
}

// The key columns of an index that a scan can read as they are; nullopt for expressions and
// collations we cannot order by.
std::optional<std::vector<CheckedKey>> PlainKeys(sqlite3* db, const std::string& index,
                                                 const std::vector<TableColumn>& columns) {
    std::vector<CheckedKey> keys;
    // index_xinfo also returns columns that are stored but not part of the key, such as the rowid
    // at the end; "WHERE key" drops them.
    CSqliteStatement read(db,
                          "SELECT cid, name, \"desc\", coll FROM pragma_index_xinfo(?1, 'main') "
                          "WHERE key ORDER BY seqno");
    read.Bind(1, index);
    while (read.Step() == SQLITE_ROW) {
        const auto collation = CollationNamed(read.Text(3));
        const std::int64_t column = read.Integer(0);
        // SQLite gives -1 for the rowid and -2 for an expression, and neither has a column name.
        // The upper bound guards the lookup in columns below.
        if (column < 0 || static_cast<std::size_t>(column) >= columns.size() || read.IsNull(1) ||
            !collation) {
            return std::nullopt;
        }
        keys.push_back({read.Text(1), read.Integer(2) != 0, *collation,
                        columns[static_cast<std::size_t>(column)].affinity});
    }
    if (keys.empty()) return std::nullopt;
    return keys;
}

std::uint32_t RootPageOf(sqlite3* db, const std::string& index) {
    CSqliteStatement read(db,
                          "SELECT rootpage FROM main.sqlite_schema WHERE type = 'index' AND "
                          "name = ?1");
    read.Bind(1, index);
    const std::int64_t page = read.Step() == SQLITE_ROW ? read.Integer(0) : 0;
    // SQLite numbers pages from 1 in 32 bits, so 0 is free to mean that no usable root page was
    // found.
    return page > 0 && page <= UINT32_MAX ? static_cast<std::uint32_t>(page) : 0;
}

// The rowid comes last, at the position PlanScans appends to every index's list; the two must stay
// in step.
std::string ColumnList(const std::vector<std::string>& columns, const std::string& rowid) {
    std::string list;
    for (const std::string& column : columns) list += QuotedName(column) + ", ";
    return list + rowid;
}

// Fills in the scans, or leaves the table to integrity_check.
void PlanScans(sqlite3* db, CheckedTable& table, bool strict, bool anyPartial) {
    const std::vector<TableColumn> tableColumns = ColumnsOf(db, table.name, strict);
    const auto rowid = RowidName(tableColumns);
    // A partial index holds records for only some rows, so a scan of the whole table would not
    // match it. One such index rules out the scan for all the table's indexes.
    if (!rowid || anyPartial) return;
    // Holds each key column once, however many indexes use it. Indexes on (a, b) and (b, c) give
    // the columns a, b, c and the positions {0, 1} and {1, 2}; with the rowid at 3 these become
    // {0, 1, 3} and {1, 2, 3}.
    std::vector<std::string> columns;
    for (CheckedIndex& index : table.indexes) {
        auto keys = PlainKeys(db, index.name, tableColumns);
        index.rootPage = RootPageOf(db, index.name);
        if (!keys || index.rootPage == 0) return;
        index.keys = std::move(*keys);
        std::vector<int> positions;
        for (const CheckedKey& key : index.keys) {
            const auto known = std::find(columns.begin(), columns.end(), key.column);
            // For a new column the search ends at columns.end(), whose distance is the position
            // push_back is about to give it.
            positions.push_back(static_cast<int>(known - columns.begin()));
            if (known == columns.end()) {
                columns.push_back(key.column);
                table.scanAffinities.push_back(key.affinity);
            }
        }
        table.scanColumns.push_back(std::move(positions));
    }
    // The rowid's position is known only now that all indexes have added their columns.
    for (auto& positions : table.scanColumns) {
        positions.push_back(static_cast<int>(columns.size()));
    }
    table.scanAffinities.push_back(KeyAffinity::Blob);
    // NOT INDEXED keeps SQLite from answering out of a covering index, which would compare an
    // index with itself instead of with the table.
    table.scan = "SELECT " + ColumnList(columns, *rowid) + " FROM main." + QuotedName(table.name) +
                 " NOT INDEXED";
    table.scanned = true;
}

}  // namespace

// Doubles each quote inside the name, as SQL asks: a"b becomes "a""b".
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
    // Index records are read from the file, which in WAL mode is not yet the database.
    CSqliteStatement journal(db, "PRAGMA main.journal_mode");
    const bool fileIsDatabase = journal.Step() == SQLITE_ROW && journal.Text(0) != "wal";
    // Leaves out views and virtual tables, but keeps the shadow tables in which virtual tables
    // store their data.
    CSqliteStatement tables(db,
                            "SELECT name, wr, strict FROM pragma_table_list "
                            "WHERE schema = 'main' AND type IN ('table', 'shadow')");
    CSqliteStatement indexes(db,
                             "SELECT name, \"unique\", partial FROM pragma_index_list(?1, 'main')");
    int step = SQLITE_ROW;
    while ((step = tables.Step()) == SQLITE_ROW) {
        CheckedTable table;
        table.name = tables.Text(0);
        bool anyPartial = false;
        // One statement serves all tables, and SQLite refuses to bind to a statement that has been
        // stepped and not reset.
        sqlite3_reset(indexes.Get());
        indexes.Bind(1, table.name);
        int indexStep = SQLITE_ROW;
        while ((indexStep = indexes.Step()) == SQLITE_ROW) {
            CheckedIndex& index = table.indexes.emplace_back();
            index.name = indexes.Text(0);
            index.unique = indexes.Integer(1) != 0;
            anyPartial = anyPartial || indexes.Integer(2) != 0;
        }
        // Hands the inner failure to the check after the loop, so an incomplete index list is
        // reported and never planned.
        if (indexStep != SQLITE_DONE) {
            step = indexStep;
            break;
        }
        if (table.indexes.empty()) continue;
        // A WITHOUT ROWID table, where wr is 1, lacks the rowid each scan ends with. A table that
        // misses any of these conditions is still added below, unscanned.
        if (utf8 && fileIsDatabase && tables.Integer(1) == 0)
            PlanScans(db, table, tables.Integer(2) != 0, anyPartial);
        plan.m_tables.push_back(std::move(table));
    }
    if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return std::nullopt;
    }
    return plan;
}

}  // namespace ledgerhub::provider
