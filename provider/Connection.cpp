#include "provider/Connection.h"

#include "provider/Catalog.h"
#include "provider/SqlTokenizer.h"

namespace ledgerhub::provider {

namespace {

bool IsCatalogueTable(const char* table) {
    if (table == nullptr) return false;
    for (const char* name :
         {"sysdatabases_store", "syslogins", "syssrvrolemembers", "sysfiles", "sysprocedures"}) {
        if (EqualsIgnoringCase(table, name)) return true;
    }
    return false;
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
    if (!db.Open(row->file, OpenMode::ReadWrite, folder.Path())) return nullptr;
    if (!connection->IsMaster()) {
        CSqliteStatement attach(db.Get(), "ATTACH DATABASE ?1 AS master");
        attach.Bind(1, FileUri(folder.DataFile(kMasterName), "mode=ro"));
        if (!attach.Run()) return nullptr;
    }
    sqlite3_set_authorizer(db.Get(), &CConnection::Authorize, connection.get());
    return connection;
}

// Statements may not attach other files; a login without server rights may read but not
// change the catalogue tables, and never reads password hashes.
int CConnection::Authorize(void* self, int action, const char* first, const char* second,
                           const char*, const char*) {
    const auto* connection = static_cast<const CConnection*>(self);
    if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
    if (connection->m_identity.MayAdministerServer()) return SQLITE_OK;
    switch (action) {
        case SQLITE_READ:
            if (first != nullptr && second != nullptr && EqualsIgnoringCase(first, "syslogins") &&
                std::string_view(second).starts_with("password_")) {
                return SQLITE_DENY;
            }
            return SQLITE_OK;
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
        case SQLITE_DROP_TABLE:
            return IsCatalogueTable(first) ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_PRAGMA:
            return SQLITE_DENY;
        default:
            return SQLITE_OK;
    }
}

}  // namespace ledgerhub::provider
