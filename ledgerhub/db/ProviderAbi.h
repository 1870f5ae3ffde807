#pragma once
// The C ABI of the data-provider library: the functions that ledgerhub calls. Texts are
// zero-terminated UTF-16; the callee copies what it keeps; bool is one byte. Each function works
// on the connection that the calling thread opened last, and no exception crosses the boundary.
// The provider includes this header to export exactly these signatures.

#define LEDGERHUB_PROVIDER_API extern "C" __attribute__((visibility("default")))

LEDGERHUB_PROVIDER_API bool Initialize();
LEDGERHUB_PROVIDER_API bool Initialize2(const char16_t* server, const char16_t* database,
                                        const char16_t* login, const char16_t* password);
LEDGERHUB_PROVIDER_API bool Initialize3(const char16_t* server, const char16_t* database);
LEDGERHUB_PROVIDER_API void CloseDBConnection();
// execute false: the first column of the first row as an integer, below 1 without a row.
// execute true: a statement without rows; -1 when it failed.
LEDGERHUB_PROVIDER_API int RunSQLScript(const char16_t* statement, bool execute);
// The first column of the first row as text, zero-terminated, at most outUnits - 1 units;
// out is left untouched when there is no row.
LEDGERHUB_PROVIDER_API void RunSQLScript2(const char16_t* query, char16_t* out, int outUnits);
// BACKUP or RESTORE run to its end: 100 when it completed, below 1 when it failed.
LEDGERHUB_PROVIDER_API int RunRestoreAndBackup(const char16_t* statement);
LEDGERHUB_PROVIDER_API void RunIsolateDatabase(const char16_t* database);
LEDGERHUB_PROVIDER_API int SysBLL_AddOperateInfo(const char16_t* code, bool flag,
                                                 const char16_t* text);

namespace ledgerhub::db {

// RunRestoreAndBackup's value for a statement that ran to its end.
inline constexpr int kProviderBackupDone = 100;

}  // namespace ledgerhub::db
