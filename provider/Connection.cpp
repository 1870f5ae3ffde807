#include "provider/Connection.h"

#include <shared_mutex>
#include <string_view>

#include "provider/Catalog.h"
#include "provider/SqlTokenizer.h"

namespace ledgerhub::provider {

namespace {

bool IsCatalogueTable(const char* table) {
    if (table == nullptr) return false;
    if (std::string_view(table).starts_with("sqlite_")) return true;
    for (const char* name :
         {"sysdatabases_store", "syslogins", "syssrvrolemembers", "sysfiles", "sysprocedures"}) {
        if (platform::EqualsIgnoringAsciiCase(table, name)) return true;
    }
    return false;
}

// What a login without server rights may do: read (never password hashes), change the rows of
// its store database's own tables, call functions, use transactions and run procedures. No
// schema changes, pragmas or catalogue writes: a trigger or a dropped view would act on whoever
// comes next, the engine itself included.
bool LoginMay(bool onMaster, int action, const char* first, const char* second,
              const char* schema) {
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_RECURSIVE:
        case SQLITE_FUNCTION:
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT:
            return true;
        case SQLITE_READ:
            return first == nullptr || second == nullptr ||
                   !platform::EqualsIgnoringAsciiCase(first, "syslogins") ||
                   !std::string_view(second).starts_with("password_");
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
            return !onMaster && schema != nullptr &&
                   platform::EqualsIgnoringAsciiCase(schema, "main") && !IsCatalogueTable(first);
        default:
            return false;
    }
}

}  // namespace

CConnection::CConnection(const CDataFolder& folder, std::string database,
                         ConnectionIdentity identity)
    : m_folder(folder),
      m_database(std::move(database)),
      m_identity(std::move(identity)),
      m_state(StateOf(folder.DatabaseKey(m_database))),
      // Read before the database is looked at: an isolation from here on disconnects us.
      m_generation(m_state.generation.load()) {}

std::unique_ptr<CConnection> CConnection::Open(const CDataFolder& folder, std::string_view database,
                                               ConnectionIdentity identity) {
    if (!folder.IsKnown() || !IsValidDatabaseName(database)) return nullptr;
    std::unique_ptr<CConnection> connection(
        new CConnection(folder, std::string(database), std::move(identity)));
    const auto row = CCatalog(folder).FindDatabase(database);
    if (!row || row->restoring) return nullptr;
    connection->m_database = row->name;
    CSqliteDb& db = connection->m_db;
    {
        // Opening reads the schema: a read's turn.
        const std::shared_lock turn(connection->m_state.access);
        if (!db.Open(row->file, OpenMode::ReadWrite, folder.Path())) return nullptr;
    }
    if (!connection->IsMaster()) {
        CSqliteStatement attach(db.Get(), "ATTACH DATABASE ?1 AS master");
        attach.Bind(1, FileUri(folder.DataFile(kMasterName), "mode=ro"));
        if (!attach.Run()) return nullptr;
    }
    sqlite3_set_authorizer(db.Get(), &CConnection::Authorize, connection.get());
    return connection;
}

// Statements may not attach other files, and nobody gets fts3_tokenizer: it hands out and
// takes code pointers. Logins without server rights get only what LoginMay allows.
int CConnection::Authorize(void* self, int action, const char* first, const char* second,
                           const char* schema, const char*) {
    const auto* connection = static_cast<const CConnection*>(self);
    if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
    if (action == SQLITE_FUNCTION && second != nullptr &&
        platform::EqualsIgnoringAsciiCase(second, "fts3_tokenizer")) {
        return SQLITE_DENY;
    }
    if (connection->m_identity.MayAdministerServer()) return SQLITE_OK;
    return LoginMay(connection->IsMaster(), action, first, second, schema) ? SQLITE_OK
                                                                           : SQLITE_DENY;
}

}  // namespace ledgerhub::provider
