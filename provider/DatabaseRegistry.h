#pragma once
// Process-wide state of each database across all threads' connections: a use lock that
// statements hold shared and drop/restore/isolation hold exclusive, and a generation that those
// bump, so every other connection to the database finds itself disconnected at its next
// statement (SINGLE_USER WITH ROLLBACK IMMEDIATE). Safe to call from other threads.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace ledgerhub::provider {

struct DatabaseState {
    std::shared_mutex use;
    std::atomic<std::uint64_t> generation{0};
};

// The state of a database by its key (CDataFolder::DatabaseKey). The reference stays valid for
// the life of the process.
DatabaseState& StateOf(const std::string& databaseKey);

// Waits for running statements to end, then bumps the generation; held exclusive by the
// caller for as long as the object lives, so nothing starts meanwhile.
class CDatabaseIsolation {
public:
    explicit CDatabaseIsolation(const std::string& databaseKey);
    std::uint64_t Generation() const { return m_state.generation.load(); }

private:
    DatabaseState& m_state;
    std::unique_lock<std::shared_mutex> m_lock;
};

}  // namespace ledgerhub::provider
