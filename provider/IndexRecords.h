#pragma once
// Reads an index's records straight from its b-tree pages, in key order, every field of each
// record: SQL shows only the fields the schema names, so a record with a field more would pass
// any query. Reads through SQLite's own handle of the file (a second descriptor's close would
// drop SQLite's locks); the caller holds a read transaction in rollback-journal mode, so the
// file is the database. Used by one thread at a time.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "provider/EntryHash.h"

namespace ledgerhub::provider {

class CIndexRecords {
public:
    using EntrySink = std::function<void(std::span<const KeyValue> fields)>;

    // False with the reason when the file's header cannot be read.
    bool Open(sqlite3* db, std::string& error);

    // Hands the sink each record of the b-tree at rootPage in order. False with what is wrong
    // when a page, cell or record is damaged; the sink has seen the records before it.
    bool Read(std::uint32_t rootPage, const EntrySink& sink, std::string& damage);

private:
    bool ReadPage(std::uint32_t page, std::vector<std::uint8_t>& into, std::string& damage);
    bool Walk(std::uint32_t page, std::size_t depth, const EntrySink& sink, std::string& damage);
    bool Cell(std::uint32_t page, const std::vector<std::uint8_t>& bytes, std::size_t at,
              const EntrySink& sink, std::string& damage);
    bool Fields(std::uint32_t page, std::string& damage);

    sqlite3_file* m_file = nullptr;
    std::uint32_t m_pageSize = 0;
    std::uint32_t m_usable = 0;
    std::uint32_t m_pages = 0;
    std::vector<bool> m_seen;
    // One page buffer for each level of the tree, so a parent's page outlives its children's.
    std::vector<std::vector<std::uint8_t>> m_levels;
    std::vector<std::uint8_t> m_overflow;
    std::vector<std::uint8_t> m_payload;
    std::vector<KeyValue> m_fields;
    std::size_t m_fieldCount = 0;
};

}  // namespace ledgerhub::provider
