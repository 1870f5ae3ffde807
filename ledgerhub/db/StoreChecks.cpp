/*
 * Probes the SQL Server service and the two store databases, and answers with the code of the
 * first step that fails. CheckSqlService may also start or resume the service; CheckStoreDatabases
 * looks both names up over one short connection to master.
 */
#include "ledgerhub/db/StoreChecks.h"

namespace ledgerhub::db {

using platform::ServiceOpenError;
using platform::ServiceState;

int CheckSqlService(platform::IServiceManager& manager) {
    const platform::ServiceOpenResult opened = manager.OpenService(platform::kSqlServiceName);
    switch (opened.error) {
        case ServiceOpenError::None:
            break;
        case ServiceOpenError::ManagerUnavailable:
            return 700;
        case ServiceOpenError::NoSuchService:
            return 100;
        case ServiceOpenError::Other:
            return 200;
    }
    // An open without an error but also without a service object would otherwise lead to a null
    // dereference below.
    if (!opened.service) return 200;
    const auto state = opened.service->QueryState();
    if (!state) return 300;
    switch (*state) {
        case ServiceState::Stopped:
            return opened.service->Start() ? kCheckPassed : 400;
        case ServiceState::Paused:
            return opened.service->Continue() ? kCheckPassed : 400;
        case ServiceState::Running:
            return kCheckPassed;
        default:
            return 600;
    }
}

int CheckStoreDatabases(std::u16string_view providerLibrary) {
    CStoreDb db;
    if (!db.Load(providerLibrary)) return 100;
    if (!db.Initialize3(kLocalServer, kMasterDatabase)) {
        db.CloseDBConnection();
        return 200;
    }
    // RunSQLScript's failure value 0 is below 1 too, so a query that could not run also answers
    // 300.
    if (db.RunSQLScript(u"select dbid from sysdatabases where name='VRN_Data'", false) < 1) {
        db.CloseDBConnection();
        return 300;
    }
    const int demo = db.RunSQLScript(u"select dbid from sysdatabases where name='VRN_Demo'", false);
    db.CloseDBConnection();
    return demo > 0 ? kCheckPassed : 400;
}

}  // namespace ledgerhub::db
