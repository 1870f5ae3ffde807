/*
 * Puts a guarded method in front of each provider function, so that a missing function or a
 * provider exception becomes a plain failure value. Load has to come first, since it binds the
 * functions that the other methods look up by slot; then an Initialize call opens the connection,
 * statements run on it, and CloseDBConnection or the destructor ends it. Arguments are copied into
 * terminated strings before CallGuarded takes the lock and makes the call.
 */
#include "ledgerhub/db/StoreDb.h"

#include <vector>

#include "ledgerhub/db/ProviderAbi.h"

namespace ledgerhub::db {

namespace {

// RunSQLScript2 writes into a caller's buffer; the longest text the system reads is a file path.
constexpr int kScript2Units = 1024;

}  // namespace

CStoreDb::~CStoreDb() {
    if (m_connected) CloseDBConnection();
}

bool CStoreDb::Load(std::u16string_view fileName) { return m_api.Load(fileName); }

// Function and slot must stand for the same provider function, so callers use one name for both. A
// false return leaves the caller's result variable at the failure value it was initialised with,
// because the assignment inside the lambda never completed.
template <typename Function, typename Call>
bool CStoreDb::CallGuarded(std::size_t slot, Call&& call) {
    Function* function = m_api.Bound<Function>(slot);
    if (function == nullptr) return false;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    try {
        call(function);
        return true;
    } catch (...) {
        // A provider that throws has failed this call; the guard releases the lock.
        return false;
    }
}

bool CStoreDb::Initialize3(std::u16string_view server, std::u16string_view database) {
    // A view need not end in a null, which c_str() supplies. These copies are made outside
    // CallGuarded, so running out of memory here does reach the caller.
    const std::u16string serverText(server), databaseText(database);
    bool connected = false;
    CallGuarded<decltype(::Initialize3)>(ProviderNameIndex("Initialize3"), [&](auto* function) {
        connected = function(serverText.c_str(), databaseText.c_str());
    });
    // A failed second open must not clear the flag of an earlier successful one, or the destructor
    // would skip the close.
    m_connected = m_connected || connected;
    return connected;
}

bool CStoreDb::Initialize2(std::u16string_view server, std::u16string_view database,
                           std::u16string_view login, std::u16string_view password) {
    const std::u16string serverText(server), databaseText(database), loginText(login),
        passwordText(password);
    bool connected = false;
    CallGuarded<decltype(::Initialize2)>(ProviderNameIndex("Initialize2"), [&](auto* function) {
        connected = function(serverText.c_str(), databaseText.c_str(), loginText.c_str(),
                             passwordText.c_str());
    });
    m_connected = m_connected || connected;
    return connected;
}

void CStoreDb::CloseDBConnection() {
    CallGuarded<decltype(::CloseDBConnection)>(ProviderNameIndex("CloseDBConnection"),
                                               [](auto* function) { function(); });
    // Cleared even when the provider's close failed or was missing, so the destructor does not try
    // again.
    m_connected = false;
}

int CStoreDb::RunSQLScript(std::u16string_view statement, bool execute) {
    const std::u16string text(statement);
    int result = 0;
    CallGuarded<decltype(::RunSQLScript)>(ProviderNameIndex("RunSQLScript"), [&](auto* function) {
        result = function(text.c_str(), execute);
    });
    return result;
}

void CStoreDb::RunSQLScript2(std::u16string_view query, std::u16string& text) {
    const std::u16string queryText(query);
    std::vector<char16_t> buffer(kScript2Units, u'\0');
    // The old text goes in first, so a provider that writes nothing hands it back. At most 1023 of
    // the 1024 units are filled, which keeps a terminator at the end.
    text.copy(buffer.data(), std::min<std::size_t>(text.size(), kScript2Units - 1));
    const bool completed = CallGuarded<decltype(::RunSQLScript2)>(
        ProviderNameIndex("RunSQLScript2"),
        [&](auto* f) { f(queryText.c_str(), buffer.data(), kScript2Units); });
    if (!completed) return;
    // The assignment below reads up to the first null; this one stops it inside the buffer even if
    // the provider filled all 1024 units.
    buffer.back() = u'\0';
    text.assign(buffer.data());
}

int CStoreDb::RunRestoreAndBackup(std::u16string_view statement) {
    const std::u16string text(statement);
    int result = 0;
    // A result of 0 can come from the provider itself or from a call that never completed; callers
    // cannot tell the two apart.
    CallGuarded<decltype(::RunRestoreAndBackup)>(
        ProviderNameIndex("RunRestoreAndBackup"),
        [&](auto* function) { result = function(text.c_str()); });
    return result;
}

void CStoreDb::RunIsolateDatabase(std::u16string_view database) {
    const std::u16string text(database);
    CallGuarded<decltype(::RunIsolateDatabase)>(ProviderNameIndex("RunIsolateDatabase"),
                                                [&](auto* function) { function(text.c_str()); });
}

int CStoreDb::SysBLL_AddOperateInfo(std::u16string_view code, bool flag, std::u16string_view text) {
    const std::u16string codeText(code), infoText(text);
    int result = 0;
    CallGuarded<decltype(::SysBLL_AddOperateInfo)>(
        ProviderNameIndex("SysBLL_AddOperateInfo"),
        [&](auto* function) { result = function(codeText.c_str(), flag, infoText.c_str()); });
    return result;
}

}  // namespace ledgerhub::db
