#include "provider/DatabaseRegistry.h"

#include <map>
#include <memory>
#include <mutex>

namespace ledgerhub::provider {

DatabaseState& StateOf(const std::string& databaseKey) {
    // Freed with the library, which goes only once every connection has been closed; a leaked
    // table would be lost at every unload.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<DatabaseState>> states;
    std::lock_guard lock(mutex);
    auto& state = states[databaseKey];
    if (!state) state = std::make_unique<DatabaseState>();
    return *state;
}

CDatabaseIsolation::CDatabaseIsolation(const std::string& databaseKey)
    : m_state(StateOf(databaseKey)), m_lock(m_state.use) {
    ++m_state.generation;
}

CDatabaseTurn::CDatabaseTurn(DatabaseState& state, sqlite3* connection, bool writes) {
    if (sqlite3_get_autocommit(connection) == 0) return;
    if (writes) {
        m_alone = std::unique_lock(state.access);
    } else {
        m_shared = std::shared_lock(state.access);
    }
}

}  // namespace ledgerhub::provider
