#pragma once
// Recognises the T-SQL statement forms the system sends (logins, procedures, drop, backup,
// restore) and turns everything else into a plain SQLite statement. Safe to call from any thread.

#include <optional>
#include <string_view>

#include "provider/Statement.h"

namespace ledgerhub::provider {

// masterSchema is the schema under which the connection reaches the master catalogue ("main"
// on master itself); "master..T" becomes "<masterSchema>.T". nullopt for a malformed statement
// or a batch of several.
std::optional<Statement> ParseStatement(std::string_view text, std::string_view masterSchema);

}  // namespace ledgerhub::provider
