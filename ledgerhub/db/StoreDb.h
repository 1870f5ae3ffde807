#pragma once
// A short-lived database connection for one task: it binds its own load of the data-provider
// library, opens one connection and offers one guarded operation per provider function that the
// system calls. An operation whose function is missing, or whose call throws, returns the
// failure value instead. A CStoreDb is a local object of one function on one thread; its lock
// orders the calls made through it and is held around every provider call.

#include <mutex>
#include <string>
#include <string_view>

#include "ledgerhub/db/ProviderApi.h"

namespace ledgerhub::db {

inline constexpr std::u16string_view kProviderLibrary = u"MSSQLProvider.dll";
inline constexpr std::u16string_view kLocalServer = u"127.0.0.1";
inline constexpr std::u16string_view kMasterDatabase = u"master";
inline constexpr std::u16string_view kRealStoreDatabase = u"VRN_Data";
inline constexpr std::u16string_view kDemoStoreDatabase = u"VRN_Demo";

class CStoreDb {
public:
    CStoreDb() = default;
    // A connection left open is closed first: the library may be unloaded with this object,
    // and the connection's code goes with it.
    ~CStoreDb();
    CStoreDb(const CStoreDb&) = delete;
    CStoreDb& operator=(const CStoreDb&) = delete;

    bool Load(std::u16string_view fileName);

    // Failure value: false.
    bool Initialize3(std::u16string_view server, std::u16string_view database);
    // Failure value: false.
    bool Initialize2(std::u16string_view server, std::u16string_view database,
                     std::u16string_view login, std::u16string_view password);
    // Failure: nothing happens.
    void CloseDBConnection();
    // Failure value: 0.
    int RunSQLScript(std::u16string_view statement, bool execute);
    // Replaces text with the first column of the first row. Failure, or no row: the text is
    // left as it was.
    void RunSQLScript2(std::u16string_view query, std::u16string& text);
    // Failure value: 0.
    int RunRestoreAndBackup(std::u16string_view statement);
    // Failure: nothing happens.
    void RunIsolateDatabase(std::u16string_view database);
    // Failure value: 0.
    int SysBLL_AddOperateInfo(std::u16string_view code, bool flag, std::u16string_view text);

private:
    // Runs call(function) under the lock; false when the slot is empty (the lock is not taken)
    // or when the call threw.
    template <typename Function, typename Call>
    bool CallGuarded(std::size_t slot, Call&& call);

    CProviderApi m_api;
    std::recursive_mutex m_lock;
    bool m_connected = false;
};

}  // namespace ledgerhub::db
