/*
 * Copies backup pairs, a .bak with its .desc, from a mirror root back into a backup root, and
 * lists the backups of a store folder by age. Each store is handled on its own: its mirror folder
 * is listed, incomplete backups are set apart, and the remaining pairs are copied one by one
 * unless the target already has either file. The outcome is returned per store, not logged or
 * thrown, so the caller has to look at its failure text. Nothing already in the backup root is
 * overwritten.
 */
#include "ledgerhub/backup/MirrorRecovery.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "ledgerhub/backup/BackupFolder.h"
#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupRoot.h"
#include "ledgerhub/backup/Description.h"
#include "ledgerhub/backup/RestoreSteps.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/platform/FileCopy.h"

namespace ledgerhub::backup {

namespace {

// Used only when the mode of the source file cannot be read: read and write for the owner, nothing
// for others.
constexpr unsigned kPrivateFile = 0600;

// Expects a name that ends in the backup extension, as those listed by kBackupPattern do: "a.bak"
// gives "a".
std::string BaseOf(const std::u16string& fileName) {
    const std::string name = ToPath(fileName);
    return name.substr(0, name.size() - kBackupExtension.size());
}

// The folder is there and, when made now, the owner's.
bool MakeFolder(const std::string& path, const std::optional<platform::FileOwner>& owner) {
    // A folder that already exists keeps its owner; only one made here is handed over.
    if (platform::IsDirectory(path)) return true;
    return CreateHiddenFolder(path) && (!owner || platform::GiveTo(path, *owner));
}

std::u16string Reason(std::u16string_view what, const platform::CopyResult& result) {
    std::u16string reason(what);
    reason += u"：";
    // A failed step without a system error code is reported as a difference in content.
    if (result.error != 0) {
        reason += FromPath(std::generic_category().message(result.error));
    } else {
        reason += u"内容不一致";
    }
    return reason;
}

// Copies the pair (paths without extension), the .desc named last. Empty, or why not.
std::u16string CopyPair(const std::string& from, const std::string& to,
                        const std::optional<platform::FileOwner>& owner) {
    const std::string extensions[] = {std::string(kBackupExtension),
                                      std::string(kDescriptionExtension)};
    // Both copies live until the end of the function, since neither file may get its final name
    // before both are written: a .desc that fails to write leaves no .bak behind under its real
    // name.
    platform::CCheckedCopy copies[2];
    for (int i = 0; i < 2; ++i) {
        const std::string source = from + extensions[i];
        const platform::CopyResult result = copies[i].Write(
            source, to + extensions[i], platform::FileMode(source).value_or(kPrivateFile), [] {},
            owner);
        if (result.failed != platform::CopyStep::None)
            return Reason(FromPath(to + extensions[i]), result);
    }
    for (int i = 0; i < 2; ++i) {
        const platform::CopyResult result = copies[i].Name();
        if (result.failed != platform::CopyStep::None) {
            // A .bak left alone here would make the next run count the pair as present and never
            // copy its .desc.
            if (i == 1) platform::RemoveFile(to + extensions[0]);
            return Reason(FromPath(to + extensions[i]), result);
        }
    }
    platform::SyncFolder(platform::FolderOf(to));
    return {};
}

StoreCopyBack CopyStore(const std::string& mirrorRoot, const std::string& backupRoot,
                        std::u16string_view store,
                        const std::optional<platform::FileOwner>& owner) {
    StoreCopyBack outcome;
    outcome.store = std::u16string(store);
    const std::string from = StoreFolderPath(mirrorRoot, store);
    const std::string to = StoreFolderPath(backupRoot, store);
    CBackupFolder found;
    found.ListFiles(from, std::string(kBackupPattern));
    // A copy of the list, because KeepListedBackups then shrinks the folder's own entries; what is
    // in this one but no longer in those is reported as incomplete.
    const std::vector<BackupFileEntry> all = found.Entries();
    found.KeepListedBackups(from);
    for (const BackupFileEntry& entry : all) {
        const bool listed = std::any_of(found.Entries().begin(), found.Entries().end(),
                                        [&](const auto& kept) { return kept.name == entry.name; });
        if (!listed) outcome.incomplete.push_back(FromPath(BaseOf(entry.name)));
    }
    // With nothing to copy no folder is made, but the incomplete names are still returned.
    if (found.Entries().empty()) return outcome;
    // The root goes first, so that it too is given to the owner when it is made here.
    if (!MakeFolder(backupRoot, owner) || !MakeFolder(to, owner)) {
        outcome.failure = u"无法创建店铺备份目录 " + FromPath(to);
        return outcome;
    }
    for (const BackupFileEntry& entry : found.Entries()) {
        const std::string base = BaseOf(entry.name);
        const std::string target = JoinPath(to, base);
        // One file of the two is enough to leave the target alone, so running again after a
        // failure passes over the pairs already copied.
        if (platform::PathExists(target + std::string(kBackupExtension)) ||
            platform::PathExists(target + std::string(kDescriptionExtension))) {
            outcome.present.push_back(FromPath(base));
            continue;
        }
        outcome.failure = CopyPair(JoinPath(from, base), target, owner);
        // The first failure ends this store; pairs after it appear in neither copied nor present.
        if (!outcome.failure.empty()) break;
        outcome.copied.push_back(FromPath(base));
    }
    return outcome;
}

}  // namespace

std::vector<StoreCopyBack> CopyBackFromMirror(const std::string& mirrorRoot,
                                              const std::string& backupRoot,
                                              const std::optional<platform::FileOwner>& owner) {
    std::vector<StoreCopyBack> stores;
    // A failure in one store does not keep the other from being copied.
    for (const std::u16string_view store : {db::kRealStoreName, db::kDemoStoreName})
        stores.push_back(CopyStore(mirrorRoot, backupRoot, store, owner));
    return stores;
}

std::vector<std::u16string> StoreBackupsNewestFirst(const std::string& storeFolder) {
    CBackupFolder backups;
    backups.ListFiles(storeFolder, std::string(kBackupPattern));
    backups.KeepListedBackups(storeFolder);
    std::vector<BackupFileEntry> entries = std::move(backups.Entries());
    std::erase_if(entries, [](const BackupFileEntry& entry) {
        return entry.name.starts_with(kPreRestorePrefix);
    });
    // Among equal dates the last in list order is the newest, as for the console.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.created < b.created; });
    std::vector<std::u16string> names;
    // Sorted ascending and read backwards, so equal dates come out in reverse list order: A at 10,
    // B at 20 and C at 20 give C, B, A, where a descending stable sort would give B, C, A.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        names.push_back(FromPath(BaseOf(entry->name)));
    return names;
}

}  // namespace ledgerhub::backup
