/*
 * Connects, writes one record and disconnects; a failed load or connect returns first, so only an
 * initialized store is written to and closed.
 */
#include "ledgerhub/net/OperationLog.h"

#include "ledgerhub/db/StoreDb.h"

namespace ledgerhub::net {

void LogOperation(std::u16string_view code) {
    db::CStoreDb store;
    if (!store.Load(db::kProviderLibrary)) return;
    if (!store.Initialize3(db::kLocalServer, db::kRealStoreDatabase)) return;
    store.SysBLL_AddOperateInfo(code, false, u"0");
    store.CloseDBConnection();
}

}  // namespace ledgerhub::net
