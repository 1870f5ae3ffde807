/*
 * Checks an index against its table by comparing two sums of entry hashes. DigestTableRows builds,
 * from one scan, the records that the table's indexes should hold; DigestIndexEntries reads the
 * records one index does hold and compares neighbours on the way; CompareDigests turns a
 * difference into a finding. Both digests must be made with the same key and from the same state
 * of the database, or they differ for a sound index. Damage empties outcome.digests, so a caller
 * has to look for that before it takes a digest to compare.
 */
#include "provider/IndexDigest.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "provider/IndexRecords.h"
#include "provider/SqliteHandle.h"

namespace ledgerhub::provider {

namespace {

// A value of the table scan as SQLite writes it into an index record: text that reads as a
// number becomes that number under NUMERIC affinity, a number becomes text under TEXT.
void Load(sqlite3_stmt* row, int column, KeyAffinity affinity, KeyValue& value) {
    sqlite3_value* read = sqlite3_column_value(row, column);
    value.type = affinity == KeyAffinity::Numeric ? sqlite3_value_numeric_type(read)
                                                  : sqlite3_value_type(read);
    // The slot is reused from row to row, so the members that the type does not name keep old
    // contents; readers go by the type alone.
    switch (value.type) {
        case SQLITE_INTEGER:
            value.integer = sqlite3_value_int64(read);
            break;
        case SQLITE_FLOAT:
            value.real = sqlite3_value_double(read);
            break;
        case SQLITE_TEXT: {
            // The text is asked for before its length, because the call may convert the value and
            // so change how many bytes it has.
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(read));
            value.bytes.assign(text == nullptr ? "" : text,
                               static_cast<std::size_t>(sqlite3_value_bytes(read)));
            break;
        }
        case SQLITE_BLOB: {
            const auto* blob = static_cast<const char*>(sqlite3_value_blob(read));
            value.bytes.assign(blob == nullptr ? "" : blob,
                               static_cast<std::size_t>(sqlite3_value_bytes(read)));
            break;
        }
        default:
            break;
    }
    // NULL and blobs keep their type under TEXT affinity, and text needs no change, so only the
    // numbers are rewritten.
    if (affinity != KeyAffinity::Text) return;
    if (value.type == SQLITE_INTEGER) {
        value.bytes = std::to_string(value.integer);
        value.type = SQLITE_TEXT;
    } else if (value.type == SQLITE_FLOAT) {
        // SQLite's own rendering of a real as text.
        char text[40];
        // The ! flag keeps a decimal point: 2.0 becomes "2.0", not "2".
        sqlite3_snprintf(sizeof text, text, "%!.15g", value.real);
        value.bytes = text;
        value.type = SQLITE_TEXT;
    }
}

// Addition, which wraps at 64 bits, makes the sum independent of the order in which entries come.
// With an exclusive-or two equal entries would cancel out; a sum counts both.
void AddEntry(IndexDigest& digest, const HashKey& key, std::span<const KeyValue* const> values) {
    CEntryHash hash(key);
    for (const KeyValue* value : values) hash.Add(*value);
    ++digest.entries;
    digest.sum += hash.Value();
}

int Sign(auto difference) { return (difference > 0) - (difference < 0); }

// SQLite's order of an integer and a real: exact, as with its long double comparison.
int CompareIntegerWithReal(std::int64_t integer, double real) {
    // The range tests come first because casting a real outside the integer's range is undefined.
    // NaN would pass both, but Decode in IndexRecords.cpp has made it NULL before it can reach
    // this comparison.
    if (real < -9223372036854775808.0) return 1;
    if (real >= 9223372036854775808.0) return -1;
    const auto truncated = static_cast<std::int64_t>(real);
    // Compared as integers, since converting to double would lose digits: 2^53 + 1 against the
    // real 2^53 gives 1, where both would round to the same double. With equal whole parts the
    // fraction decides: 3 against 3.5 goes on to 3.0 - 3.5 and gives -1.
    if (integer != truncated) return integer < truncated ? -1 : 1;
    // Both are whole numbers that a double holds exactly.
    return Sign(static_cast<double>(integer) - real);
}

int CompareBytes(std::string_view a, std::string_view b) {
    const int bytes = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return bytes != 0 ? Sign(bytes)
                      : Sign(static_cast<long long>(a.size()) - static_cast<long long>(b.size()));
}

unsigned char FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// SQLite's NOCASE: ASCII letters folded, and a zero byte ends the comparison of the bytes.
int CompareNoCase(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t at = 0; at < common; ++at) {
        const auto left = FoldAscii(static_cast<unsigned char>(a[at]));
        const auto right = FoldAscii(static_cast<unsigned char>(b[at]));
        if (left != right) return Sign(left - right);
        if (left == 0) break;
    }
    return Sign(static_cast<long long>(a.size()) - static_cast<long long>(b.size()));
}

