#pragma once
// The client requests answered from the backup root: the time of the newest backup, the schedule
// (kept in the root), the list of backups and a delete. The root may be a network mount that
// stops answering, so the console reads it on a worker; a request and its answer are plain
// values that cross threads.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ledgerhub/backup/BackupFileEntry.h"
#include "ledgerhub/net/Protocol.h"

namespace ledgerhub::net {

// enabled, interval in days, hour, minute.
using ScheduleValues = std::array<std::uint16_t, 4>;

struct RootRequest {
    // CMD_LATEST_BACKUP, CMD_SET_AUTOBACKUP, CMD_GET_AUTOBACKUP, CMD_LIST_BACKUPS or
    // CMD_DELETE_BACKUP.
    std::uint16_t command = 0;
    std::u16string store;
    std::u16string name;        // CMD_DELETE_BACKUP
    ScheduleValues schedule{};  // CMD_SET_AUTOBACKUP
};

// As it stands, the answer of a root that cannot be asked: nothing found, nothing read, nothing
// deleted.
struct RootAnswer {
    bool found = false;  // CMD_LATEST_BACKUP, with text
    std::u16string text;
    ScheduleValues schedule{kAutoBackupUnset, kAutoBackupUnset, kAutoBackupUnset,
                            kAutoBackupUnset};  // CMD_GET_AUTOBACKUP
    std::vector<backup::BackupFileEntry> list;  // CMD_LIST_BACKUPS
    int result = -3;                            // CMD_DELETE_BACKUP
};

constexpr bool IsRootRequest(std::uint16_t command) {
    return command == CMD_LATEST_BACKUP || command == CMD_SET_AUTOBACKUP ||
           command == CMD_GET_AUTOBACKUP || command == CMD_LIST_BACKUPS ||
           command == CMD_DELETE_BACKUP;
}

}  // namespace ledgerhub::net
