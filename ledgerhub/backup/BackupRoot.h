#pragma once
// Where the backups live: the root recorded in the settings store as BackUpFolder, or a folder
// on a chosen drive when none is recorded, and the two store folders below it. A CBackupRoot is
// a small value; each job holds its own copy. No lock: the folders and the setting are used from
// several threads, and creating a folder that exists changes nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ledgerhub/backup/BackupStatements.h"
#include "ledgerhub/backup/Drives.h"
#include "ledgerhub/platform/SettingsStore.h"

namespace ledgerhub::backup {

inline constexpr std::u16string_view kBackupFolderValue = u"BackUpFolder";
// A second root that every backup is copied to; none when missing or empty.
inline constexpr std::u16string_view kBackupMirrorValue = u"BackUpMirror";
// How many scheduled backups a store keeps; all when missing, 0 or not a number.
inline constexpr std::u16string_view kScheduledKeptValue = u"ScheduledBackupsKept";
// Whether backups are written compressed: on unless the value is 0, so an installation that
// never set it compresses too.
inline constexpr std::u16string_view kBackupCompressionValue = u"BackUpCompression";
// The folder made on a chosen drive.
inline constexpr std::u16string_view kChosenRootName = u"店铺备份";
// Longest root that is read; a longer value counts as missing.
inline constexpr std::size_t kRootReadUnits = 255;

class CBackupRoot {
public:
    explicit CBackupRoot(platform::CSettingsStore settings,
                         std::shared_ptr<const IDriveList> drives = SystemDriveList());

    // The recorded root. Result: its length in units (0 for an empty value), -1 when the key is
    // missing, -2 when the value is missing or too long to read.
    int ReadBackupRoot(std::u16string& root) const;
    // 0 written, -1 when the key is missing or the value cannot be stored (nothing written).
    int WriteBackupRoot(std::u16string_view root) const;

    // The root for writers: the recorded one, or, when none is recorded, a chosen one that is
    // then recorded. ready: the root and both store folders exist (made when missing). A
    // recorded root that is not an absolute path is never made relative to the working folder:
    // it is returned as it stands, not ready.
    std::string ResolveBackupRoot(bool& ready) const;

    // The root for readers, which create nothing: empty when none can be read or the recorded
    // one is empty or not absolute, so that nothing is looked for relative to the working
    // folder.
    std::string ReaderRoot() const;

    // The recorded mirror root as it stands (it may not be absolute); empty for none. Never
    // chosen or created: a mirror that is not there is reported, not made on the disk beneath.
    std::string MirrorRoot() const;
    // ScheduledBackupsKept; 0 for keep all.
    std::size_t ScheduledBackupsKept() const;
    // BackUpCompression as it stands now: read at each backup, so a change needs no restart.
    BackupCompression Compression() const;
    // The settings store the values are read from.
    const platform::CSettingsStore& Settings() const { return m_settings; }
    // Bytes free to this program on the file system that holds the path; none when unknown.
    std::optional<std::uint64_t> FreeBytes(const std::string& path) const;

private:
    // Writing changes the file, never the object.
    mutable platform::CSettingsStore m_settings;
    std::shared_ptr<const IDriveList> m_drives;
};

// Picks a drive, makes root = drive + 店铺备份 and its store folders. The root is returned as soon
// as it exists, even when a store folder then fails; ready tells whether all three exist.
std::string ChooseBackupRoot(const IDriveList& drives, bool& ready);

// The root and both store folders exist (each made one level deep and hidden when missing).
bool EnsureStoreFolders(const std::string& root);

// The folder exists; one that is missing is made one level deep and hidden: Linux has no hidden
// attribute, so owner-only access stands for it. A folder that exists keeps its permissions.
bool CreateHiddenFolder(const std::string& path);

// root + '/' + the store's folder name (the store identifier).
std::string StoreFolderPath(const std::string& root, std::u16string_view store);

}  // namespace ledgerhub::backup
