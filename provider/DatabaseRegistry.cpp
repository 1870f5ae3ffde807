#include "provider/DatabaseRegistry.h"

#include <map>
#include <memory>
#include <mutex>

namespace ledgerhub::provider {

DatabaseState& StateOf(const std::string& databaseKey) {
    // Never freed: connections on threads that outlive everything else still refer to it.
    static std::mutex* const mutex = new std::mutex;
    static auto* const states = new std::map<std::string, std::unique_ptr<DatabaseState>>;
    std::lock_guard lock(*mutex);
    auto& state = (*states)[databaseKey];
    if (!state) state = std::make_unique<DatabaseState>();
    return *state;
}

CDatabaseIsolation::CDatabaseIsolation(const std::string& databaseKey)
    : m_state(StateOf(databaseKey)), m_lock(m_state.use) {
    ++m_state.generation;
}

}  // namespace ledgerhub::provider
