#include "ledgerhub/backup/Mirror.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/Description.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/backup/StoreLock.h"
#include "ledgerhub/platform/Clock.h"
#include "ledgerhub/platform/FileCopy.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/HeldFile.h"
#include "ledgerhub/platform/PartialFile.h"
#include "ledgerhub/platform/ProgramLog.h"

namespace ledgerhub::backup {

namespace {

constexpr int kLogLevel = 1;
constexpr unsigned kPrivateFile = 0600;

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

// Empty when copied and read back equal; otherwise why not.
std::u16string CopyOne(const std::string& source, const std::string& target) {
    const platform::CopyResult result = platform::CopyFileChecked(
        source, target, platform::FileMode(source).value_or(kPrivateFile));
    if (result.failed == platform::CopyStep::None) return {};
    std::u16string reason = StepText(result.failed);
    if (result.error != 0)
        reason += u"：" + FromPath(std::generic_category().message(result.error));
    return reason;
}

bool SameFolder(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// Where the pair goes: the store folder under the mirror root and the name there; empty, with
// why not, when it cannot go.
struct MirrorTarget {
    std::string path;  // without extension
    std::u16string reason;
};

MirrorTarget TargetOf(const std::string& root, std::u16string_view store,
                      const std::string& backupPath) {
    if (root.front() != '/') return {{}, u"镜像目录不是绝对路径"};
    // Never made: a drive that is not mounted would have the copies land on the disk beneath.
    if (!platform::IsDirectory(root)) return {{}, u"镜像目录不存在或不是文件夹"};
    const std::string folder = StoreFolderPath(root, store);
    if (!CreateHiddenFolder(folder) || !platform::IsDirectory(folder))
        return {{}, u"无法创建镜像的店铺目录"};
    if (SameFolder(folder, platform::FolderOf(backupPath))) return {{}, u"镜像目录就是备份目录"};
    return {JoinPath(folder, backupPath.substr(backupPath.rfind('/') + 1)), {}};
}

// Empty when the pair is in the mirror; otherwise why not.
std::u16string CopyPair(const std::string& backupPath, const std::string& target) {
    // A copy killed half-way leaves a database's worth of bytes on the mirror too.
    platform::RemoveStalePartialFiles(platform::FolderOf(target));
    const std::string backup(kBackupExtension);
    const std::string description(kDescriptionExtension);
    std::u16string reason = CopyOne(backupPath + backup, target + backup);
    if (!reason.empty()) return reason;
    reason = CopyOne(backupPath + description, target + description);
    if (!reason.empty()) platform::RemoveFile(target + backup);
    return reason;
}

}  // namespace

std::string MirrorStoreFolder(const CBackupRoot& root, std::u16string_view store) {
    const std::string mirror = root.MirrorRoot();
    if (mirror.empty() || mirror.front() != '/') return {};
    return StoreFolderPath(mirror, store);
}

void MirrorBackup(const BackupSite& site, std::u16string_view store, const std::string& backupPath,
                  std::u16string_view name, std::u16string_view description) {
    const auto database = DatabaseOfStore(store);
    const std::string root = site.root.MirrorRoot();
    if (root.empty() || !database) return;
    const std::lock_guard<std::mutex> mirror(MirrorLock(*database));
    const std::string backup = backupPath + std::string(kBackupExtension);
    const platform::CHeldFile original(backup);
    const MirrorTarget target = TargetOf(root, store, backupPath);
    std::u16string reason = target.reason;
    if (reason.empty()) reason = CopyPair(backupPath, target.path);
    if (!target.path.empty()) {
        const std::lock_guard<std::mutex> lock(StoreLock(*database));
        // Deletes and pruning act on both roots under the lock; one that came while the pair
        // was copied missed the copy, which must not outlive its original.
        if (!original.IsNamedBy(backup)) {
            for (const std::string_view extension : {kBackupExtension, kDescriptionExtension})
                platform::RemoveFile(target.path + std::string(extension));
            return;
        }
        if (reason.empty())
            PruneAfterBackup(platform::FolderOf(target.path), name, description, site.root);
    }
    const std::int64_t now = platform::UnixNow();
    if (reason.empty()) {
        site.health->RecordMirrorCopy(store, now);
        return;
    }
    platform::CProgramLog(site.programFolder)
        .WriteLog(u"备份镜像复制失败：" + std::u16string(store) + u"/" + std::u16string(name) +
                      u"，" + reason,
                  kLogLevel, true);
    site.health->RecordMirrorFailure(store, now, reason);
}

}  // namespace ledgerhub::backup
