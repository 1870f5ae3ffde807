#pragma once
// A store database of a given size made through the provider's statement path, for the
// provider's benchmarks.

#include <cstdio>
#include <filesystem>
#include <string>

#include "provider/Connection.h"
#include "provider/DatabaseLifecycle.h"
#include "provider/StatementRunner.h"

namespace ledgerhub::bench {

// A store database named `database` of at least `megabytes` in the data folder root + "data/":
// stock-in rows of a busy store, 200000 per transaction, each with its entry in
// ixStockInProduct. Its data file, or empty (the reason printed) when it could not be made.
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
    while (std::filesystem::file_size(file) < megabytes * 1e6) {
        const auto fill = provider::RunStatement(
            *store,
            "with recursive n(i) as (select 1 union all select i + 1 from n "
            "where i < 200000) insert into tblStockIn"
            "(ProductID, InDate, Quantity, UnitPrice, Note) "
            "select abs(random()) % 997 + 1, date('2024-01-01', '+' || (i % 365) || ' days'), "
            "i % 7 + 1, (i % 1000) / 10.0, hex(randomblob(48)) from n",
            {});
        if (!fill.ok) {
            std::fprintf(stderr, "%s\n", fill.error.c_str());
            return {};
        }
    }
    return file;
}

}  // namespace ledgerhub::bench
