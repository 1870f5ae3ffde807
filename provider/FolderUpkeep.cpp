#include "provider/FolderUpkeep.h"

#include <mutex>
#include <set>
#include <string>

#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/PartialFile.h"

namespace ledgerhub::provider {

namespace {

// The catalogue keeps salted password hashes: nobody but the owner reads the folder. Files of
// other users, or in a folder that is not ours, are left as they are.
void MakeOwnerOnly(const std::string& folder) {
    if (!platform::IsOwnedByThisUser(folder)) return;
    platform::SetOwnerOnly(folder);
    for (const std::string& name : platform::ListFolder(folder, "*")) {
        const std::string file = folder + "/" + name;
        if (platform::IsPlainFile(file) && platform::IsOwnedByThisUser(file)) {
            platform::SetOwnerOnly(file);
        }
    }
}

}  // namespace

void TendDataFolder(const CDataFolder& folder) {
    if (!folder.IsKnown()) return;
    const std::string path = folder.Path().substr(0, folder.Path().size() - 1);
    if (!platform::IsDirectory(path)) return;
    // Freed with the library, which goes only once every connection has been closed.
    static std::mutex mutex;
    static std::set<std::string> tended;
    std::lock_guard lock(mutex);
    if (!tended.insert(path).second) return;
    MakeOwnerOnly(path);
    platform::RemoveStalePartialFiles(path);
}

}  // namespace ledgerhub::provider
