// The provider library's C ABI over the engine. Each thread has its own connection, which the
// thread closes before it lets the library go; no exception leaves these functions.

#include "ledgerhub/db/ProviderAbi.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>

#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/HostInfo.h"
#include "ledgerhub/platform/Text.h"
#include "provider/Catalog.h"
#include "provider/Connection.h"
#include "provider/StatementRunner.h"

namespace {

using namespace ledgerhub::provider;

// A plain pointer: a thread-local object with a destructor would pin the library in memory
// until the thread ends, so an updated library could never be loaded in its place.
thread_local CConnection* t_connection = nullptr;

// Does nothing on a thread without a connection. The pointer is cleared so that a second call
// cannot delete it twice.
void CloseThreadConnection() {
    delete t_connection;
    t_connection = nullptr;
}

std::string Utf8(const char16_t* text) { return ledgerhub::platform::WideToUtf8(text); }

// The thread's connection while its database is still the one it connected to.
CConnection* CurrentConnection() {
    // A stale connection is closed here and null returned, so callers treat it like a thread that
    // never connected.
    if (t_connection != nullptr && !t_connection->IsCurrent()) CloseThreadConnection();
    return t_connection;
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647, not a negative number.
int ClampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// Result is deduced from the failure value, and what the call returns is converted to it.
// Exceptions must be caught inside, since one leaving a noexcept function ends the process.
template <typename Result, typename Call>
Result Guarded(Result failure, Call call) noexcept {
    try {
        return call();
    } catch (...) {
        return failure;
    }
}

// Runs on the thread's connection; a connection found disconnected is closed.
std::optional<StatementResult> Run(const char16_t* statement, const RowSink& sink,
                                   StatementScope scope) {
    // An empty result means the statement was never run; one with ok unset means it ran and
    // failed.
    CConnection* connection = CurrentConnection();
    if (connection == nullptr || statement == nullptr) return std::nullopt;
    StatementResult result = RunStatement(*connection, Utf8(statement), sink, scope);
    // Closed only once RunStatement is done with the connection. Later statements on this thread
    // then fail until it connects again.
    if (result.disconnected) CloseThreadConnection();
    return result;
}

bool Connect(const char16_t* database, ConnectionIdentity identity) {
    const CDataFolder folder = CDataFolder::Current();
    // Ownership passes to the raw pointer, so the caller must have closed the previous connection
    // or it would leak. A failed open leaves null.
    t_connection = CConnection::Open(folder, Utf8(database), std::move(identity)).release();
    return t_connection != nullptr;
}

bool IsLocalServer(const char16_t* server) {
    return ledgerhub::platform::IsThisMachine(Utf8(server));
}

}  // namespace

// Opens nothing: a thread has a connection only after Initialize2 or Initialize3 succeeds.
bool Initialize() { return true; }

bool Initialize3(const char16_t* server, const char16_t* database) {
    return Guarded(false, [&] {
        // Closing comes first, so a failed attempt leaves the thread with no connection rather
        // than the old one.
        CloseThreadConnection();
        if (server == nullptr || database == nullptr || !IsLocalServer(server)) return false;
        return Connect(database, ConnectionIdentity{});
    });
}

bool Initialize2(const char16_t* server, const char16_t* database, const char16_t* login,
                 const char16_t* password) {
    return Guarded(false, [&] {
        CloseThreadConnection();
        if (server == nullptr || database == nullptr || login == nullptr || password == nullptr ||
            !IsLocalServer(server)) {
            return false;
        }
        // The login is checked before the database is opened, and the connection's identity takes
        // the name the catalogue returned, not the text passed in.
        const auto accepted =
            CCatalog(CDataFolder::Current()).CheckLogin(Utf8(login), Utf8(password));
        if (!accepted) return false;
        return Connect(database, ConnectionIdentity{false, accepted->name, accepted->IsSysadmin()});
    });
}

void CloseDBConnection() {
    Guarded(0, [] {
        CloseThreadConnection();
        return 0;
    });
}

int RunSQLScript(const char16_t* statement, bool execute) {
    return Guarded(-1, [&] {
        std::optional<int> first;
        // Stays empty when executing, as the change count is the answer then.
        RowSink sink;
        if (!execute) {
            sink = [&](sqlite3_stmt* row) {
                first = ClampToInt(sqlite3_column_int64(row, 0));
                return false;
            };
        }
        const auto result = Run(statement, sink, StatementScope::Any);
        if (!result || !result->ok) return -1;
        // A query without rows gives 0, and so does a NULL, which SQLite reads as integer 0.
        return execute ? ClampToInt(result->changes) : first.value_or(0);
    });
}

void RunSQLScript2(const char16_t* query, char16_t* out, int outUnits) {
    Guarded(0, [&] {
        // On a failure or a query without rows the buffer is left untouched, so the caller must
        // set it beforehand to tell.
        if (out == nullptr || outUnits < 1) return 0;
        std::optional<std::u16string> first;
        const auto sink = [&](sqlite3_stmt* row) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
            // Asked for after the text, so that it counts the bytes of the UTF-8 form. A NULL
            // column becomes an empty string, which is still written, unlike a missing row.
            const int bytes = sqlite3_column_bytes(row, 0);
            first = ledgerhub::platform::Utf8ToWide(
                text == nullptr ? std::string_view() : std::string_view(text, bytes));
            return false;
        };
        const auto result = Run(query, sink, StatementScope::Any);
        if (!result || !result->ok || !first) return 0;
        // One unit is kept for the terminator. With outUnits 3 and a letter followed by a
        // surrogate pair, 2 units fit, the second is a high surrogate, and only the letter is
        // copied.
        std::size_t units = std::min(first->size(), static_cast<std::size_t>(outUnits - 1));
        // Half a surrogate pair is no character.
        if (units > 0 && units < first->size() &&
            ledgerhub::platform::IsHighSurrogate((*first)[units - 1]))
            --units;
        std::copy_n(first->data(), units, out);
        out[units] = u'\0';
        return 0;
    });
}

int RunRestoreAndBackup(const char16_t* statement) {
    return Guarded(0, [&] {
        const auto result = Run(statement, {}, StatementScope::BackupRestoreOnly);
        return result && result->ok ? ledgerhub::db::kProviderBackupDone : 0;
    });
}

void RunIsolateDatabase(const char16_t* database) {
    Guarded(0, [&] {
        if (database == nullptr) return 0;
        CConnection* own = CurrentConnection();
        // Works without a connection too: the current data folder is used then, and
        // IsolateDatabase gets null for own.
        const CDataFolder folder = own != nullptr ? own->Folder() : CDataFolder::Current();
        IsolateDatabase(folder, Utf8(database), own);
        return 0;
    });
}

int SysBLL_AddOperateInfo(const char16_t* code, bool flag, const char16_t* text) {
    return Guarded(0, [&] {
        CConnection* connection = CurrentConnection();
        if (connection == nullptr || code == nullptr || text == nullptr) return 0;
        // 0 covers a missing connection, a null argument and an exception as well as a failed
        // write.
        return AddOperateInfo(*connection, Utf8(code), flag, Utf8(text)) ? 1 : 0;
    });
}
