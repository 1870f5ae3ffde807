#include "ledgerhub/backup/StoreLock.h"

#include "ledgerhub/db/StoreDb.h"

namespace ledgerhub::backup {

std::mutex& StoreLock(std::u16string_view database) {
    // Process-wide and never destroyed: a job that outlives the console still finds its lock.
    static std::mutex* const real = new std::mutex;
    static std::mutex* const demo = new std::mutex;
    return database == db::kDemoStoreDatabase ? *demo : *real;
}

std::mutex& MirrorLock(std::u16string_view database) {
    static std::mutex* const real = new std::mutex;
    static std::mutex* const demo = new std::mutex;
    return database == db::kDemoStoreDatabase ? *demo : *real;
}

}  // namespace ledgerhub::backup