std::string_view WithoutTrailingSpaces(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

int CompareText(std::string_view a, std::string_view b, KeyCollation collation) {
    switch (collation) {
        case KeyCollation::NoCase:
            return CompareNoCase(a, b);
        case KeyCollation::RTrim:
            return CompareBytes(WithoutTrailingSpaces(a), WithoutTrailingSpaces(b));
        case KeyCollation::Binary:
            break;
    }
    return CompareBytes(a, b);
}

// Integers and reals share a rank so that 1 and 1.0 are compared by value and not by type.
int TypeRank(int type) {
    switch (type) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            return 1;
        case SQLITE_TEXT:
            return 2;
        default:
            return 3;
    }
}

// The order SQLite keeps an index in: NULL, numbers, text by collation, blobs.
int CompareValues(const KeyValue& a, const KeyValue& b, KeyCollation collation) {
    const int rank = TypeRank(a.type);
    if (rank != TypeRank(b.type)) return rank < TypeRank(b.type) ? -1 : 1;
    switch (rank) {
        case 0:
            return 0;
        case 1:
            if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER) {
                // Compared rather than subtracted, since the difference of two integers far apart
                // can overflow.
                return Sign(static_cast<int>(a.integer > b.integer) -
                            static_cast<int>(a.integer < b.integer));
            }
            if (a.type == SQLITE_FLOAT && b.type == SQLITE_FLOAT) {
                return Sign(static_cast<int>(a.real > b.real) - static_cast<int>(a.real < b.real));
            }
            // The helper takes the integer first, so with the operands swapped its answer is
            // negated.
            return a.type == SQLITE_INTEGER ? CompareIntegerWithReal(a.integer, b.real)
                                            : -CompareIntegerWithReal(b.integer, a.real);
        case 2:
            return CompareText(a.bytes, b.bytes, collation);
        default:
            return CompareBytes(a.bytes, b.bytes);
    }
}

// Keys compared as the index orders them, then the rowid (always the last value).
struct EntryOrder {
    int order = 0;
    // Every key equal and none of them NULL.
    bool duplicateKey = false;
};

// Both spans must hold the index's keys and a rowid. The first unequal key settles the order, with
// its sign turned for a descending key: 5 then 3 gives 1 when ascending, and -1, which is in
// order, when descending.
EntryOrder CompareEntries(const CheckedIndex& index, std::span<const KeyValue> previous,
                          std::span<const KeyValue> current) {
    bool anyNull = false;
    for (std::size_t key = 0; key < index.keys.size(); ++key) {
        const int order = CompareValues(previous[key], current[key], index.keys[key].collation);
        if (order != 0) return {index.keys[key].descending ? -order : order, false};
        // The keys are equal here, so testing the current one covers both. In a UNIQUE index
        // SQLite takes NULLs as distinct, so a key with a NULL may repeat without being a
        // duplicate.
        anyNull = anyNull || current[key].type == SQLITE_NULL;
    }
    // Rowids break ties in ascending order, even when the keys are descending.
    const KeyValue& before = previous.back();
    const KeyValue& after = current.back();
    return {CompareValues(before, after, KeyCollation::Binary), !anyNull};
}

// SQLITE_DONE, or a finding when damage stopped the scan; false when it could not run.
bool EndOfScan(sqlite3* db, int step, const std::string& what, ScanOutcome& outcome,
               std::string& error) {
    if (step == SQLITE_DONE) return true;
    // The low byte is the primary result code: SQLITE_CORRUPT_VTAB, 267, masks to 11,
    // SQLITE_CORRUPT.
    if ((step & 0xff) != SQLITE_CORRUPT) {
        error = sqlite3_errmsg(db);
        return false;
    }
    // A sum over part of the rows would look like a mismatch in the indexes, so none is handed on.
    outcome.digests.clear();
    outcome.findings.push_back(what + " cannot be read: " + sqlite3_errmsg(db));
    return true;
}

std::string IndexOfTable(const CheckedTable& table, const CheckedIndex& index) {
    return "index " + index.name + " of table " + table.name;
}

}  // namespace

