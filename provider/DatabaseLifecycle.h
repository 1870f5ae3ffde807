#pragma once
// Creating a store database and dropping a database: the file and its catalogue row together.
// Safe to call from other threads; a drop waits for running statements on the database and
// disconnects every connection to it.

#include <string>
#include <string_view>

#include "provider/DataFolder.h"

namespace ledgerhub::provider {

// A store database with the store schema; creates master first when it is missing.
bool CreateStoreDatabase(const CDataFolder& folder, std::string_view name, std::string& error);

bool DropDatabaseByName(const CDataFolder& folder, std::string_view name, std::string& error);

}  // namespace ledgerhub::provider
