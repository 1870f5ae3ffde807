#include "ledgerhub/backup/BackupRecovery.h"

#include <cstdint>
#include <mutex>
#include <span>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/Description.h"
#include "ledgerhub/backup/RestoreSteps.h"
#include "ledgerhub/backup/StoreLock.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/platform/ConsoleThread.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/ProgramLog.h"

namespace ledgerhub::backup {

namespace {

constexpr int kLogLevel = 1;
// Longer than any name the folder can hold.
constexpr std::size_t kMarkerBytes = 1024;

std::string MarkerPath(const std::string& storeFolder) {
    return JoinPath(storeFolder, ToPath(kBackupMarkerName));
}

// The finding, for the program log; empty when there was nothing to do.
std::u16string Finish(const std::string& storeFolder) {
    const std::string marker = MarkerPath(storeFolder);
    if (!platform::PathExists(marker)) return {};
    const auto text = platform::ReadPlainFile(marker, kMarkerBytes);
    const std::u16string name = text ? FromPath(*text) : std::u16string();
    // Nothing this program writes: it names no file to judge, and the next backup replaces it.
    if (!IsPlainFileName(name)) {
        RemoveBackupMarker(storeFolder);
        return u"发现无法读取的备份标记" + FromPath(marker) + u"，已删除";
    }
    const std::string backup = BackupFileOf(storeFolder, name);
    const std::string description =
        JoinPath(storeFolder, ToPath(name) + std::string(kDescriptionExtension));
    std::u16string finding;
    // The marker was written only while no file of that name existed, and BACKUP refuses to
    // replace one: the .bak it names is this program's.
    if (platform::IsPlainFile(backup) && !platform::IsPlainFile(description)) {
        const std::u16string found = u"发现未完成的备份" + FromPath(backup) + u"（没有说明文件）";
        // The marker stays with the file, so the next start tries again.
        if (!platform::RemoveFile(backup)) return found + u"，无法删除";
        finding = found + u"，已删除";
    }
    RemoveBackupMarker(storeFolder);
    return finding;
}

}  // namespace

bool WriteBackupMarker(const std::string& storeFolder, std::u16string_view name) {
    const std::string text = ToPath(name);
    return platform::ReplaceFileAtomically(
        MarkerPath(storeFolder),
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0600);
}

void RemoveBackupMarker(const std::string& storeFolder) {
    platform::RemoveFile(MarkerPath(storeFolder));
}

void FinishInterruptedBackup(const std::string& storeFolder, const std::string& programFolder) {
    const std::u16string finding = Finish(storeFolder);
    if (!finding.empty()) platform::CProgramLog(programFolder).WriteLog(finding, kLogLevel, true);
}

void RecoverInterruptedBackups(const BackupSite& site) {
    platform::ExpectOffConsoleThread("RecoverInterruptedBackups");
    const std::string root = site.root.ReaderRoot();
    if (root.empty()) return;
    for (const std::u16string_view store : {db::kRealStoreName, db::kDemoStoreName}) {
        const std::lock_guard<std::mutex> lock(StoreLock(*DatabaseOfStore(store)));
        FinishInterruptedBackup(StoreFolderPath(root, store), site.programFolder);
    }
}

}  // namespace ledgerhub::backup
