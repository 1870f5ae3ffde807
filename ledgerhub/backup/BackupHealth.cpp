#include "ledgerhub/backup/BackupHealth.h"

#include <utility>

#include "ledgerhub/db/StoreKind.h"

namespace ledgerhub::backup {

const StoreHealth* CBackupHealth::Find(std::u16string_view store) const {
    if (store == db::kRealStoreName) return &m_stores[0];
    if (store == db::kDemoStoreName) return &m_stores[1];
    return nullptr;
}

StoreHealth* CBackupHealth::Find(std::u16string_view store) {
    return const_cast<StoreHealth*>(std::as_const(*this).Find(store));
}

void CBackupHealth::RecordFailure(std::u16string_view store, FailureRecord failure) {
    const std::lock_guard lock(m_mutex);
    StoreHealth* health = Find(store);
    if (health == nullptr) return;
    ++health->failuresByKind[failure.kind];
    health->lastFailure = std::move(failure);
}

void CBackupHealth::RecordDrill(std::u16string_view store, DrillRecord drill) {
    const std::lock_guard lock(m_mutex);
    if (StoreHealth* health = Find(store)) health->lastDrill = std::move(drill);
}

void CBackupHealth::RecordMirrorCopy(std::u16string_view store, std::int64_t time) {
    const std::lock_guard lock(m_mutex);
    if (StoreHealth* health = Find(store)) {
        health->mirror.lastCopyTime = time;
        health->mirror.failing = false;
    }
}

void CBackupHealth::RecordMirrorFailure(std::u16string_view store, std::int64_t time,
                                        std::u16string_view reason) {
    const std::lock_guard lock(m_mutex);
    if (StoreHealth* health = Find(store)) {
        health->mirror.lastFailureTime = time;
        health->mirror.lastFailureReason = reason;
        health->mirror.failing = true;
    }
}

StoreHealth CBackupHealth::Snapshot(std::u16string_view store) const {
    const std::lock_guard lock(m_mutex);
    const StoreHealth* health = Find(store);
    return health != nullptr ? *health : StoreHealth{};
}

}  // namespace ledgerhub::backup
