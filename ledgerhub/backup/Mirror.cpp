#include "ledgerhub/backup/Mirror.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "ledgerhub/backup/BackupFolder.h"
#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupPruning.h"
#include "ledgerhub/backup/MirrorSnapshot.h"
#include "ledgerhub/backup/Description.h"
#include "ledgerhub/backup/RestoreSteps.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/backup/Schedule.h"
#include "ledgerhub/backup/StoreLock.h"
#include "ledgerhub/platform/Clock.h"
#include "ledgerhub/platform/ConsoleThread.h"
#include "ledgerhub/platform/FileCopy.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/HeldFile.h"
#include "ledgerhub/platform/PartialFile.h"
#include "ledgerhub/platform/ProgramLog.h"

namespace ledgerhub::backup {

namespace {

constexpr int kLogLevel = 1;
constexpr unsigned kPrivateFile = 0600;
constexpr auto kLockPoll = std::chrono::milliseconds(100);

std::u16string StepText(platform::CopyStep step) {
    switch (step) {
        case platform::CopyStep::ReadSource:
            return u"读取备份文件失败";
        case platform::CopyStep::CreateTarget:
            return u"创建镜像文件失败";
        case platform::CopyStep::Write:
            return u"写入镜像文件失败";
        case platform::CopyStep::Sync:
            return u"镜像文件写入磁盘失败";
        case platform::CopyStep::Rename:
            return u"镜像文件改名失败";
        case platform::CopyStep::ReadBack:
            return u"读回镜像文件失败";
        case platform::CopyStep::Mismatch:
            return u"镜像文件与备份文件内容不一致";
        case platform::CopyStep::None:
            break;
    }
    return {};
}

std::u16string ReasonOf(const platform::CopyResult& result) {
    std::u16string reason = StepText(result.failed);
    if (result.error != 0) {
        reason += u"：";
        reason += FromPath(std::generic_category().message(result.error));
    }
    return reason;
}

bool SameFolder(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// The store folder under the mirror root; empty, with why not, when pairs cannot go there.
struct MirrorFolder {
    std::string path;
    std::u16string reason;
};

MirrorFolder FolderOnMirror(const std::string& root, std::u16string_view store,
                            const std::string& primaryFolder) {
    if (root.front() != '/') return {{}, u"镜像目录不是绝对路径"};
    // Never made: a drive that is not mounted would have the copies land on the disk beneath.
    if (!platform::IsDirectory(root)) return {{}, u"镜像目录不存在或不是文件夹"};
    const std::string folder = StoreFolderPath(root, store);
    if (!CreateHiddenFolder(folder) || !platform::IsDirectory(folder))
        return {{}, u"无法创建镜像的店铺目录"};
    if (SameFolder(folder, primaryFolder)) return {{}, u"镜像目录就是备份目录"};
    return {folder, {}};
}

std::string BackupOf(const std::string& path) { return path + std::string(kBackupExtension); }
std::string DescriptionOf(const std::string& path) {
    return path + std::string(kDescriptionExtension);
}

// path without extension. True when neither file stays; the .desc goes only once the .bak has.
bool RemovePair(const std::string& path) {
    const std::string backup = BackupOf(path);
    if (!platform::RemoveFile(backup) && platform::PathExists(backup)) return false;
    const std::string description = DescriptionOf(path);
    return platform::RemoveFile(description) || !platform::PathExists(description);
}

// What only a copy cut off half-way leaves: partial files that no writer holds, and a .bak
// named before its .desc could follow. Either would take a database's worth of space, and the
// .bak would keep the pair from being copied again.
void RemoveHalves(const std::string& folder) {
    platform::RemoveStalePartialFiles(folder);
    for (const std::string& name : platform::ListFolder(folder, std::string(kBackupPattern))) {
        const std::string path =
            JoinPath(folder, name.substr(0, name.size() - kBackupExtension.size()));
        if (!platform::IsPlainFile(DescriptionOf(path)) && platform::IsPlainFile(BackupOf(path)))
            platform::RemoveFile(BackupOf(path));
    }
}

// The mirror holds the pair whole: both files, the .bak as long as the primary's (one that
// differs was made for another backup of that name).
bool HoldsPair(const std::string& primary, const std::string& mirror) {
    if (!platform::IsPlainFile(BackupOf(mirror)) || !platform::IsPlainFile(DescriptionOf(mirror)))
        return false;
    std::error_code error;
    const auto original = std::filesystem::file_size(BackupOf(primary), error);
    if (error) return true;
    const auto copy = std::filesystem::file_size(BackupOf(mirror), error);
    return !error && copy == original;
}

// Copies primary's pair to mirror (paths without extension), both compared under partial names
// before either is named, the .desc last: a pair is listed on the mirror only once it is whole.
// Empty when the pair is in the mirror; otherwise why not.
std::u16string CopyPair(const std::string& primary, const std::string& mirror,
                        const std::function<void()>& progress) {
    platform::CCheckedCopy backup;
    platform::CCheckedCopy description;
    const auto mode = [](const std::string& file) {
        return platform::FileMode(file).value_or(kPrivateFile);
    };
    platform::CopyResult result =
        backup.Write(BackupOf(primary), BackupOf(mirror), mode(BackupOf(primary)), progress);
    if (result.failed == platform::CopyStep::None)
        result = description.Write(DescriptionOf(primary), DescriptionOf(mirror),
                                   mode(DescriptionOf(primary)), progress);
    if (result.failed == platform::CopyStep::None) result = backup.Name();
    if (result.failed == platform::CopyStep::None) {
        result = description.Name();
        if (result.failed != platform::CopyStep::None) platform::RemoveFile(BackupOf(mirror));
    }
    if (result.failed != platform::CopyStep::None) return ReasonOf(result);
    platform::SyncFolder(platform::FolderOf(mirror));
    return {};
}

// Whether primary's .bak is still the held file, asked under the store's lock, which deletes and
// pruning of the primary hold. The wait for a long backup is no silence of the mirror.
bool StillNamed(std::u16string_view database, const platform::CHeldFile& original,
                const std::string& backup, const std::function<void()>& progress) {
    std::unique_lock<std::mutex> lock(StoreLock(database), std::try_to_lock);
    while (!lock.owns_lock()) {
        progress();
        std::this_thread::sleep_for(kLockPoll);
        lock.try_lock();
    }
    return original.IsNamedBy(backup);
}

// Empty when the pair is in the mirror, or went from the primary while it was copied and so
// from the mirror again; otherwise why it is not there.
std::u16string MirrorPair(std::u16string_view database, const std::string& primary,
                          const std::string& mirror, const std::function<void()>& progress) {
    const platform::CHeldFile original(BackupOf(primary));
    const std::u16string reason = CopyPair(primary, mirror, progress);
    // A delete or pruning on the primary meanwhile missed this copy, which must not outlive its
    // original. Only the question waits for the lock: the mirror is never touched under it.
    if (StillNamed(database, original, BackupOf(primary), progress)) return reason;
    RemovePair(mirror);
    return {};
}

// The listed pairs of a store folder, oldest first.
std::vector<BackupFileEntry> ListedPairs(const std::string& folder) {
    CBackupFolder backups;
    backups.ListFiles(folder, std::string(kBackupPattern));
    backups.KeepListedBackups(folder);
    std::vector<BackupFileEntry> pairs = std::move(backups.Entries());
    std::stable_sort(
        pairs.begin(), pairs.end(),
        [](const BackupFileEntry& a, const BackupFileEntry& b) { return a.created < b.created; });
    return pairs;
}

// Each pruned family to its limit, as the primary's are; what the primary lists goes last.
void PruneMirror(const std::string& folder, const std::set<std::u16string>& listed,
                 const CBackupRoot& root) {
    PruneFamily(folder, std::string(kAutomaticPattern), kKeptAutomaticBackups, listed);
    PruneFamily(folder, std::string(kPreRestorePattern), kKeptPreRestoreBackups, listed);
    const std::size_t scheduledKept = root.ScheduledBackupsKept();
    if (scheduledKept > 0)
        PruneFamily(folder, std::string(kScheduledPattern), scheduledKept, listed);
}

void LogFailure(const BackupSite& site, std::u16string_view what, std::u16string_view reason) {
    platform::CProgramLog(site.programFolder)
        .WriteLog(u"备份镜像复制失败：" + std::u16string(what) + u"，" + std::u16string(reason),
                  kLogLevel, true);
}

// Empty when every listed pair of the primary is on the mirror; otherwise why not, and which
// pair (empty for the store folder as a whole).
struct Convergence {
    std::u16string reason;
    std::u16string pair;
};

Convergence Converge(const BackupSite& site, std::u16string_view store,
                     std::u16string_view database, const std::string& root,
                     const std::function<void()>& progress) {
    const std::string primaryRoot = site.root.ReaderRoot();
    const std::string primary =
        primaryRoot.empty() ? std::string() : StoreFolderPath(primaryRoot, store);
    const MirrorFolder mirror = FolderOnMirror(root, store, primary);
    if (mirror.path.empty()) return {mirror.reason, {}};
    RemoveHalves(mirror.path);
    std::set<std::u16string> listed;
    Convergence result;
    // Before the pairs: a mirror that holds a backup holds what a new installation needs to go
    // on with it.
    const bool snapshotWritten = WriteMirrorSnapshot(site.root, root);
    for (const BackupFileEntry& entry :
         primary.empty() ? std::vector<BackupFileEntry>() : ListedPairs(primary)) {
        listed.insert(entry.name);
        if (!result.reason.empty()) continue;
        const std::string name = ToPath(entry.name);
        const std::string base = name.substr(0, name.size() - kBackupExtension.size());
        const std::string target = JoinPath(mirror.path, base);
        if (HoldsPair(JoinPath(primary, base), target)) continue;
        // A mirror that fails one pair fails the next the same way; the next copy tries again.
        result.reason = MirrorPair(database, JoinPath(primary, base), target, progress);
        if (!result.reason.empty()) result.pair = FromPath(base);
    }
    if (result.reason.empty()) PruneMirror(mirror.path, listed, site.root);
    if (result.reason.empty() && !snapshotWritten) result.reason = u"写入镜像的备份计划和设置失败";
    return result;
}

}  // namespace

std::string MirrorStoreFolder(const CBackupRoot& root, std::u16string_view store) {
    const std::string mirror = root.MirrorRoot();
    if (mirror.empty() || mirror.front() != '/') return {};
    return StoreFolderPath(mirror, store);
}

void MirrorStore(const BackupSite& site, std::u16string_view store) {
    platform::ExpectOffConsoleThread("MirrorStore");
    const auto database = DatabaseOfStore(store);
    const std::string root = site.root.MirrorRoot();
    if (root.empty() || !database) return;
    // Without a worker, copies of one store may come from two jobs at once.
    const std::lock_guard<std::mutex> mirror(MirrorLock(*database));
    CRootWorker* const worker = site.mirrorWorker.get();
    const std::function<void()> progress = [worker] {
        if (worker != nullptr) worker->Progress();
    };
    const Convergence result = Converge(site, store, *database, root, progress);
    const std::int64_t now = platform::UnixNow();
    if (result.reason.empty()) {
        site.health->RecordMirrorCopy(store, now);
    } else {
        LogFailure(site,
                   result.pair.empty() ? std::u16string(store)
                                       : std::u16string(store) + u"/" + result.pair,
                   result.reason);
        site.health->RecordMirrorFailure(store, now, result.reason);
    }
    MeasureMirrorSpace(site);
}

void DeleteMirrorPair(const BackupSite& site, std::u16string_view store, std::u16string_view name) {
    platform::ExpectOffConsoleThread("DeleteMirrorPair");
    const auto database = DatabaseOfStore(store);
    const std::string folder = MirrorStoreFolder(site.root, store);
    // No mirror lock: a copy under way finds its original gone and takes its pair off itself.
    if (folder.empty() || !database || !IsPlainFileName(name)) return;
    if (RemovePair(JoinPath(folder, ToPath(name)))) return;
    platform::CProgramLog(site.programFolder)
        .WriteLog(u"删除备份镜像失败：" + std::u16string(store) + u"/" + std::u16string(name),
                  kLogLevel, true);
}

void MeasureMirrorSpace(const BackupSite& site) {
    platform::ExpectOffConsoleThread("MeasureMirrorSpace");
    const std::string root = site.root.MirrorRoot();
    if (site.mirrorWorker == nullptr || !root.starts_with('/')) return;
    site.mirrorWorker->RecordFreeSpace({platform::FreeBytes(root), platform::UnixNow()});
}

}  // namespace ledgerhub::backup
