#pragma once
// The automatic backup schedule: its four values, kept in autobackup.ini in the backup root as
// four decimal lines with CR LF ends (the bytes a Windows text-mode file holds), and the rule
// that says when a store is due. Safe to call from any thread; the file is written whole, so a
// reader sees the old schedule or the new one.

#include <cstdint>
#include <string>
#include <string_view>

#include "ledgerhub/backup/BackupRoot.h"

namespace ledgerhub::backup {

inline constexpr std::string_view kScheduleFileName = "autobackup.ini";
inline constexpr std::u16string_view kScheduledPrefix = u"定时备份-";
inline constexpr std::string_view kScheduledPattern = "定时备份-*.bak";
// What a value that was never read stays.
inline constexpr std::uint16_t kScheduleUnset = 255;

struct ScheduleSettings {
    std::uint16_t enabled = kScheduleUnset;  // 1: scheduled backups on
    std::uint16_t intervalDays = kScheduleUnset;
    std::uint16_t hour = kScheduleUnset;  // local time of day after which a due backup starts
    std::uint16_t minute = kScheduleUnset;
};

// "1\r\n1\r\n2\r\n30\r\n" for on, 1 day, 2:30.
std::string ScheduleFileBytes(const ScheduleSettings& settings);
// Reads the values in order, each a decimal number after white space; the first one that cannot
// be read (or does not fit 16 bits) and all after it keep what they held.
void ParseSchedule(std::string_view text, ScheduleSettings& settings);

// Both resolve the backup root first, so they may make the backup folders and record the root.
// A schedule file that is no regular file of its own (a FIFO, a device, a link) reads as none.
bool WriteSchedule(const CBackupRoot& root, const ScheduleSettings& settings);
void ReadSchedule(const CBackupRoot& root, ScheduleSettings& settings);

// The local file time of the newest scheduled backup in the store folder; 0 when there is none.
std::int64_t FindNewestScheduled(const std::string& storeFolder);

// Whether a store is due. newestLocal: FindNewestScheduled; nowLocal: the local file time now;
// hour and minute: the local time of day of the tick. The time of day is a lower bound within
// the day: due only after hour:minute, until midnight. With no scheduled backup yet and an
// interval of 0 days the store is due at once.
bool IsDue(std::int64_t newestLocal, const ScheduleSettings& settings, std::int64_t nowLocal,
           int hour, int minute);

}  // namespace ledgerhub::backup
