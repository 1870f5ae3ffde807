#pragma once
// What a new installation needs from the mirror besides the backups to go on as the old one did:
// the schedule (autobackup.ini) and the backup settings, kept in the mirror root beside the store
// folders and written with each mirror copy. Only the values named here go there, never a secret.
// Safe to call from any thread but the console's: the mirror may hang.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ledgerhub/backup/BackupRoot.h"
#include "ledgerhub/backup/Schedule.h"
#include "ledgerhub/platform/SettingsStore.h"

namespace ledgerhub::backup {

// A settings file of the registry's form, holding only kSnapshotValues.
inline constexpr std::string_view kMirrorSettingsFileName = "ledgerhub-settings.ini";
inline constexpr std::u16string_view kSnapshotValues[] = {kBackupMirrorValue, kScheduledKeptValue,
                                                          kBackupCompressionValue};

// Puts the backup root's schedule (when it has one) and the recorded snapshot values into the
// mirror root, each replaced durably and only when it changed. False when one cannot be written.
bool WriteMirrorSnapshot(const CBackupRoot& root, const std::string& mirrorRoot);

struct MirrorSnapshot {
    std::optional<ScheduleSettings> schedule;
    // Name and value of each snapshot value the mirror holds.
    std::vector<std::pair<std::u16string, std::u16string>> settings;
};

// What the mirror root holds; a file that is missing or no plain file gives nothing.
MirrorSnapshot ReadMirrorSnapshot(const std::string& mirrorRoot);

enum class SnapshotValueOutcome { Set, Kept, Failed };
// Records a snapshot value brought back from a mirror unless one is recorded already, which a new
// installation's operator may have chosen: it stays. A name that is no snapshot value fails.
// `now` gets the value recorded afterwards. Touches only the settings store.
SnapshotValueOutcome RecordSnapshotValue(platform::CSettingsStore& settings,
                                         std::u16string_view name, std::u16string_view value,
                                         std::u16string& now);

}  // namespace ledgerhub::backup
