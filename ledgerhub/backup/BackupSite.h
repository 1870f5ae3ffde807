#pragma once
// What every backup and restore job needs to know about the installation: where the backup root
// is recorded, the provider library to load and the program folder that holds the program log.
// A small value; each job holds its own copy.

#include <string>

#include "ledgerhub/backup/BackupRoot.h"
#include "ledgerhub/db/StoreDb.h"

namespace ledgerhub::backup {

struct BackupSite {
    CBackupRoot root;
    std::u16string providerLibrary{db::kProviderLibrary};
    // With a trailing '/'.
    std::string programFolder;
};

}  // namespace ledgerhub::backup
