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

}  // namespace ledgerhub::provider
