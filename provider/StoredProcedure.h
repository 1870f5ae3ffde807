#pragma once
// exec <procedure> args: runs a procedure kept in the database's own sysprocedures table, its
// arguments bound to its parameters by position, all of it or nothing. Used on the thread that
// owns the connection.

#include <sqlite3.h>

#include <string>

#include "provider/Statement.h"

namespace ledgerhub::provider {

bool RunStoredProcedure(sqlite3* db, const ExecProcedure& call, std::string& error);

}  // namespace ledgerhub::provider
