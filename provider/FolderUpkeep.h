#pragma once
// The first use of a data folder in this process: the folder and its files made owner-only when
// the folder is ours, and the temporaries of killed writers removed. Safe to call from any
// thread; the work is done once per folder and process, before the folder is used.

#include "provider/DataFolder.h"

namespace ledgerhub::provider {

void TendDataFolder(const CDataFolder& folder);

}  // namespace ledgerhub::provider
