/*
 * Walks an index b-tree straight from the database file and hands each record, decoded into typed
 * values, to a callback in index order. Open must succeed first: it takes the page size and page
 * count that later bounds checks rest on. Read then starts Walk at the root, Walk calls Cell for
 * each entry, Cell joins a payload split over overflow pages, and Fields decodes it. A failed
 * check stops the walk at once, with the page named in damage; records already handed over are not
 * taken back.
 */
#include "provider/IndexRecords.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "provider/DatabaseCopy.h"

namespace ledgerhub::provider {

namespace {

// SQLite stops at 20 levels; deeper is a loop or damage.
constexpr std::size_t kMaxDepth = 32;
constexpr std::uint8_t kInteriorIndexPage = 0x02;
constexpr std::uint8_t kLeafIndexPage = 0x0A;

std::uint32_t BigEndian(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t at = 0; at < count; ++at) value = value << 8 | bytes[at];
    return value;
}

// SQLite's variable-length integer; its length, or 0 when it would run past `available`.
std::size_t ReadVarint(const std::uint8_t* bytes, std::size_t available, std::uint64_t& value) {
    value = 0;
    for (std::size_t at = 0; at < 9 && at < available; ++at) {
        // The ninth byte gives all eight bits, which fills 64: 8 * 7 + 8. A shorter one, 0x81
        // 0x00, reads as 1 << 7 | 0, 128, with length 2.
        if (at == 8) {
            value = value << 8 | bytes[at];
            return 9;
        }
        value = value << 7 | (bytes[at] & 0x7F);
        if ((bytes[at] & 0x80) == 0) return at + 1;
    }
    return 0;
}

// The bytes a field of this serial type takes; false for the two kinds SQLite never writes.
bool FieldBytes(std::uint64_t serialType, std::uint64_t& bytes) {
    static constexpr std::uint8_t kSmall[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    if (serialType < 10) {
        bytes = kSmall[serialType];
        return true;
    }
    if (serialType < 12) return false;
    // Even types are blobs and odd ones text: 17 is (17 - 12) / 2, two bytes of text.
    bytes = (serialType - 12) / 2;
    return true;
}

void Decode(std::uint64_t serialType, const std::uint8_t* data, std::size_t bytes,
            KeyValue& value) {
    if (serialType == 0) {
        value.type = SQLITE_NULL;
    } else if (serialType == 7) {
        std::uint64_t bits = 0;
        for (std::size_t at = 0; at < 8; ++at) bits = bits << 8 | data[at];
        value.real = std::bit_cast<double>(bits);
        // SQLite reads a stored NaN as NULL.
        value.type = std::isnan(value.real) ? SQLITE_NULL : SQLITE_FLOAT;
    } else if (serialType <= 9) {
        value.type = SQLITE_INTEGER;
        if (serialType >= 8) {
            value.integer = static_cast<std::int64_t>(serialType - 8);
            // Returns before data is read, as a field without bytes may lie at the very end of the
            // record.
            return;
        }
        // Sign-extended from the first byte.
        std::uint64_t bits = data[0] & 0x80 ? ~std::uint64_t{0} : 0;
        // One byte 0xFE shifted in under all ones gives -2; eight bytes push the fill out
        // entirely.
        for (std::size_t at = 0; at < bytes; ++at) bits = bits << 8 | data[at];
        value.integer = static_cast<std::int64_t>(bits);
    } else {
        value.type = serialType % 2 == 0 ? SQLITE_BLOB : SQLITE_TEXT;
        value.bytes.assign(reinterpret_cast<const char*>(data), bytes);
    }
}

std::string OnPage(std::uint32_t page, const std::string& what) {
    return "page " + std::to_string(page) + ": " + what;
}

}  // namespace

bool CIndexRecords::Open(sqlite3* db, std::string& error) {
    m_file = MainFileOf(db);
    std::uint8_t header[100] = {};
    sqlite3_int64 fileBytes = 0;
    if (m_file == nullptr || m_file->pMethods->xRead(m_file, header, 100, 0) != SQLITE_OK ||
        m_file->pMethods->xFileSize(m_file, &fileBytes) != SQLITE_OK) {
        error = "cannot read the database file";
        return false;
    }
    const std::uint32_t size = BigEndian(header + 16, 2);
    // 65536 does not fit the two bytes, so it is stored as 1.
    m_pageSize = size == 1 ? 65536 : size;
    // Byte 20 is the space reserved at the end of each page. The test against 512 comes first, so
    // the subtraction cannot go below zero.
    if (m_pageSize < 512 || !std::has_single_bit(m_pageSize) || m_pageSize - header[20] < 480) {
        error = "the database file's header is damaged";
        return false;
    }
    m_usable = m_pageSize - header[20];
    // The header's page count holds while the version it was written by matches.
    const std::uint32_t counted = BigEndian(header + 28, 4);
    m_pages = counted != 0 && std::memcmp(header + 24, header + 92, 4) == 0
                  ? counted
                  : static_cast<std::uint32_t>(std::min<sqlite3_int64>(
                        fileBytes / m_pageSize, std::numeric_limits<std::uint32_t>::max()));
    // Sized once: Walk keeps a reference to its level's buffer while it recurses, and growing the
    // vector would leave that dangling.
    m_levels.resize(kMaxDepth);
    return true;
}

bool CIndexRecords::Read(std::uint32_t rootPage, const EntrySink& sink, std::string& damage) {
    m_seen.assign(std::size_t{m_pages} + 1, false);
    return Walk(rootPage, 0, sink, damage);
}

bool CIndexRecords::ReadPage(std::uint32_t page, std::vector<std::uint8_t>& into,
                             std::string& damage) {
    if (page == 0 || page > m_pages) {
        damage = OnPage(page, "not a page of the database");
        return false;
    }
    into.resize(m_pageSize);
    // Widened before the multiplication, so offsets past 4 GiB stay exact. Page 3 of 4096 bytes
    // lies at 8192.
    const auto offset = static_cast<sqlite3_int64>(page - 1) * m_pageSize;
    if (m_file->pMethods->xRead(m_file, into.data(), static_cast<int>(m_pageSize), offset) !=
        SQLITE_OK) {
        damage = OnPage(page, "cannot be read");
        return false;
    }
    return true;
}

// Interior pages of an index hold entries too. Visiting a cell's left child, then the cell's own
// entry, and the rightmost child last yields the entries in key order.
bool CIndexRecords::Walk(std::uint32_t page, std::size_t depth, const EntrySink& sink,
                         std::string& damage) {
    if (depth == kMaxDepth) {
        damage = OnPage(page, "the index is deeper than SQLite builds one");
        return false;
    }
    std::vector<std::uint8_t>& bytes = m_levels[depth];
    if (!ReadPage(page, bytes, damage)) return false;
    // ReadPage has refused numbers past the page count, so the subscript is in range. A page met
    // twice means a loop or a shared child.
    if (m_seen[page]) {
        damage = OnPage(page, "referenced twice");
        return false;
    }
    m_seen[page] = true;
    const std::size_t header = page == 1 ? 100 : 0;
    const std::uint8_t kind = bytes[header];
    if (kind != kInteriorIndexPage && kind != kLeafIndexPage) {
        damage = OnPage(page, "not an index page");
        return false;
    }
    const bool interior = kind == kInteriorIndexPage;
    const std::size_t cells = BigEndian(&bytes[header + 3], 2);
    // An interior page's header has four more bytes, for the rightmost child. In a leaf with 10
    // cells the pointer array ends at 8 + 2 * 10, 28, and no cell may start before that.
    const std::size_t pointers = header + (interior ? 12 : 8);
    const std::size_t content = pointers + 2 * cells;
    if (content > m_usable) {
        damage = OnPage(page, "more cells than fit");
        return false;
    }
    for (std::size_t cell = 0; cell < cells; ++cell) {
        std::size_t at = BigEndian(&bytes[pointers + 2 * cell], 2);
        if (at < content || at + (interior ? 4 : 0) >= m_usable) {
            damage = OnPage(page, "a cell outside the page");
            return false;
        }
        if (interior) {
            if (!Walk(BigEndian(&bytes[at], 4), depth + 1, sink, damage)) return false;
            at += 4;
        }
        if (!Cell(page, bytes, at, sink, damage)) return false;
    }
    return !interior || Walk(BigEndian(&bytes[header + 8], 4), depth + 1, sink, damage);
}

bool CIndexRecords::Cell(std::uint32_t page, const std::vector<std::uint8_t>& bytes, std::size_t at,
                         const EntrySink& sink, std::string& damage) {
    std::uint64_t payload = 0;
    const std::size_t length = ReadVarint(&bytes[at], m_usable - at, payload);
    // SQLite's split of a payload between its page and a chain of overflow pages.
    const std::uint64_t usable = m_usable;
    const std::uint64_t most = (usable - 12) * 64 / 255 - 23;
    const std::uint64_t least = (usable - 12) * 32 / 255 - 23;
    std::uint64_t local = payload;
    if (payload > most) {
        // With 4096 usable bytes, most is 1002 and least 489. A payload of 5000 gives 489 + 4511 %
        // 4092 = 908, kept here, with 4092 filling one overflow page; one of 2000 gives 2000, too
        // many, so 489 stay.
        const std::uint64_t spill = least + (payload - least) % (usable - 4);
        local = spill <= most ? spill : least;
    }
    const std::size_t start = at + length;
    const bool overflows = local < payload;
    // A payload longer than the whole database is refused before anything is gathered.
    if (length == 0 || payload > std::uint64_t{m_pages} * usable ||
        start + local + (overflows ? 4 : 0) > m_usable) {
        damage = OnPage(page, "a cell larger than its page");
        return false;
    }
    m_payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                     bytes.begin() + static_cast<std::ptrdiff_t>(start + local));
    // A chain that loops ends when the payload is whole.
    std::uint32_t next = overflows ? BigEndian(&bytes[start + local], 4) : 0;
    while (m_payload.size() < payload) {
        // A chain that ends early leads to page 0, which ReadPage refuses.
        if (!ReadPage(next, m_overflow, damage)) return false;
        const auto take = static_cast<std::ptrdiff_t>(
            std::min<std::uint64_t>(payload - m_payload.size(), usable - 4));
        m_payload.insert(m_payload.end(), m_overflow.begin() + 4, m_overflow.begin() + 4 + take);
        next = BigEndian(m_overflow.data(), 4);
    }
    if (!Fields(page, damage)) return false;
    // The values lie in buffers that the next entry overwrites, so the sink must copy what it
    // keeps.
    sink(std::span<const KeyValue>(m_fields.data(), m_fieldCount));
    return true;
}

