#include "ledgerhub/db/RecalcJob.h"

#include "ledgerhub/db/StoreDb.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/ProgramLog.h"

namespace ledgerhub::db {

namespace {

// What the procedure reports when it, or the connection it ran on, failed.
constexpr int kProcedureFailed = -1;
constexpr int kLogLevel = 1;

int RunProcedure(const RecalcRequest& request) {
    CStoreDb db;
    if (!db.Load(request.providerLibrary)) return 0;
    // The procedure call follows whatever the open says: a failed connection shows as its -1.
    db.Initialize3(request.server, StoreDatabaseOf(request.store));
    int result = 0;
    try {
        const std::u16string statement = RecalcStatement(request.first, request.second);
        result = db.RunSQLScript(statement, true);
        platform::CProgramLog(request.programFolder)
            .WriteLog(statement + (result == kProcedureFailed ? u"失败" : u"成功"), kLogLevel,
                      true);
    } catch (...) {
        // Out of memory while building a text: the console still has to hear that the job ended.
    }
    return result;
}

}  // namespace

std::u16string RecalcStatement(std::int32_t first, std::int32_t second) {
    return u"exec proc_CaculateCostAll " + platform::Utf8ToWide(std::to_string(first)) + u"," +
           platform::Utf8ToWide(std::to_string(second));
}

void RunRecalcJob(std::unique_ptr<RecalcRequest> request) {
    platform::IConsolePost* owner = request->owner;
    const int result = RunProcedure(*request);
    request.reset();
    // wParam carries the int result; the console reads it back as a signed value.
    owner->Post(platform::WM_RECALC_DONE,
                static_cast<std::uintptr_t>(static_cast<std::intptr_t>(result)), 0);
}

}  // namespace ledgerhub::db
