#include "ledgerhub/version/VersionJob.h"

#include "ledgerhub/db/StoreDb.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/net/TextCut.h"
#include "ledgerhub/version/UpdateDescriptor.h"

namespace ledgerhub::version {

namespace {

void QueryVersions(const VersionQueryRequest& request, VersionQueryResult& result) {
    db::CStoreDb db;
    if (!db.Load(request.providerLibrary)) return;
    // A failed open shows as an empty database version.
    db.Initialize3(db::kLocalServer, db::StoreDatabaseOf(request.store));
    const std::u16string updateVersion = ReadUpdateVersion(request.workFolder);
    std::u16string databaseVersion;
    db.RunSQLScript2(kDatabaseVersionQuery, databaseVersion);
    result.updateVersion = net::CutText(updateVersion, kVersionTextUnits);
    result.databaseVersion = net::CutText(databaseVersion, kVersionTextUnits);
    result.flag = 1;
}

}  // namespace

void RunVersionJob(std::unique_ptr<VersionQueryRequest> request) {
    VersionQueryResult result;
    try {
        QueryVersions(*request, result);
    } catch (...) {
        // Out of memory on the way: the client still gets its reply, the plain 0.
        result = VersionQueryResult{};
    }
    request->owner->Send(platform::WM_VERSIONS_READY, reinterpret_cast<std::uintptr_t>(&result),
                         static_cast<std::intptr_t>(request->client));
}

}  // namespace ledgerhub::version
