/*
 * Saves the backup root's settings and schedule as two files in the mirror root, and reads them
 * back into a MirrorSnapshot. SettingsText builds by hand what ReadMirrorSnapshot later opens
 * through CSettingsStore, so its section line and name=value lines must stay in the form that
 * store reads. Both directions go through kSnapshotValues, and RecordSnapshotValue accepts no
 * other name.
 */
#include "ledgerhub/backup/MirrorSnapshot.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/ConsoleThread.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/SettingsStore.h"

namespace ledgerhub::backup {

namespace {

constexpr std::size_t kMaxSnapshotBytes = 64 * 1024;
constexpr unsigned kSnapshotMode = 0640;

// Rewritten only when it differs, so a copy that changes nothing costs no flush.
bool PutFile(const std::string& path, const std::string& bytes) {
    // A missing file gives an empty optional, which equals no string, so it is written even when
    // bytes is empty.
    if (platform::ReadPlainFile(path, kMaxSnapshotBytes) == bytes) return true;
    return platform::ReplaceFileAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        kSnapshotMode);
}

std::string SettingsText(const CBackupRoot& root) {
    const platform::CSettingsStore settings = root.Settings();
    std::string text = "[";
    text += platform::WideToUtf8(platform::kProductSettingsKey);
    text += "]\n";
    // The fixed order of kSnapshotValues gives the same text for the same settings, which
    // PutFile's comparison needs; a value that cannot be read gets no line.
    for (const std::u16string_view name : kSnapshotValues) {
        std::u16string value;
        if (settings.ReadValue(platform::kProductSettingsKey, name, value) !=
            platform::SettingRead::Ok)
            continue;
        text += platform::WideToUtf8(name);
        text += '=';
        text += platform::WideToUtf8(value);
        text += '\n';
    }
    return text;
}

}  // namespace

bool WriteMirrorSnapshot(const CBackupRoot& root, const std::string& mirrorRoot) {
    platform::ExpectOffConsoleThread("WriteMirrorSnapshot");
    bool written =
        PutFile(JoinPath(mirrorRoot, std::string(kMirrorSettingsFileName)), SettingsText(root));
    ScheduleSettings schedule;
    ReadSchedule(root, schedule);
    // Without a schedule in the backup root, a schedule file already in the mirror root stays as
    // it is. PutFile stands before written in the && so that the schedule is still tried after the
    // settings file failed.
    if (schedule.enabled != kScheduleUnset)
        written = PutFile(JoinPath(mirrorRoot, std::string(kScheduleFileName)),
                          ScheduleFileBytes(schedule)) &&
                  written;
    return written;
}

MirrorSnapshot ReadMirrorSnapshot(const std::string& mirrorRoot) {
    platform::ExpectOffConsoleThread("ReadMirrorSnapshot");
    MirrorSnapshot snapshot;
    const auto schedule = platform::ReadPlainFile(
        JoinPath(mirrorRoot, std::string(kScheduleFileName)), kMaxSnapshotBytes);
    if (schedule) {
        ScheduleSettings values;
        ParseSchedule(*schedule, values);
        // A schedule file that yields no minute counts as no schedule, whatever else it held.
        if (values.minute != kScheduleUnset) snapshot.schedule = values;
    }
    const std::string settingsPath = JoinPath(mirrorRoot, std::string(kMirrorSettingsFileName));
    // The settings store follows links; only a plain file the mirror copy wrote is read.
    if (!platform::IsPlainFile(settingsPath)) return snapshot;
    const platform::CSettingsStore settings(settingsPath);
    for (const std::u16string_view name : kSnapshotValues) {
        std::u16string value;
        if (settings.ReadValue(platform::kProductSettingsKey, name, value) ==
            platform::SettingRead::Ok)
            snapshot.settings.emplace_back(name, std::move(value));
    }
    return snapshot;
}

SnapshotValueOutcome RecordSnapshotValue(platform::CSettingsStore& settings,
                                         std::u16string_view name, std::u16string_view value,
                                         std::u16string& now) {
    now.clear();
    if (std::find(std::begin(kSnapshotValues), std::end(kSnapshotValues), name) ==
        std::end(kSnapshotValues))
        return SnapshotValueOutcome::Failed;
    // A value recorded as empty counts as not recorded and is replaced. With "5" recorded and "9"
    // from the mirror, the result is Kept and now is "5"; with "" recorded, it is Set and now is
    // "9".
    if (settings.ReadValue(platform::kProductSettingsKey, name, now) == platform::SettingRead::Ok &&
        !now.empty())
        return SnapshotValueOutcome::Kept;
    if (!settings.WriteValue(platform::kProductSettingsKey, name, value))
        return SnapshotValueOutcome::Failed;
    now = value;
    return SnapshotValueOutcome::Set;
}

}  // namespace ledgerhub::backup
