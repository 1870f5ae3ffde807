// DBCC CHECKDB against SQLite's integrity_check on a corpus of damaged copies of one store
// database, made here from a fixed seed: bytes flipped, pages zeroed, swapped or cut off, the
// schema rewritten under its data, index records with a field more, broken CHECK constraints,
// and index entries rewritten so that an unkeyed digest of them stays the same. CHECKDB may
// call more copies damaged than integrity_check does, never fewer.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/provider/CheckReference.h"
#include "tests/provider/ProviderFixture.h"

namespace ledgerhub::test {
namespace {

constexpr const char* kDatabase = "VRN_Corpus";
constexpr std::size_t kPageSize = 4096;

// Every kind of key the scans meet: NOT NULL, a CHECK, a NOCASE column, reals, blobs and NULLs,
// names long enough to spill to overflow pages, a UNIQUE and a descending index.
constexpr const char* kStore =
    "CREATE TABLE item(id INTEGER PRIMARY KEY, code TEXT NOT NULL, name TEXT COLLATE NOCASE,"
    " qty INTEGER CHECK (qty >= 0), price REAL, tag BLOB);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
    " INSERT INTO item(code, name, qty, price, tag) SELECT printf('C%05d', i),"
    " CASE WHEN i % 50 = 0 THEN printf('%.*c', 3000, 'n') || i ELSE 'Name ' || (i % 37) END,"
    " i % 13, i * 0.25, CASE WHEN i % 3 = 0 THEN NULL ELSE CAST(printf('%08x', i * 40503)"
    " AS BLOB) END FROM n;"
    "CREATE UNIQUE INDEX uxCode ON item(code); CREATE INDEX ixName ON item(name);"
    "CREATE INDEX ixQty ON item(qty DESC, price); CREATE INDEX ixTag ON item(tag);"
    "CREATE TABLE k(id INTEGER PRIMARY KEY, v BLOB); CREATE INDEX ixK ON k(v);"
    "INSERT INTO tblProduct(Code, Name, CostPrice) VALUES ('P1', 'first', 1), ('P2', 'second', 2);";

// Rows of k: 16-byte keys whose first byte alone orders them.
constexpr int kKeyRows = 20;
std::array<std::uint8_t, 16> KeyOfRow(int row) {
    std::array<std::uint8_t, 16> key{};
    key[0] = static_cast<std::uint8_t>(row * 8);
    for (std::size_t at = 1; at < key.size(); ++at) {
        key[at] = static_cast<std::uint8_t>(row * 31 + static_cast<int>(at) * 7);
    }
    return key;
}

bool FillKeys(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "INSERT INTO k(id, v) VALUES (?1, ?2)", -1, &insert,
                                 nullptr) == SQLITE_OK;
    for (int row = 1; ok && row <= kKeyRows; ++row) {
        const auto key = KeyOfRow(row);
        sqlite3_bind_int(insert, 1, row);
        sqlite3_bind_blob(insert, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return ok;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::int64_t RootPageOf(const std::string& file, const std::string& index) {
    sqlite3* db = nullptr;
    sqlite3_stmt* read = nullptr;
    std::int64_t page = 0;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = ?1", -1, &read,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(read, 1, index.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(read) == SQLITE_ROW) page = sqlite3_column_int64(read, 0);
    }
    sqlite3_finalize(read);
    sqlite3_close(db);
    return page;
}

// An unkeyed digest of the kind CHECKDB kept before: count, sum and exclusive or of a
// multiply-xorshift chain over an entry's typed values. Each step can be run backwards, so
// anyone can choose a key that leaves an entry's hash as it was.
struct CUnkeyedChain {
    static constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    static constexpr std::uint64_t kStart = 0x5F0E1D2C3B4A6978ULL;
    static constexpr std::uint64_t kBlobOf16 = 16 << 8 | SQLITE_BLOB;

    static std::uint64_t Step(std::uint64_t state, std::uint64_t word) {
        state = (state ^ word) * kMultiplier;
        return state ^ (state >> 32);
    }
    // The word that takes `from` to `to`: the shift undoes itself, the odd factor has an
    // inverse modulo 2^64.
    static std::uint64_t WordBetween(std::uint64_t from, std::uint64_t to) {
        std::uint64_t inverse = kMultiplier;
        for (int round = 0; round < 5; ++round) inverse *= 2 - kMultiplier * inverse;
        return ((to ^ (to >> 32)) * inverse) ^ from;
    }
};

// Rewrites the index entries of two rows of k so that the chain's state after their keys, and
// so their hashes, stay as they were; the first byte, which orders them, stays too. The table
// still holds the old keys: queries through the index no longer find those rows.
bool CancellingPairOfEntries(std::string& bytes, std::int64_t indexPage) {
    const std::size_t page = static_cast<std::size_t>(indexPage - 1) * kPageSize;
    if (indexPage < 2 || page + kPageSize > bytes.size()) return false;
    for (const int row : {5, 13}) {
        const auto key = KeyOfRow(row);
        const auto at = bytes.find(std::string(key.begin(), key.end()), page);
        if (at == std::string::npos || at + key.size() > page + kPageSize) return false;
        std::uint64_t first = 0, second = 0;
        std::memcpy(&first, key.data(), 8);
        std::memcpy(&second, key.data() + 8, 8);
        const std::uint64_t start =
            CUnkeyedChain::Step(CUnkeyedChain::kStart, CUnkeyedChain::kBlobOf16);
        const std::uint64_t target = CUnkeyedChain::Step(CUnkeyedChain::Step(start, first), second);
        const std::uint64_t changed = first ^ 0x5A5A5A5A5A5A00ULL;
        const std::uint64_t closing =
            CUnkeyedChain::WordBetween(CUnkeyedChain::Step(start, changed), target);
        if (CUnkeyedChain::Step(CUnkeyedChain::Step(start, changed), closing) != target) {
            return false;
        }
        std::memcpy(bytes.data() + at, &changed, 8);
        std::memcpy(bytes.data() + at + 8, &closing, 8);
    }
    return true;
}

struct DamagedCopy {
    std::string kind;
    // Bytes of the file, and steps that SQLite then applies to it.
    std::string bytes;
    std::vector<std::string> steps;
};

constexpr const char* kWritableSchema = "PRAGMA writable_schema = ON; ";

std::string IndexSql(const std::string& name, const std::string& sql) {
    return std::string(kWritableSchema) + "UPDATE sqlite_schema SET sql = '" + sql +
           "' WHERE name = '" + name + "';";
}

constexpr const char* kItemSql =
    "CREATE TABLE item(id INTEGER PRIMARY KEY, code TEXT NOT NULL, name TEXT COLLATE NOCASE,"
    " qty INTEGER CHECK (qty >= 0), price REAL, tag BLOB)";

std::string ItemSql(const std::string& from, const std::string& to) {
    std::string sql = kItemSql;
    sql.replace(sql.find(from), from.size(), to);
    return IndexSql("item", sql);
}

std::vector<DamagedCopy> SemanticDamage(const std::string& base, std::int64_t keyIndexPage) {
    std::vector<DamagedCopy> copies = {
        {"field more",
         base,
         {"CREATE INDEX ixWide ON item(qty, code);",
          IndexSql("ixWide", "CREATE INDEX ixWide ON item(qty)")}},
        {"CHECK broken",
         base,
         {"PRAGMA ignore_check_constraints = ON; UPDATE item SET qty = -1 "
          "WHERE id = 7;"}},
        {"CHECK tightened", base, {ItemSql("qty >= 0", "qty > 5")}},
        {"NOT NULL added", base, {ItemSql("tag BLOB", "tag BLOB NOT NULL")}},
        {"type changed", base, {ItemSql("code TEXT", "code INTEGER")}},
        {"columns swapped",
         base,
         {IndexSql("ixQty", "CREATE INDEX ixQty ON item(price DESC, qty)")}},
        {"order reversed", base, {IndexSql("ixQty", "CREATE INDEX ixQty ON item(qty, price)")}},
        {"collation changed",
         base,
         {IndexSql("ixName", "CREATE INDEX ixName ON item(name COLLATE BINARY)")}},
        {"made unique", base, {IndexSql("ixName", "CREATE UNIQUE INDEX ixName ON item(name)")}},
        {"roots swapped",
         base,
         {"CREATE TEMP TABLE roots AS SELECT name, rootpage FROM sqlite_schema "
          "WHERE name IN ('ixName', 'ixTag');" +
          std::string(kWritableSchema) +
          "UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM roots "
          "WHERE roots.name <> sqlite_master.name) WHERE name IN ('ixName', 'ixTag');"}},
        {"rows while detached",
         base,
         {"CREATE TABLE kept AS SELECT * FROM sqlite_schema WHERE name = 'ixTag';" +
              std::string(kWritableSchema) + "DELETE FROM sqlite_schema WHERE name = 'ixTag';",
          "INSERT INTO item(code, tag) VALUES ('new', x'01');",
          std::string(kWritableSchema) + "INSERT INTO sqlite_schema SELECT * FROM kept;",
          "DROP TABLE kept;"}},
        {"index forgotten",
         base,
         {std::string(kWritableSchema) + "DELETE FROM sqlite_schema WHERE name = 'ixTag';"}},
    };
    std::string crafted = base;
    if (CancellingPairOfEntries(crafted, keyIndexPage)) {
        copies.push_back({"cancelling pair", crafted, {}});
    } else {
        ADD_FAILURE() << "no entries of ixK on its page";
    }
    return copies;
}

std::vector<DamagedCopy> ByteDamage(const std::string& base, std::mt19937& random) {
    std::vector<DamagedCopy> copies;
    const std::size_t pages = base.size() / kPageSize;
    const auto any = [&](std::size_t below) {
        return std::uniform_int_distribution<std::size_t>(0, below - 1)(random);
    };
    for (int copy = 0; copy < 160; ++copy) {
        std::string bytes = base;
        // Mostly past the file's header, which SQLite mostly refuses outright.
        const std::size_t at = copy % 8 == 0 ? any(100) : 100 + any(bytes.size() - 100);
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << any(8)));
        copies.push_back({"bit flipped", std::move(bytes), {}});
    }
    for (int copy = 0; copy < 40; ++copy) {
        std::string bytes = base;
        std::memset(bytes.data() + (1 + any(pages - 1)) * kPageSize, 0, kPageSize);
        copies.push_back({"page zeroed", std::move(bytes), {}});
    }
    for (int copy = 0; copy < 40; ++copy) {
        std::string bytes = base;
        const std::size_t first = 1 + any(pages - 1);
        const std::size_t second = 1 + any(pages - 1);
        std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(first * kPageSize),
                         bytes.begin() + static_cast<std::ptrdiff_t>((first + 1) * kPageSize),
                         bytes.begin() + static_cast<std::ptrdiff_t>(second * kPageSize));
        copies.push_back({"pages swapped", std::move(bytes), {}});
    }
    for (int copy = 0; copy < 24; ++copy) {
        // Whole pages or a part of one.
        const std::size_t keep = copy % 2 == 0 ? (1 + any(pages - 1)) * kPageSize
                                               : kPageSize + any(base.size() - kPageSize);
        copies.push_back({"truncated", base.substr(0, keep), {}});
    }
    return copies;
}

