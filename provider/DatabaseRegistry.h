#pragma once
// Process-wide state of each database across all threads' connections: a use lock that
// statements hold shared and drop/restore/isolation hold exclusive, a generation that those
// bump, so every other connection to the database finds itself disconnected at its next
// statement (SINGLE_USER WITH ROLLBACK IMMEDIATE), and the turns at the database's file.
// Safe to call from other threads.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>

#include <sqlite3.h>

#include "provider/FairSharedMutex.h"

namespace ledgerhub::provider {

struct DatabaseState {
    std::shared_mutex use;
    std::atomic<std::uint64_t> generation{0};
    // Reading the file (statements that only read, opening a connection, a backup's copy) is
    // shared, writing it is exclusive, in order of arrival. Without it, connections of this
    // process would wait for each other in SQLite's busy handler, which polls: a reader or
    // writer could lose every poll to others that commit back to back, and fail at the busy
    // timeout.
    CFairSharedMutex access;
};

// A statement's turn at its database: shared for one that only reads, exclusive for one that
// writes. A connection inside an explicit transaction takes no turn: it holds SQLite's locks
// already, and queueing it behind a writer that waits for those locks would stall both.
class CDatabaseTurn {
public:
    CDatabaseTurn(DatabaseState& state, sqlite3* connection, bool writes);

private:
    // At most one of them holds the lock.
    std::unique_lock<CFairSharedMutex> m_alone;
    std::shared_lock<CFairSharedMutex> m_shared;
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
