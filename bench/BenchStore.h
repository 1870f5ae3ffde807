#pragma once
// A store database of a given size made through the provider's statement path, for the
// provider's benchmarks.

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/StoreFill.h"
#include "provider/Connection.h"
#include "provider/DatabaseLifecycle.h"
#include "provider/StatementRunner.h"

namespace ledgerhub::bench {

// A store database named `database` of at least `megabytes` in the data folder root + "data/",
// with a store's own rows (StoreFill.h). Its data file, or empty (the reason printed) when it
// could not be made.
inline std::string MakeStore(const std::string& root, const std::string& database,
                             double megabytes) {
    std::filesystem::create_directories(root + "data");
    const provider::CDataFolder folder(root + "data/");
    std::string error;
    if (!provider::CreateStoreDatabase(folder, database, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return {};
    }
    const std::string file = folder.DataFile(database);
    auto store = provider::CConnection::Open(folder, database, {});
    if (!store) return {};
    const bool filled = FillStore(file, megabytes, StoreRows::Store, [&](const std::string& sql) {
        const auto fill = provider::RunStatement(*store, sql, {});
        if (!fill.ok) std::fprintf(stderr, "%s\n", fill.error.c_str());
        return fill.ok;
    });
    return filled ? file : std::string();
}

}  // namespace ledgerhub::bench
