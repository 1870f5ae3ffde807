#pragma once
// The console's answer to the health command (and the backup records of status) read into
// fields, for the status table, the monitoring check and the metrics. A record that is missing
// or malformed leaves its fields unknown; nothing the console sends is trusted to be well-formed.
// No state.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ledgerhubctl/Schedule.h"

namespace ledgerhub::ctl {

struct StoreHealthFields {
    std::string store;  // "real" or "demo"
    std::string newestName;
    std::optional<std::int64_t> newestTime;
    std::optional<std::int64_t> newestAge;
    std::optional<std::uint64_t> newestBytes;
    std::optional<std::uint64_t> kept;
    // The store database's data file; a compressed backup is smaller.
    std::optional<std::uint64_t> databaseBytes;
    std::string nextBackup;
    std::optional<std::int64_t> failureTime;
    std::string failureKind;
    std::string failureMessage;
    std::map<std::string, std::uint64_t> failures;
    std::optional<std::int64_t> drillTime;
    std::optional<bool> drillSound;  // unknown too when the last drill found no room
    bool drillNoRoom = false;
    std::string drillBackup;
    std::string drillText;
    std::optional<std::int64_t> mirrorCopyTime;
    std::optional<bool> mirrorFailing;  // unknown while the console recorded no copy
    std::optional<std::int64_t> mirrorFailureTime;
    std::string mirrorFailureReason;
    // Seconds the mirror has not answered the console; none while it does.
    std::optional<std::uint64_t> mirrorNotAnswering;
};

struct ConsoleHealthFields {
    std::optional<std::int64_t> now;
    std::optional<std::uint64_t> clients;
    std::optional<std::uint64_t> connections;
    std::optional<std::uint64_t> bans;
    std::optional<std::uint64_t> jobs;
    ScheduleValues schedule;
    std::string mirrorRoot;
    // Whether the next backup is compressed; unknown when the console did not say.
    std::optional<bool> compression;
    std::optional<std::uint64_t> rootFreeBytes;
    std::optional<std::uint64_t> mirrorFreeBytes;
    // How long a root has not answered, by "root" (the backup root) or "mirror": 0 when it
    // answers; absent when the console did not say.
    std::map<std::string, std::uint64_t> notAnsweringSeconds;
    std::vector<StoreHealthFields> stores;  // in the console's order
};

ConsoleHealthFields ReadConsoleHealth(const std::vector<std::vector<std::string>>& records);

// False while the backup root does not answer: then nothing was read from the store folders,
// and a store without a newest backup is unknown, not missing.
bool BackupRootAnswers(const ConsoleHealthFields& health);

// "3d 4h", "2h 5m", "45s": an age for a person.
std::string AgeText(std::int64_t seconds);

}  // namespace ledgerhub::ctl
