#pragma once
// How ledgerhub ends, for service managers and scripts: a refused start is never a success.
// The message shown for each refusal stays the one the operator knows.

namespace ledgerhub::shell {

// The console ran and was ended by its exit command, SIGTERM or SIGINT.
inline constexpr int kExitNormal = 0;
// A command line the program does not take.
inline constexpr int kExitUsage = 2;
// Another copy runs on this computer or in this logon session.
inline constexpr int kExitAlreadyRunning = 3;
// The SQL service check failed.
inline constexpr int kExitNoSqlService = 4;
// The store database check failed.
inline constexpr int kExitNoStoreDatabase = 5;

}  // namespace ledgerhub::shell
