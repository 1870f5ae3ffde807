#pragma once
// The index half of DBCC CHECKDB in sequential reads: a digest of the records each index should
// hold, made from a scan of its table, and one of the records it does hold, read from its pages,
// which agree when the index holds exactly its table's rows. The index scan also finds records
// of the wrong shape, entries out of order and equal keys in a UNIQUE index. A digest depends on
// neither the order of the rows nor of the entries; its hash is keyed, one key for a check.
// Each function uses only the connection it is given, which one thread uses at a time.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "provider/CheckPlan.h"
#include "provider/EntryHash.h"

namespace ledgerhub::provider {

struct IndexDigest {
    std::uint64_t entries = 0;
    // Sum of the entries' keyed hashes (every field of the record).
    std::uint64_t sum = 0;

    bool operator==(const IndexDigest&) const = default;
};

// What one scan found. False with the reason when it could not run; damage that stops a scan
// is a finding instead.
struct ScanOutcome {
    std::vector<IndexDigest> digests;
    std::vector<std::string> findings;
};

// One digest per index of a scanned table, from a scan of the table.
bool DigestTableRows(sqlite3* db, const CheckedTable& table, const HashKey& key,
                     ScanOutcome& outcome, std::string& error);
// The digest of one of its indexes, from its records. The connection holds a read transaction.
bool DigestIndexEntries(sqlite3* db, const CheckedTable& table, const CheckedIndex& index,
                        const HashKey& key, ScanOutcome& outcome, std::string& error);

// A finding when the digests disagree, worded like integrity_check's.
void CompareDigests(const CheckedTable& table, const CheckedIndex& index, const IndexDigest& rows,
                    const IndexDigest& entries, std::vector<std::string>& findings);

}  // namespace ledgerhub::provider
