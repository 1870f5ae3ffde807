/*
 * Keeps the server's databases, logins and role members in one SQLite file, master, and builds
 * that file when it is missing. Reads of databases go through the view sysdatabases, which
 * resolves stored paths, while writes go to sysdatabases_store with paths passed through
 * CatalogueFile. Operations on an existing master start with OpenMaster, and Fail keeps the
 * message that LastError returns. Success does not clear that message, so it has meaning only
 * right after a failure.
 */
#include "provider/Catalog.h"

#include <array>
#include <filesystem>

#include "provider/DatabaseFileBuilder.h"
#include "provider/FolderUpkeep.h"
#include "provider/LocalTimestamp.h"
#include "provider/PasswordHash.h"
#include "provider/SqlTokenizer.h"
#include "provider/SqliteHandle.h"
#include "provider/StoreSchema.h"

namespace ledgerhub::provider {

namespace {

// The NOCASE collations make names equal whatever their ASCII case, so "Sales" and "SALES" cannot
// both be stored. ledgerhub_data_path is no SQLite built-in: a connection must have it registered
// before it can read the view.
constexpr const char* kMasterTables = R"sql(
CREATE TABLE sysdatabases_store(
    dbid INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    file TEXT NOT NULL,  -- relative to the data folder, or absolute
    logfile TEXT, status TEXT NOT NULL DEFAULT 'ONLINE', crdate TEXT NOT NULL);
CREATE VIEW sysdatabases AS
    SELECT name, dbid, ledgerhub_data_path(file) AS filename,
           ledgerhub_data_path(logfile) AS logfilename, status, crdate
    FROM sysdatabases_store;
CREATE TABLE syslogins(
    name TEXT PRIMARY KEY COLLATE NOCASE, password_salt BLOB NOT NULL,
    password_hash BLOB NOT NULL, password_iterations INTEGER NOT NULL,
    createdate TEXT NOT NULL, updatedate TEXT NOT NULL);
CREATE TABLE syssrvrolemembers(
    role TEXT NOT NULL COLLATE NOCASE, login TEXT NOT NULL COLLATE NOCASE,
    PRIMARY KEY(role, login));
)sql";

// These spellings are the ones stored in syssrvrolemembers, because AddRoleMember binds the entry
// found here and not the caller's text.
constexpr std::array<std::string_view, 8> kServerRoles = {
    "sysadmin",   "serveradmin", "securityadmin", "processadmin",
    "setupadmin", "bulkadmin",   "diskadmin",     "dbcreator"};

// The limit of 128 counts bytes, so a name with multi-byte characters may hold fewer characters.
bool IsValidLoginName(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    for (const char c : name) {
        // Without the cast, a platform with signed char would see bytes from 0x80 up as negative
        // and refuse them as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    return true;
}

// The view returned points into kServerRoles, so it outlives the argument; "SysAdmin" comes back
// as "sysadmin".
std::optional<std::string_view> ServerRole(std::string_view role) {
    for (const std::string_view known : kServerRoles) {
        if (platform::EqualsIgnoringAsciiCase(known, role)) return known;
    }
    return std::nullopt;
}

// Rolls back unless committed.
class CTransaction {
public:
    // BEGIN IMMEDIATE takes the write lock at once, so what is read inside the transaction still
    // holds when it writes. If it fails, m_open stays false and the destructor has nothing to roll
    // back.
    explicit CTransaction(CSqliteDb& db) : m_db(db), m_open(db.Exec("BEGIN IMMEDIATE")) {}
    ~CTransaction() {
        if (m_open) m_db.Exec("ROLLBACK");
    }
    bool IsOpen() const { return m_open; }
    bool Commit() {
        // A failed COMMIT leaves m_open true, so the destructor still rolls back.
        m_open = !m_db.Exec("COMMIT");
        return !m_open;
    }

private:
    CSqliteDb& m_db;
    bool m_open;
};

// Reads by position, so the order here must match kDatabaseColumns. Any status other than
// RESTORING counts as not restoring.
DatabaseRow ReadDatabaseRow(const CSqliteStatement& row) {
    return {row.Integer(0), row.Text(1), row.Text(2), row.Text(3), row.Text(4) == "RESTORING"};
}

// Callers append their own clause, which must begin with a space.
constexpr const char* kDatabaseColumns =
    "SELECT dbid, name, filename, COALESCE(logfilename, ''), status FROM sysdatabases";

std::optional<PasswordRecord> ReadPasswordRecord(CSqliteDb& db, std::string_view name) {
    CSqliteStatement query(db.Get(),
                           "SELECT password_salt, password_hash, password_iterations "
                           "FROM syslogins WHERE name = ?1");
    if (query.Bind(1, name).Step() != SQLITE_ROW) return std::nullopt;
    const std::int64_t iterations = query.Integer(2);
    // The count must fit the record's 32-bit field. A stored count of 0, a negative one or one
    // above 4294967295 makes the login look absent instead of being cut down by the cast.
    if (iterations < 1 || iterations > UINT32_MAX) return std::nullopt;
    return PasswordRecord{query.Blob(0), query.Blob(1), static_cast<std::uint32_t>(iterations)};
}

std::vector<std::string> RolesOf(CSqliteDb& db, std::string_view name) {
    CSqliteStatement query(db.Get(),
                           "SELECT role FROM syssrvrolemembers WHERE login = ?1 ORDER BY role");
    query.Bind(1, name);
    std::vector<std::string> roles;
    while (query.Step() == SQLITE_ROW) roles.push_back(query.Text(0));
    return roles;
}

}  // namespace

bool LoginRow::IsSysadmin() const {
    for (const std::string& role : roles) {
        if (platform::EqualsIgnoringAsciiCase(role, "sysadmin")) return true;
    }
    return false;
}

CCatalog::CCatalog(CDataFolder folder) : m_folder(std::move(folder)) {}

// Returns false so that callers can fail in one expression, as in "return Fail(...)" or "done ||
// Fail(...)".
bool CCatalog::Fail(std::string error) {
    m_error = std::move(error);
    return false;
}

// The error_code overload does not throw on a file system error; a file that cannot be examined
// counts as missing.
bool CCatalog::Exists() const {
    std::error_code error;
    return m_folder.IsKnown() &&
           std::filesystem::is_regular_file(m_folder.DataFile(kMasterName), error);
}

// Sets the message itself on failure, so callers just return their own empty or false result.
bool CCatalog::OpenMaster(CSqliteDb& db) {
    if (!Exists()) return Fail("the master database does not exist in " + m_folder.Path());
    TendDataFolder(m_folder);
    if (!db.Open(m_folder.DataFile(kMasterName), OpenMode::ReadWrite, m_folder.Path())) {
        return Fail("cannot open the master database: " + db.LastError());
    }
    return true;
}

bool CCatalog::CreateIfMissing() {
    if (Exists()) return true;
    if (!m_folder.IsKnown()) return Fail("the data folder is not known");
    std::error_code ignored;
    // A failure here is not reported on its own: without the folder, building the file below fails
    // and gives the reason.
    std::filesystem::create_directories(m_folder.Path(), ignored);
    TendDataFolder(m_folder);
    const std::string file = m_folder.DataFile(kMasterName);
    // Fills the new database: the tables first, then master's own row, which needs them, then its
    // file list. The row leaves logfile null and takes the default status ONLINE.
    const auto build = [&](sqlite3* db) {
        if (sqlite3_exec(db, kMasterTables, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        CSqliteStatement self(db,
                              "INSERT INTO sysdatabases_store(dbid, name, file, crdate) "
                              "VALUES(?1, ?2, ?3, ?4)");
        self.Bind(1, kMasterDbid).Bind(2, kMasterName).Bind(3, m_folder.CatalogueFile(file));
        return self.Bind(4, LocalTimestamp()).Run() &&
               CreateFileList(db, kMasterName, file, m_folder.LogFile(kMasterName));
    };
    std::string error;
    if (!BuildDatabaseFile(file, m_folder.Path(), build, error)) {
        // Another process may have made it meanwhile.
        return Exists() || Fail(error);
    }
    return true;
}

// An unknown name also gives nullopt but sets no message, unlike a master that cannot be opened.
std::optional<DatabaseRow> CCatalog::FindDatabase(std::string_view name) {
    CSqliteDb db;
    if (!OpenMaster(db)) return std::nullopt;
    CSqliteStatement query(db.Get(), std::string(kDatabaseColumns) + " WHERE name = ?1");
    if (query.Bind(1, name).Step() != SQLITE_ROW) return std::nullopt;
    return ReadDatabaseRow(query);
}

std::vector<DatabaseRow> CCatalog::Databases() {
    std::vector<DatabaseRow> rows;
    CSqliteDb db;
    if (!OpenMaster(db)) return rows;
    CSqliteStatement query(db.Get(), std::string(kDatabaseColumns) + " ORDER BY dbid");
    while (query.Step() == SQLITE_ROW) rows.push_back(ReadDatabaseRow(query));
    return rows;
}

bool CCatalog::PutDatabase(std::string_view name, const std::string& file,
                           const std::string& logFile, bool restoring) {
    CSqliteDb db;
    if (!OpenMaster(db)) return false;
    // The lookup, the choice of dbid and the write must share one transaction. Otherwise two
    // processes could choose the same free dbid, and the later INSERT OR REPLACE would delete the
    // other's row. Being declared after db, the transaction ends while the connection is still
    // open.
    CTransaction transaction(db);
    if (!transaction.IsOpen()) return Fail(db.LastError());
    CSqliteStatement existing(db.Get(), "SELECT dbid FROM sysdatabases_store WHERE name = ?1");
    std::int64_t dbid = 0;
    if (existing.Bind(1, name).Step() == SQLITE_ROW) {
        dbid = existing.Integer(0);
    } else {
        // Finds the lowest free dbid from kFirstUserDbid up. The candidates are 5 itself and the
        // successor of each dbid in use: with 5, 6 and 8 taken they are 5, 6, 7 and 9, and
        // dropping the taken ones leaves 7. The successor of the highest is always free, so gaps
        // are filled first and a candidate remains.
        CSqliteStatement free(db.Get(),
                              "SELECT MIN(c) FROM (SELECT ?1 AS c UNION ALL SELECT dbid + 1 "
                              "FROM sysdatabases_store WHERE dbid >= ?1) "
                              "WHERE c NOT IN (SELECT dbid FROM sysdatabases_store)");
        if (free.Bind(1, kFirstUserDbid).Step() != SQLITE_ROW) return Fail(db.LastError());
        dbid = free.Integer(0);
    }
    // REPLACE deletes the old row and inserts a new one, so an existing database gets the spelling
    // of name given now and a new crdate. Only the dbid looked up above is carried over.
    CSqliteStatement put(db.Get(),
                         "INSERT OR REPLACE INTO sysdatabases_store"
                         "(dbid, name, file, logfile, status, crdate) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    put.Bind(1, dbid).Bind(2, name).Bind(3, m_folder.CatalogueFile(file));
    // A missing log file is stored as NULL, not as an empty path.
    if (logFile.empty()) {
        put.BindNull(4);
    } else {
        put.Bind(4, m_folder.CatalogueFile(logFile));
    }
    put.Bind(5, std::string_view(restoring ? "RESTORING" : "ONLINE")).Bind(6, LocalTimestamp());
    // The message is taken before the transaction's destructor runs, so the rollback cannot
    // overwrite it.
    if (!put.Run() || !transaction.Commit()) return Fail(db.LastError());
    return true;
}

bool CCatalog::SetRestoring(std::string_view name, bool restoring) {
    CSqliteDb db;
    if (!OpenMaster(db)) return false;
    CSqliteStatement update(db.Get(), "UPDATE sysdatabases_store SET status = ?1 WHERE name = ?2");
    update.Bind(1, std::string_view(restoring ? "RESTORING" : "ONLINE")).Bind(2, name);
    if (!update.Run()) return Fail(db.LastError());
    // SQLite counts a matched row even when its value stays the same, so setting the same state
    // twice succeeds; 0 means that no row has the name.
    return sqlite3_changes(db.Get()) == 1 || Fail("no such database");
}

bool CCatalog::RemoveDatabase(std::string_view name) {
    CSqliteDb db;
    if (!OpenMaster(db)) return false;
    // The dbid condition protects master's own row: asking to remove it changes nothing and
    // reports "no such database". Only the catalogue row goes; the database's files are not
    // touched here.
    CSqliteStatement remove(db.Get(),
                            "DELETE FROM sysdatabases_store WHERE name = ?1 AND dbid <> ?2");
    if (!remove.Bind(1, name).Bind(2, kMasterDbid).Run()) return Fail(db.LastError());
    return sqlite3_changes(db.Get()) == 1 || Fail("no such database");
}

bool CCatalog::AddLogin(std::string_view name, std::string_view password) {
    if (!IsValidLoginName(name)) return Fail("not a valid login name");
    // No login without a password: an empty one would let anybody in.
    if (password.empty()) return Fail("a login needs a password");
    // The password record is made before master is opened, so no connection is held during the
    // derivation.
    const auto record = MakePasswordRecord(password);
    if (!record) return Fail("no random salt available");
    CSqliteDb db;
    if (!OpenMaster(db)) return false;
    const std::string now = LocalTimestamp();
    // A name that differs from an existing login only in ASCII case breaks the primary key, and
    // the insert fails with SQLite's message. Both dates come from ?5.
    CSqliteStatement insert(db.Get(),
                            "INSERT INTO syslogins(name, password_salt, password_hash, "
                            "password_iterations, createdate, updatedate) "
                            "VALUES(?1, ?2, ?3, ?4, ?5, ?5)");
    insert.Bind(1, name).Bind(2, record->salt).Bind(3, record->hash);
    insert.Bind(4, std::int64_t{record->iterations}).Bind(5, now);
    if (!insert.Run()) return Fail("cannot add the login: " + db.LastError());
    return true;
}

bool CCatalog::SetPassword(std::string_view name, std::string_view newPassword,
                           const std::optional<std::string>& oldPassword) {
    if (newPassword.empty()) return Fail("a login needs a password");
    CSqliteDb db;
    if (!OpenMaster(db)) return false;
    const auto current = ReadPasswordRecord(db, name);
    if (!current) return Fail("no such login");
    if (oldPassword && !PasswordMatches(*current, *oldPassword)) {
        return Fail("the old password is not the login's");
    }
    const auto record = MakePasswordRecord(newPassword);
    if (!record) return Fail("no random salt available");
    CSqliteStatement update(db.Get(),
                            "UPDATE syslogins SET password_salt = ?1, password_hash = ?2, "
                            "password_iterations = ?3, updatedate = ?4 WHERE name = ?5");
    // The iteration count is stored beside the salt and hash, so a check uses the count read from
    // the login's row and not the current constant.
    update.Bind(1, record->salt).Bind(2, record->hash).Bind(3, std::int64_t{record->iterations});
    update.Bind(4, LocalTimestamp()).Bind(5, name);
    if (!update.Run() || sqlite3_changes(db.Get()) != 1) return Fail(db.LastError());
    return true;
}

bool CCatalog::AddRoleMember(std::string_view name, std::string_view role) {
    const auto known = ServerRole(role);
    if (!known) return Fail("no such server role");
    CSqliteDb db;
    if (!OpenMaster(db)) return false;
    // Selecting from syslogins inserts nothing for an unknown login and otherwise stores the
    // login's own spelling. OR IGNORE lets a repeated grant pass.
    CSqliteStatement insert(db.Get(),
                            "INSERT OR IGNORE INTO syssrvrolemembers(role, login) "
                            "SELECT ?1, name FROM syslogins WHERE name = ?2");
    if (!insert.Bind(1, *known).Bind(2, name).Run()) return Fail(db.LastError());
    // The insert changes no row both for an existing member and for an unknown login, so only this
    // lookup can tell them apart.
    CSqliteStatement member(db.Get(),
                            "SELECT 1 FROM syssrvrolemembers WHERE role = ?1 AND login = ?2");
    return member.Bind(1, *known).Bind(2, name).Step() == SQLITE_ROW || Fail("no such login");
}

std::optional<LoginRow> CCatalog::CheckLogin(std::string_view name, std::string_view password) {
    CSqliteDb db;
    if (!OpenMaster(db)) return std::nullopt;
    const auto record = ReadPasswordRecord(db, name);
    // An unknown login costs the same derivation, so timing does not tell which logins exist.
    const PasswordRecord unknown{std::vector<std::uint8_t>(kPasswordSaltBytes),
                                 std::vector<std::uint8_t>(kPasswordHashBytes),
                                 kPasswordIterations};
    // Runs before record is tested; returning early for an unknown name would skip the derivation.
    const bool matches = PasswordMatches(record ? *record : unknown, password);
    if (!record || !matches) {
        // An unknown name and a wrong password get the same message, so the error does not tell
        // them apart either.
        Fail("login failed");
        return std::nullopt;
    }
    // The name matches without regard to case, so the stored spelling is fetched for the result: a
    // login stored as "Anna" is returned so even when "ANNA" was typed.
    CSqliteStatement canonical(db.Get(), "SELECT name FROM syslogins WHERE name = ?1");
    if (canonical.Bind(1, name).Step() != SQLITE_ROW) return std::nullopt;
    LoginRow login{canonical.Text(0), {}};
    login.roles = RolesOf(db, login.name);
    return login;
}

std::vector<LoginRow> CCatalog::Logins() {
    std::vector<LoginRow> logins;
    CSqliteDb db;
    if (!OpenMaster(db)) return logins;
    CSqliteStatement query(db.Get(), "SELECT name FROM syslogins ORDER BY name");
    while (query.Step() == SQLITE_ROW) logins.push_back({query.Text(0), {}});
    // Takes one more query per login; a login without roles keeps an empty list.
    for (LoginRow& login : logins) login.roles = RolesOf(db, login.name);
    return logins;
}

}  // namespace ledgerhub::provider
