#pragma once
// What the console knows of each store's backups beyond the files: the last failure and its
// kind, the last restore drill, the state of the mirror copy. Jobs record into it as they end;
// the operator's status, the monitoring check and the metrics read snapshots of it. Once kept in
// a file (HealthRecord.h), every change rewrites that file whole, so a restart still knows
// what an alert rests on; what the files tell (the newest backup, its size) is read from the
// folders. Every operation is safe to call from any thread; the lock guarding the state is
// never held while the file is written.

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
    friend bool operator==(const DrillRecord&, const DrillRecord&) = default;
};

struct MirrorRecord {
    std::int64_t lastCopyTime = 0;     // 0: none recorded
    std::int64_t lastFailureTime = 0;  // 0: none recorded
    std::u16string lastFailureReason;
    // The last attempt failed; cleared by a later copy that succeeds.
    bool failing = false;
    // How long the mirror's worker has waited on the mirror without an answer, once past its
    // limit; 0 while it answers. Not recorded: filled in from the worker when the status is read.
    std::uint64_t notAnsweringForMs = 0;
    friend bool operator==(const MirrorRecord&, const MirrorRecord&) = default;
};

struct FailureRecord {
    std::int64_t time = 0;
    std::string kind;  // a word for metrics: "database", "folder", "space", "exists"
    std::u16string message;
    friend bool operator==(const FailureRecord&, const FailureRecord&) = default;
};

struct StoreHealth {
    std::optional<FailureRecord> lastFailure;
    std::map<std::string, std::uint64_t> failuresByKind;
    std::optional<DrillRecord> lastDrill;
    MirrorRecord mirror;
    friend bool operator==(const StoreHealth&, const StoreHealth&) = default;
};

// Both stores', the real store first.
using StoreHealths = std::array<StoreHealth, 2>;

enum class HealthRecordState { Read, New, Replaced, NotReplaced };

class CBackupHealth {
public:
    // From now on keeps the state in the file at path: what the file holds replaces what is in
    // memory. A file that is no whole record of its own (damaged, cut short, a FIFO, a link) is
    // replaced at once by what is in memory (Replaced, or NotReplaced when that fails); none
    // there is New. On the console's thread at start, before any job records.
    HealthRecordState KeepIn(std::string path);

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
    // Writes the latest state to the file; false when it cannot.
    bool Persist() const;

    mutable std::mutex m_mutex;
    StoreHealths m_stores;  // guarded by m_mutex
    std::string m_path;     // guarded by m_mutex; empty: kept in memory only
    // Held while the file is written, so the last writer writes the latest state.
    mutable std::mutex m_writing;
};

}  // namespace ledgerhub::backup
