/*
 * Stores the backup schedule as text in the backup root and decides when a store is due. Writing
 * and parsing go through the same four values in the same order, so the two lists must change
 * together. Reading overwrites just what it could parse, so callers fill the settings with
 * defaults first. The due rule is plain arithmetic on local file times, fed by the newest
 * scheduled backup found on disk, not by a stored last run.
 */
#include "ledgerhub/backup/Schedule.h"

#include <cstdint>
#include <span>

#include "ledgerhub/backup/BackupFolder.h"
#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupTime.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/platform/FileSystem.h"

namespace ledgerhub::backup {

namespace {

// The file holds four short lines; anything larger is not a schedule.
constexpr std::size_t kMaxFileBytes = 4096;

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The schedule file's path, or empty when the root is none that may be used: nothing is read or
// written relative to the working folder.
std::string ScheduleFile(const CBackupRoot& root) {
    bool ready = false;
    const std::string folder = root.ResolveBackupRoot(ready);
    if (folder.empty() || folder.front() != '/' || !platform::IsDirectory(folder)) return {};
    return JoinPath(folder, std::string(kScheduleFileName));
}

}  // namespace

std::string ScheduleFileBytes(const ScheduleSettings& settings) {
    std::string bytes;
    for (const std::uint16_t value :
         {settings.enabled, settings.intervalDays, settings.hour, settings.minute}) {
        bytes += std::to_string(value) + "\r\n";
    }
    return bytes;
}

void ParseSchedule(std::string_view text, ScheduleSettings& settings) {
    std::size_t at = 0;
    for (std::uint16_t* value :
         {&settings.enabled, &settings.intervalDays, &settings.hour, &settings.minute}) {
        while (at < text.size() && IsBlank(text[at])) ++at;
        // Wider than the 16-bit target and checked after each digit, so it can't overflow: 70000
        // is refused at its fifth digit, and the value keeps its preset.
        std::uint32_t number = 0;
        std::size_t digits = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
            number = number * 10 + static_cast<std::uint32_t>(text[at] - '0');
            if (number > UINT16_MAX) return;
        }
        // Also stops at stray characters: in "2x30" the 2 is stored, then the x ends the parse.
        if (digits == 0) return;
        *value = static_cast<std::uint16_t>(number);
    }
}

bool WriteSchedule(const CBackupRoot& root, const ScheduleSettings& settings) {
    const std::string file = ScheduleFile(root);
    if (file.empty()) return false;
    const std::string bytes = ScheduleFileBytes(settings);
    return platform::ReplaceFileAtomically(
        file, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void ReadSchedule(const CBackupRoot& root, ScheduleSettings& settings) {
    const std::string file = ScheduleFile(root);
    if (file.empty()) return;
    if (const auto text = platform::ReadPlainFile(file, kMaxFileBytes))
        ParseSchedule(*text, settings);
}

std::int64_t FindNewestScheduled(const std::string& storeFolder) {
    CBackupFolder backups;
    backups.ListFiles(storeFolder, std::string(kScheduledPattern));
    const BackupFileEntry* newest = backups.Newest();
    // Ticks are 100 ns, so the remainder by 10,000,000 is the part of a second that the calendar
    // conversion drops.
    if (newest == nullptr) return 0;
    // The calendar fields keep whole seconds; the fraction is carried over.
    return LocalFileTime(LocalTimeOfFile(newest->created)) + newest->created % 10'000'000;
}

bool IsDue(std::int64_t newestLocal, const ScheduleSettings& settings, std::int64_t nowLocal,
           int hour, int minute) {
    const std::int64_t next = newestLocal + settings.intervalDays * kFileTimeDay;
    // Zero needs both no backup and a 0-day interval. With no backup and an interval of 1, next
    // lies far in the past, yet the time of day must still have passed.
    if (next == 0) return true;
    // For 2:30, a tick at 2:30 is too early and 2:31 will do. If the last daily backup ran at
    // 2:33, the interval holds the next one back until after 2:33. An unset hour of 255 is never
    // reached.
    const bool afterTimeOfDay =
        hour > settings.hour || (hour == settings.hour && minute > settings.minute);
    return next < nowLocal && afterTimeOfDay;
}

}  // namespace ledgerhub::backup
