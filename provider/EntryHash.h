#pragma once
// A keyed hash of one index entry's typed values (SipHash-1-3), for DBCC CHECKDB's digests. The
// key is drawn at random for each check, so no file can hold entries that were made to cancel
// out in a sum of hashes. A hash is used by one thread; a key may be shared.

#include <cstdint>
#include <optional>
#include <string>

namespace ledgerhub::provider {

// One value of an entry as SQLite types it.
struct KeyValue {
    int type = 0;  // SQLITE_NULL, SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT or SQLITE_BLOB
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;
};

struct HashKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// A fresh key from the kernel's generator; nullopt when it cannot be read.
std::optional<HashKey> NewHashKey();

class CEntryHash {
public:
    explicit CEntryHash(const HashKey& key);

    // Values hash as SQLite compares them: a real that is a whole number as that integer, so
    // an index may hold 1 where its REAL column reads 1.0; every other type apart.
    void Add(const KeyValue& value);
    std::uint64_t Value() const;

private:
    void Word(std::uint64_t word);
    void Bytes(const std::string& bytes);

    std::uint64_t m_v0, m_v1, m_v2, m_v3;
    std::uint64_t m_words = 0;
};

}  // namespace ledgerhub::provider
