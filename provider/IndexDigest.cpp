#include "provider/IndexDigest.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#include "provider/SqliteHandle.h"

namespace ledgerhub::provider {

namespace {

// One value of an entry as the scan read it, kept for comparing with the next entry.
struct KeyValue {
    int type = SQLITE_NULL;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;
};

void Load(sqlite3_stmt* row, int column, KeyValue& value) {
    sqlite3_value* read = sqlite3_column_value(row, column);
    value.type = sqlite3_value_type(read);
    switch (value.type) {
        case SQLITE_INTEGER:
            value.integer = sqlite3_value_int64(read);
            break;
        case SQLITE_FLOAT:
            value.real = sqlite3_value_double(read);
            break;
        case SQLITE_TEXT: {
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
}

// Every bit of the input moves about half the bits of the output (splitmix64's finaliser).
std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// A 64-bit hash of an entry's values with their types, so 1, 1.0, '1' and x'31' differ. Each
// word costs one multiplication (the scans are what CHECKDB waits for); the final mix spreads
// every bit.
class CEntryHash {
public:
    void Add(const KeyValue& value) {
        switch (value.type) {
            case SQLITE_INTEGER:
                Word(static_cast<std::uint64_t>(value.integer));
                Word(kInteger);
                break;
            case SQLITE_FLOAT:
                Word(std::bit_cast<std::uint64_t>(value.real));
                Word(kReal);
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB:
                Word(value.bytes.size() << 8 | static_cast<std::uint64_t>(value.type));
                Bytes(value.bytes);
                break;
            default:
                Word(kNull);
                break;
        }
    }
    std::uint64_t Value() const { return Mix(m_state); }

private:
    static constexpr std::uint64_t kInteger = 0xA0761D6478BD642FULL;
    static constexpr std::uint64_t kReal = 0xE7037ED1A0B428DBULL;
    static constexpr std::uint64_t kNull = 0x8EBC6AF09C88C6E3ULL;

    void Word(std::uint64_t word) {
        m_state = (m_state ^ word) * 0x9E3779B97F4A7C15ULL;
        m_state ^= m_state >> 32;
    }
    void Bytes(std::string_view bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + at, std::min<std::size_t>(8, bytes.size() - at));
            Word(word);
        }
    }

    std::uint64_t m_state = 0x5F0E1D2C3B4A6978ULL;
};

void AddEntry(IndexDigest& digest, const std::vector<const KeyValue*>& values) {
    CEntryHash hash;
    for (const KeyValue* value : values) hash.Add(*value);
    const std::uint64_t entry = hash.Value();
    ++digest.entries;
    digest.sum += entry;
    digest.mix ^= entry;
}

int Sign(auto difference) { return (difference > 0) - (difference < 0); }

// SQLite's order of an integer and a real: exact, as with its long double comparison.
int CompareIntegerWithReal(std::int64_t integer, double real) {
    if (real < -9223372036854775808.0) return 1;
    if (real >= 9223372036854775808.0) return -1;
    const auto truncated = static_cast<std::int64_t>(real);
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
                return Sign(static_cast<int>(a.integer > b.integer) -
                            static_cast<int>(a.integer < b.integer));
            }
            if (a.type == SQLITE_FLOAT && b.type == SQLITE_FLOAT) {
                return Sign(static_cast<int>(a.real > b.real) - static_cast<int>(a.real < b.real));
            }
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

EntryOrder CompareEntries(const CheckedIndex& index, const std::vector<KeyValue>& previous,
                          const std::vector<KeyValue>& current) {
    bool anyNull = false;
    for (std::size_t key = 0; key < index.keys.size(); ++key) {
        const int order = CompareValues(previous[key], current[key], index.keys[key].collation);
        if (order != 0) return {index.keys[key].descending ? -order : order, false};
        anyNull = anyNull || current[key].type == SQLITE_NULL;
    }
    const KeyValue& before = previous.back();
    const KeyValue& after = current.back();
    return {CompareValues(before, after, KeyCollation::Binary), !anyNull};
}

// SQLITE_DONE, or a finding when damage stopped the scan; false when it could not run.
bool EndOfScan(sqlite3* db, int step, const std::string& what, ScanOutcome& outcome,
               std::string& error) {
    if (step == SQLITE_DONE) return true;
    if ((step & 0xff) != SQLITE_CORRUPT) {
        error = sqlite3_errmsg(db);
        return false;
    }
    outcome.digests.clear();
    outcome.findings.push_back(what + " cannot be read: " + sqlite3_errmsg(db));
    return true;
}

std::string IndexOfTable(const CheckedTable& table, const CheckedIndex& index) {
    return "index " + index.name + " of table " + table.name;
}

}  // namespace

bool DigestTableRows(sqlite3* db, const CheckedTable& table, ScanOutcome& outcome,
                     std::string& error) {
    outcome.digests.assign(table.indexes.size(), {});
    CSqliteStatement scan(db, table.scan);
    const int columns = sqlite3_column_count(scan.Get());
    std::vector<KeyValue> row(static_cast<std::size_t>(columns));
    std::vector<const KeyValue*> entry;
    int step = SQLITE_ROW;
    while ((step = scan.Step()) == SQLITE_ROW) {
        for (int column = 0; column < columns; ++column) Load(scan.Get(), column, row[column]);
        for (std::size_t index = 0; index < table.indexes.size(); ++index) {
            entry.clear();
            for (const int column : table.scanColumns[index]) entry.push_back(&row[column]);
            AddEntry(outcome.digests[index], entry);
        }
    }
    return EndOfScan(db, step, "table " + table.name, outcome, error);
}

bool DigestIndexEntries(sqlite3* db, const CheckedTable& table, const CheckedIndex& index,
                        ScanOutcome& outcome, std::string& error) {
    outcome.digests.assign(1, {});
    CSqliteStatement scan(db, index.scan);
    const int columns = sqlite3_column_count(scan.Get());
    std::vector<KeyValue> previous(static_cast<std::size_t>(columns));
    std::vector<KeyValue> current(previous.size());
    std::vector<const KeyValue*> entry;
    bool outOfOrder = false;
    bool duplicate = false;
    int step = SQLITE_ROW;
    while ((step = scan.Step()) == SQLITE_ROW) {
        entry.clear();
        for (int column = 0; column < columns; ++column) {
            Load(scan.Get(), column, current[column]);
            entry.push_back(&current[column]);
        }
        AddEntry(outcome.digests[0], entry);
        if (outcome.digests[0].entries > 1) {
            const EntryOrder found = CompareEntries(index, previous, current);
            // The first of each kind is enough to tell the index is unsound.
            if (found.order > 0 && !outOfOrder) {
                outOfOrder = true;
                outcome.findings.push_back("row " + std::to_string(current.back().integer) +
                                           " out of order in " + IndexOfTable(table, index));
            }
            if (index.unique && found.duplicateKey && !duplicate) {
                duplicate = true;
                outcome.findings.push_back("non-unique entry in " + IndexOfTable(table, index) +
                                           " at row " + std::to_string(current.back().integer));
            }
        }
        std::swap(previous, current);
    }
    return EndOfScan(db, step, IndexOfTable(table, index), outcome, error);
}

void CompareDigests(const CheckedTable& table, const CheckedIndex& index, const IndexDigest& rows,
                    const IndexDigest& entries, std::vector<std::string>& findings) {
    if (rows.entries != entries.entries) {
        findings.push_back("wrong # of entries in " + IndexOfTable(table, index) + ": " +
                           std::to_string(entries.entries) + " for " +
                           std::to_string(rows.entries) + " rows");
    } else if (rows != entries) {
        findings.push_back(IndexOfTable(table, index) + " does not match the table's rows");
    }
}

}  // namespace ledgerhub::provider
