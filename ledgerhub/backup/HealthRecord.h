#pragma once
// The durable form of what CBackupHealth knows, kept in the server's data folder (local, unlike
// the backup root, which may be a network mount): UTF-8 "key=value" lines, the key naming the
// store's database, the record and the field ("VRN_Data.drill.sound=0"), between a first line
// that names the format and a last line that shows the record whole. A field that the reader
// does not know is skipped, so a record a later version wrote still reads. Safe to call from
// any thread.

#include <optional>
#include <string>
#include <string_view>

#include "ledgerhub/backup/BackupHealth.h"
#include "ledgerhub/backup/BackupSite.h"

namespace ledgerhub::backup {

inline constexpr std::string_view kHealthRecordName = "backup-health.txt";

std::string FormatHealthRecord(const StoreHealths& stores);
// None for a record that is not whole: cut short, a line that is no key=value, a value that does
// not read as its field.
std::optional<StoreHealths> ParseHealthRecord(std::string_view text);

// Has the site's health kept in the record in the server's data folder from now on, reading
// what an earlier run recorded. A record that cannot be read is reported in the program log and
// replaced. Run on the console's thread at start, before any job.
void KeepHealthRecord(const BackupSite& site);

}  // namespace ledgerhub::backup
