/*
 * Wraps SQLite connections and prepared statements in objects that release them on destruction.
 * Open turns the path into a URI, opens it with flags chosen by mode, hardens the connection and
 * registers the path function, and leaves the object closed if opening or the journal settings
 * fail. A statement is prepared in its constructor, then bound, stepped and read. A failed prepare
 * leaves it null, which Step reports as an error, so callers can chain Bind and Run and check once
 * at the end.
 */
#include "provider/SqliteHandle.h"

#include <utility>
#include <vector>

namespace ledgerhub::provider {

namespace {

// ledgerhub_data_path(file): catalogue paths are kept relative to the data folder, so a copy
// of the program folder with its data is a separate installation that never reaches back.
void DataPathFunction(sqlite3_context* context, int, sqlite3_value** values) {
    // An SQL NULL stays NULL. With the folder /srv/data/ the value a.db becomes /srv/data/a.db,
    // while /b.db is returned unchanged. The folder text is the one Open registered with the
    // function.
    const auto* file = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    if (file == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    std::string path(file);
    if (path.empty() || path[0] != '/') {
        path = *static_cast<const std::string*>(sqlite3_user_data(context)) + path;
    }
    sqlite3_result_text(context, path.c_str(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
}

// SQLite calls this when the function goes away with its connection, and also when registering it
// fails, so Open must not delete the text itself.
void DeleteFolderText(void* text) { delete static_cast<std::string*>(text); }

}  // namespace

std::string FileUri(const std::string& path, std::string_view query) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // Everything else is escaped byte by byte, since a ?, # or % in a file name would be read
        // as URI syntax. A space, 0x20, becomes %20: the high four bits give 2, the low four 0.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' ||
                           c == '~';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 15];
        }
    }
    if (!query.empty()) {
        uri += '?';
        uri.append(query);
    }
    return uri;
}

CSqliteDb::~CSqliteDb() { Close(); }

// The source is left null, so its destructor closes nothing.
CSqliteDb::CSqliteDb(CSqliteDb&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

CSqliteDb& CSqliteDb::operator=(CSqliteDb&& other) noexcept {
    if (this != &other) {
        Close();
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

bool CSqliteDb::Open(const std::string& path, OpenMode mode, const std::string& dataFolder) {
    Close();
    int flags = SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI;
    std::string name = FileUri(path, {});
    switch (mode) {
        case OpenMode::ReadWrite:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case OpenMode::Create:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
        case OpenMode::Immutable:
            flags |= SQLITE_OPEN_READONLY;
            name = FileUri(path, "immutable=1");
            break;
        case OpenMode::Memory:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            name = ":memory:";
            break;
    }
    if (sqlite3_open_v2(name.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must still be closed.
        // LastError then says "not open".
        Close();
        return false;
    }
    // Step can now return extended codes, so compare with a primary error code only after masking
    // with 0xFF.
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // Defensive: no statement can corrupt the file (writable_schema, sqlite_dbpage and the like).
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // Registering a tokenizer by address would let SQL call any code.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    auto* folder = new std::string(dataFolder);
    sqlite3_create_function_v2(m_db, "ledgerhub_data_path", 1,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, folder,
                               DataPathFunction, nullptr, nullptr, DeleteFolderText);
    // An immutable file is opened read-only and takes no journal, so the settings for writing are
    // skipped.
    if (mode != OpenMode::Immutable &&
        !Exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;")) {
        Close();
        return false;
    }
    return true;
}

void CSqliteDb::Close() {
    // With close_v2 a statement that outlives this object stays valid; SQLite frees the connection
    // once the last one is finalized.
    if (m_db != nullptr) sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool CSqliteDb::Exec(const char* sql) {
    return m_db != nullptr && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string CSqliteDb::LastError() const {
    return m_db == nullptr ? std::string("not open") : std::string(sqlite3_errmsg(m_db));
}

CSqliteStatement::CSqliteStatement(sqlite3* db, std::string_view sql) {
    if (db == nullptr) return;
    // Only the first statement in sql is prepared. The length is passed, so the text needs no
    // terminating zero.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

CSqliteStatement::~CSqliteStatement() { sqlite3_finalize(m_statement); }

CSqliteStatement& CSqliteStatement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go as soon as this
    // returns.
    sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

CSqliteStatement& CSqliteStatement::Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(m_statement, index, value);
    return *this;
}

CSqliteStatement& CSqliteStatement::Bind(int index, std::span<const std::uint8_t> blob) {
    sqlite3_bind_blob(m_statement, index, blob.data(), static_cast<int>(blob.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

CSqliteStatement& CSqliteStatement::BindNull(int index) {
    sqlite3_bind_null(m_statement, index);
    return *this;
}

int CSqliteStatement::Step() {
    return m_statement == nullptr ? SQLITE_MISUSE : sqlite3_step(m_statement);
}

bool CSqliteStatement::Run() {
    // Rows are stepped over and dropped. The statement is not reset here; to run it again with new
    // values, call sqlite3_reset first, as RecordFilePaths does.
    int result = Step();
    while (result == SQLITE_ROW) result = Step();
    return result == SQLITE_DONE;
}

std::string CSqliteStatement::Text(int column) const {
    // Columns count from 0, unlike bind indices. The text is fetched before its length, so that
    // the byte count is that of the UTF-8 form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (text == nullptr) return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
}

std::int64_t CSqliteStatement::Integer(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

std::vector<std::uint8_t> CSqliteStatement::Blob(int column) const {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_statement, column));
    // NULL and a zero-length blob both end here as an empty vector; IsNull tells them apart.
    if (bytes == nullptr) return {};
    return {bytes, bytes + sqlite3_column_bytes(m_statement, column)};
}

bool CSqliteStatement::IsNull(int column) const {
    // Ask this before Text or Blob on the same column, as SQLite leaves the type undefined after a
    // conversion.
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

}  // namespace ledgerhub::provider
