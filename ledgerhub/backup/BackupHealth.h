#pragma once
// What the console knows of each store's backups beyond the files: the last failure and its
// kind, the last restore drill, the state of the mirror copy. Jobs record into it as they end;
// the operator's status, the monitoring check and the metrics read snapshots of it. Kept in
// memory: a restart starts with nothing recorded, and what the files tell (the newest backup,
// its size) is read from the folders. Every operation is safe to call from any thread.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ledgerhub::backup {

struct DrillRecord {
    std::int64_t time = 0;  // seconds since 1970, UTC, when it ended
    bool sound = false;
    std::u16string backupName;
    // "ok", or what was found.
    std::u16string text;
    double seconds = 0;
    // Not drilled: the data folder had no room for the scratch copy; nothing was touched.
    bool noRoom = false;
};

struct MirrorRecord {
    std::int64_t lastCopyTime = 0;     // 0: none since the start
    std::int64_t lastFailureTime = 0;  // 0: none since the start
    std::u16string lastFailureReason;
    // The last attempt failed; cleared by a later copy that succeeds.
    bool failing = false;
    // How long the mirror's worker has waited on the mirror without an answer, once past its
    // limit; 0 while it answers. Not recorded: filled in from the worker when the status is read.
    std::uint64_t notAnsweringForMs = 0;
};

struct FailureRecord {
    std::int64_t time = 0;
    std::string kind;  // a word for metrics: "database", "folder", "space", "exists"
    std::u16string message;
};

struct StoreHealth {
    std::optional<FailureRecord> lastFailure;
    std::map<std::string, std::uint64_t> failuresByKind;
    std::optional<DrillRecord> lastDrill;
    MirrorRecord mirror;
};

class CBackupHealth {
public:
    // store is a store identifier (我的店铺 or 体验店铺); others are ignored.
    void RecordFailure(std::u16string_view store, FailureRecord failure);
    void RecordDrill(std::u16string_view store, DrillRecord drill);
    void RecordMirrorCopy(std::u16string_view store, std::int64_t time);
    void RecordMirrorFailure(std::u16string_view store, std::int64_t time,
                             std::u16string_view reason);
    StoreHealth Snapshot(std::u16string_view store) const;

private:
    const StoreHealth* Find(std::u16string_view store) const;
    StoreHealth* Find(std::u16string_view store);

    mutable std::mutex m_mutex;
    std::array<StoreHealth, 2> m_stores;  // guarded by m_mutex; real store first
};

}  // namespace ledgerhub::backup
