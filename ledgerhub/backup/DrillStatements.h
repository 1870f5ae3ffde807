#pragma once
// The scratch databases of restore drills: their names, which no client uses and which say the
// store they belong to, and the statements a drill sends about them. Safe to call from any
// thread.

#include <optional>
#include <string>
#include <string_view>

namespace ledgerhub::backup {

// "<database>_drill" + 12 random hex digits; nullopt when the kernel gives no random bytes.
std::optional<std::u16string> NewScratchName(std::u16string_view database);
// A name NewScratchName could have given for the database.
bool IsScratchName(std::u16string_view name, std::u16string_view database);

// The first scratch database of the store's database in the catalogue ("" without one).
std::u16string ScratchQuery(std::u16string_view database);
// Restores the backup of `database` online under the scratch name, its two logical files moved
// to the given paths; refused when the scratch name or a file exists.
std::u16string RestoreScratchStatement(std::u16string_view scratch, std::u16string_view database,
                                       std::u16string_view disk, std::u16string_view dataFile,
                                       std::u16string_view logFile);
// "ok" or the findings, through RunSQLScript2.
std::u16string CheckStatement(std::u16string_view scratch);

}  // namespace ledgerhub::backup