bool CIndexRecords::Fields(std::uint32_t page, std::string& damage) {
    const std::uint8_t* record = m_payload.data();
    const std::size_t size = m_payload.size();
    std::uint64_t headerBytes = 0;
    std::size_t at = ReadVarint(record, size, headerBytes);
    if (at == 0 || headerBytes < at || headerBytes > size) {
        damage = OnPage(page, "a record with a damaged header");
        return false;
    }
    // Field contents start where the header ends. For the key 'ab' and rowid 5 the record is 3,
    // 17, 1, then a, b, 5: the two types take 2 and 1 bytes, and body runs from 3 to 6, the
    // record's size.
    std::uint64_t body = headerBytes;
    m_fieldCount = 0;
    while (at < headerBytes) {
        std::uint64_t serialType = 0;
        std::uint64_t bytes = 0;
        const std::size_t length = ReadVarint(record + at, headerBytes - at, serialType);
        // Compared with what remains, so that a huge length cannot overflow a sum; body never
        // passes size.
        if (length == 0 || !FieldBytes(serialType, bytes) || bytes > size - body) {
            damage = OnPage(page, "a record with a damaged field");
            return false;
        }
        at += length;
        if (m_fieldCount == m_fields.size()) m_fields.emplace_back();
        Decode(serialType, record + body, bytes, m_fields[m_fieldCount++]);
        body += bytes;
    }
    // SQLite reads an entry's rowid from the end of its record: nothing may follow the fields.
    if (body != size) {
        damage = OnPage(page, "a record with bytes after its fields");
        return false;
    }
    return true;
}

}  // namespace ledgerhub::provider