class CheckDifferentialTest : public CProviderTest {};

TEST_F(CheckDifferentialTest, NeverOkWhereIntegrityCheckFindsDamage) {
    ASSERT_EQ(Ctl({"create-db", kDatabase}).exitCode, 0);
    const std::string file = Data() + kDatabase + ".mdf";
    ASSERT_TRUE(Apply(file, {kStore}));
    ASSERT_TRUE(FillKeys(file));
    const std::string base = ReadFile(file);
    ASSERT_EQ(base.size() % kPageSize, 0u);
    std::string error;
    ASSERT_EQ(IntegrityCheckOf(file), "ok");
    ASSERT_EQ(CheckReport(Data(), kDatabase, error), "ok") << error;

    std::mt19937 random(20240611);
    std::vector<DamagedCopy> copies = ByteDamage(base, random);
    for (DamagedCopy& copy : SemanticDamage(base, RootPageOf(file, "ixK"))) {
        copies.push_back(std::move(copy));
    }
    int referenceDamaged = 0;
    int checkDamaged = 0;
    for (std::size_t at = 0; at < copies.size(); ++at) {
        const DamagedCopy& copy = copies[at];
        WriteFile(file, copy.bytes);
        if (!copy.steps.empty() && !Apply(file, copy.steps)) continue;
        // The reference first, on the copy as it was made.
        const std::string reference = IntegrityCheckOf(file);
        const std::string report = CheckReport(Data(), kDatabase, error);
        referenceDamaged += reference != "ok";
        checkDamaged += report != "ok";
        EXPECT_FALSE(report == "ok" && reference != "ok")
            << "copy " << at << " (" << copy.kind << "): integrity_check found\n"
            << reference;
        if (copy.kind == "cancelling pair") {
            EXPECT_NE(report, "ok") << reference;
        }
    }
    std::printf("%zu damaged copies: integrity_check called %d damaged, CHECKDB %d\n",
                copies.size(), referenceDamaged, checkDamaged);
}

}  // namespace
}  // namespace ledgerhub::test
