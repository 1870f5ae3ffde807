/*
 * Records one event per call over a provider connection of its own, and gives up silently when
 * loading or connecting fails.
 */
#include "ledgerhub/db/OperationLog.h"

#include "ledgerhub/db/StoreDb.h"

namespace ledgerhub::db {

void CStoreOperationLog::LogOperation(std::u16string_view code) {
    CStoreDb store;
    if (!store.Load(kProviderLibrary)) return;
    if (!store.Initialize3(kLocalServer, kRealStoreDatabase)) return;
    store.SysBLL_AddOperateInfo(code, false, u"0");
    store.CloseDBConnection();
}

}  // namespace ledgerhub::db
