/*
 * Finds the folders backups are written to and read from, and reads the settings that govern them.
 * Writers go through ResolveBackupRoot, which uses the recorded root or chooses a drive, creates
 * the folders and records the choice; readers use ReaderRoot, which changes nothing. Settings are
 * read afresh at every call, so a change counts from the next one.
 */
#include "ledgerhub/backup/BackupRoot.h"

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/platform/ConsoleThread.h"
#include "ledgerhub/platform/FileSystem.h"

#include <charconv>

namespace ledgerhub::backup {

CBackupRoot::CBackupRoot(platform::CSettingsStore settings,
                         std::shared_ptr<const IDriveList> drives)
    : m_settings(std::move(settings)), m_drives(std::move(drives)) {}

int CBackupRoot::ReadBackupRoot(std::u16string& root) const {
    std::u16string value;
    switch (m_settings.ReadValue(platform::kProductSettingsKey, kBackupFolderValue, value)) {
        case platform::SettingRead::NoKey:
            return -1;
        case platform::SettingRead::NoValue:
            return -2;
        case platform::SettingRead::Ok:
            break;
    }
    // A value of 255 units is accepted and one of 256 gives -2. On any negative result the
    // caller's root is left as it was.
    if (value.size() > kRootReadUnits) return -2;
    root = std::move(value);
    return static_cast<int>(root.size());
}

int CBackupRoot::WriteBackupRoot(std::u16string_view root) const {
    return m_settings.WriteValue(platform::kProductSettingsKey, kBackupFolderValue, root) ? 0 : -1;
}

std::string CBackupRoot::ResolveBackupRoot(bool& ready) const {
    platform::ExpectOffConsoleThread("CBackupRoot::ResolveBackupRoot");
    std::u16string recorded;
    // Zero and both negative results lead to choosing a drive below; only a text with something in
    // it counts as recorded.
    if (ReadBackupRoot(recorded) > 0) {
        const std::string root = ToPath(recorded);
        // The test for '/' comes first, so a relative value creates no folder. The root is
        // returned even when not ready, which is why callers check ready as well as an empty
        // result.
        ready = root.front() == '/' && EnsureStoreFolders(root);
        return root;
    }
    // Nothing usable recorded: choose, and record the choice for the next callers (when the key
    // is missing this does nothing, and every call chooses again).
    const std::string root = ChooseBackupRoot(*m_drives, ready);
    WriteBackupRoot(FromPath(root));
    return root;
}

std::string CBackupRoot::ReaderRoot() const {
    std::u16string recorded;
    // The length is tested first, because front() on an empty string is undefined.
    if (ReadBackupRoot(recorded) <= 0 || recorded.front() != u'/') return {};
    return ToPath(recorded);
}

std::string CBackupRoot::MirrorRoot() const {
    std::u16string value;
    // No length limit: a value that names no usable folder is reported at each copy, never
    // taken for "no mirror".
    if (m_settings.ReadValue(platform::kProductSettingsKey, kBackupMirrorValue, value) !=
        platform::SettingRead::Ok) {
        return {};
    }
    return ToPath(value);
}

std::size_t CBackupRoot::ScheduledBackupsKept() const {
    std::u16string value;
    if (m_settings.ReadValue(platform::kProductSettingsKey, kScheduledKeptValue, value) !=
        platform::SettingRead::Ok) {
        return 0;
    }
    const std::string text = ToPath(value);
    std::size_t kept = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), kept);
    // The whole text must be a number: "12" gives 12, while "12x", "-1", an empty text and a
    // number too large for size_t all give 0. As 0 means keep all, a mistyped setting never causes
    // a deletion.
    return error == std::errc() && end == text.data() + text.size() ? kept : 0;
}

BackupCompression CBackupRoot::Compression() const {
    std::u16string value;
    const bool off = m_settings.ReadValue(platform::kProductSettingsKey, kBackupCompressionValue,
                                          value) == platform::SettingRead::Ok &&
                     value == u"0";
    // Only the exact text "0" turns compression off; "00" or a value that cannot be read leaves it
    // on.
    return off ? BackupCompression::Off : BackupCompression::On;
}

std::optional<std::uint64_t> CBackupRoot::FreeBytes(const std::string& path) const {
    platform::ExpectOffConsoleThread("CBackupRoot::FreeBytes");
    return m_drives->FreeBytes(path);
}

std::string ChooseBackupRoot(const IDriveList& drives, bool& ready) {
    // Set before the early returns, so a missing drive or a root that cannot be made leaves it
    // false whatever the caller passed in.
    ready = false;
    const auto drive = PickBackupDrive(ScanFixedDrives(drives), drives.SystemDrive());
    if (!drive) return {};
    const std::string root = JoinPath(*drive, ToPath(kChosenRootName));
    if (!CreateHiddenFolder(root)) return {};
    ready = CreateHiddenFolder(StoreFolderPath(root, db::kRealStoreName)) &&
            CreateHiddenFolder(StoreFolderPath(root, db::kDemoStoreName));
    return root;
}

bool EnsureStoreFolders(const std::string& root) {
    // The root has to come first: each call makes one level only, so a store folder cannot be made
    // before its parent. The chain stops at the first failure.
    return CreateHiddenFolder(root) &&
           CreateHiddenFolder(StoreFolderPath(root, db::kRealStoreName)) &&
           CreateHiddenFolder(StoreFolderPath(root, db::kDemoStoreName));
}

bool CreateHiddenFolder(const std::string& path) {
    // Made owner-only from the start; a folder that exists is the operator's, and a shared root
    // keeps the group access it was given.
    return platform::CreateFolder(path, 0700);
}

std::string StoreFolderPath(const std::string& root, std::u16string_view store) {
    return JoinPath(root, ToPath(store));
}

}  // namespace ledgerhub::backup