bool DigestTableRows(sqlite3* db, const CheckedTable& table, const HashKey& key,
                     ScanOutcome& outcome, std::string& error) {
    outcome.digests.assign(table.indexes.size(), {});
    CSqliteStatement scan(db, table.scan);
    const int columns = sqlite3_column_count(scan.Get());
    if (static_cast<std::size_t>(columns) != table.scanAffinities.size()) {
        error = sqlite3_errmsg(db);
        return false;
    }
    std::vector<KeyValue> row(static_cast<std::size_t>(columns));
    std::vector<const KeyValue*> entry;
    int step = SQLITE_ROW;
    while ((step = scan.Step()) == SQLITE_ROW) {
        for (int column = 0; column < columns; ++column) {
            Load(scan.Get(), column, table.scanAffinities[column], row[column]);
        }
        for (std::size_t index = 0; index < table.indexes.size(); ++index) {
            entry.clear();
            // The hash depends on the order of the values, so scanColumns must name them in the
            // order of the index record, rowid last. With a scan of a, b and rowid, an index on b
            // would use 1 and 2.
            for (const int column : table.scanColumns[index]) entry.push_back(&row[column]);
            AddEntry(outcome.digests[index], key, entry);
        }
    }
    return EndOfScan(db, step, "table " + table.name, outcome, error);
}

bool DigestIndexEntries(sqlite3* db, const CheckedTable& table, const CheckedIndex& index,
                        const HashKey& key, ScanOutcome& outcome, std::string& error) {
    outcome.digests.assign(1, {});
    CIndexRecords records;
    if (!records.Open(db, error)) return false;
    // The key values, then the rowid.
    const std::size_t fields = index.keys.size() + 1;
    std::vector<KeyValue> previous(fields);
    std::vector<const KeyValue*> entry;
    bool ordered = false;
    bool outOfOrder = false;
    bool duplicate = false;
    bool misshapen = false;
    const auto check = [&](std::span<const KeyValue> current) {
        entry.clear();
        for (const KeyValue& value : current) entry.push_back(&value);
        // Every field counts, one more than the schema names too.
        AddEntry(outcome.digests[0], key, entry);
        // The count is tested first: a record may have no fields, and back() needs one.
        if (current.size() != fields || current.back().type != SQLITE_INTEGER) {
            if (!misshapen) {
                outcome.findings.push_back("entry " + std::to_string(outcome.digests[0].entries) +
                                           " of " + IndexOfTable(table, index) + " holds " +
                                           std::to_string(current.size()) +
                                           " fields, not its keys and a rowid");
            }
            misshapen = true;
            // The next entry has no valid neighbour, so comparison starts afresh after it.
            ordered = false;
            return;
        }
        if (ordered) {
            const EntryOrder found = CompareEntries(index, previous, current);
            // The first of each kind is enough to tell the index is unsound.
            if (found.order > 0 && !outOfOrder) {
                outOfOrder = true;
                outcome.findings.push_back("row " + std::to_string(current.back().integer) +
                                           " out of order in " + IndexOfTable(table, index));
            }
            // Neighbours are enough: in an index that is in order, equal keys stand next to each
            // other.
            if (index.unique && found.duplicateKey && !duplicate) {
                duplicate = true;
                outcome.findings.push_back("non-unique entry in " + IndexOfTable(table, index) +
                                           " at row " + std::to_string(current.back().integer));
            }
        }
        // Copied, because the reader reuses its buffers for the next record.
        std::copy(current.begin(), current.end(), previous.begin());
        ordered = true;
    };
    std::string damage;
    if (!records.Read(index.rootPage, check, damage)) {
        outcome.digests.clear();
        outcome.findings.push_back(IndexOfTable(table, index) + " cannot be read: " + damage);
    }
    return true;
}

void CompareDigests(const CheckedTable& table, const CheckedIndex& index, const IndexDigest& rows,
                    const IndexDigest& entries, std::vector<std::string>& findings) {
    // With 100 rows and 99 entries the finding ends in "99 for 100 rows". Equal counts with
    // unequal sums mean that some entry differs from its row.
    if (rows.entries != entries.entries) {
        findings.push_back("wrong # of entries in " + IndexOfTable(table, index) + ": " +
                           std::to_string(entries.entries) + " for " +
                           std::to_string(rows.entries) + " rows");
    } else if (rows != entries) {
        findings.push_back(IndexOfTable(table, index) + " does not match the table's rows");
    }
}

}  // namespace ledgerhub::provider
