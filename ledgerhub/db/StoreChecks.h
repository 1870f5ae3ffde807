#pragma once
// The console's start-up checks: does the SQL Server service run, do both store databases exist.
// Each answers a code in steps of 100, 500 meaning success; neither shows or logs anything.
// Called on the console's thread during start-up.

#include "ledgerhub/db/StoreDb.h"
#include "ledgerhub/platform/ServiceManager.h"

#include <string_view>

namespace ledgerhub::db {

inline constexpr int kCheckPassed = 500;

// 100 no such service, 200 the service cannot be opened, 300 its state cannot be read,
// 400 a start or continue was refused, 500 running or a start or continue was accepted
// (without waiting for it to run), 600 pending, 700 the manager cannot be asked.
int CheckSqlService(platform::IServiceManager& manager);

// 100 the provider library cannot be loaded, 200 no connection to "master", 300 no VRN_Data,
// 400 VRN_Data but no VRN_Demo, 500 both exist.
int CheckStoreDatabases(std::u16string_view providerLibrary = kProviderLibrary);

}  // namespace ledgerhub::db
