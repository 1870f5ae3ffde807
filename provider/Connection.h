#pragma once
// One open connection to a database of the data folder, as a provider client holds it: who is
// connected, to which database, and whether the database was isolated, dropped or replaced
// since. Store databases reach the master catalogue read-only under the schema "master".
// Used by the thread that opened it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "provider/DataFolder.h"
#include "provider/DatabaseRegistry.h"
#include "provider/SqliteHandle.h"

namespace ledgerhub::provider {

struct ConnectionIdentity {
    bool trusted = true;  // the engine's own access; otherwise a login
    std::string login;
    bool sysadmin = false;

    // Logins, backup, restore and drop.
    bool MayAdministerServer() const { return trusted || sysadmin; }
};

class CConnection {
public:
    // nullptr when the database is unknown, not online or cannot be opened.
    static std::unique_ptr<CConnection> Open(const CDataFolder& folder, std::string_view database,
                                             ConnectionIdentity identity);

    const CDataFolder& Folder() const { return m_folder; }
    const std::string& Database() const { return m_database; }
    bool IsMaster() const { return IsMasterName(m_database); }
    const ConnectionIdentity& Identity() const { return m_identity; }
    sqlite3* Handle() const { return m_db.Get(); }
    DatabaseState& State() const { return m_state; }

    // False once the database was isolated, dropped or replaced after this connection opened.
    bool IsCurrent() const { return m_generation == m_state.generation.load(); }
    // An isolation made by this connection's own thread keeps it connected.
    void KeepThroughIsolation(std::uint64_t generation) { m_generation = generation; }

private:
    CConnection(const CDataFolder& folder, std::string database, ConnectionIdentity identity);
    static int Authorize(void* self, int action, const char* first, const char* second,
                         const char* schema, const char* trigger);

    CDataFolder m_folder;
    std::string m_database;
    ConnectionIdentity m_identity;
    DatabaseState& m_state;
    std::uint64_t m_generation;
    CSqliteDb m_db;
};

}  // namespace ledgerhub::provider
