#pragma once
// What every backup and restore job needs to know about the installation: where the backup root
// is recorded, the provider library to load, the program folder that holds the program log, the
// health record the jobs report into and the workers that alone touch the backup root and the
// mirror. A small value; each job holds its own copy.

#include <memory>
#include <string>

#include "ledgerhub/backup/BackupHealth.h"
#include "ledgerhub/backup/BackupRoot.h"
#include "ledgerhub/backup/RootWorker.h"
#include "ledgerhub/db/StoreDb.h"

namespace ledgerhub::backup {

struct BackupSite {
    CBackupRoot root;
    std::u16string providerLibrary{db::kProviderLibrary};
    // With a trailing '/'.
    std::string programFolder;
    // Shared by every copy of the site: what jobs record for the status and the monitoring.
    std::shared_ptr<CBackupHealth> health = std::make_shared<CBackupHealth>();
    // The console's: the backup root's requests and the mirror's copies run on these. Null
    // where no console runs them (tests of a single job, the command-line tools).
    std::shared_ptr<CRootWorker> rootWorker{};
    std::shared_ptr<CRootWorker> mirrorWorker{};
};

}  // namespace ledgerhub::backup
