/*
 * Keeps one health entry per store in memory and, once a path is set, both of them in one file.
 * Each recording call changes its entry under m_mutex, lets go, and then Persist writes the whole
 * state out. Snapshot returns a copy, so a reader needs no lock afterwards. KeepIn comes first,
 * since a state it loads replaces whatever was recorded before.
 */
#include "ledgerhub/backup/BackupHealth.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>
#include <utility>

#include "ledgerhub/backup/HealthRecord.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/platform/FileSystem.h"

namespace ledgerhub::backup {

// The caller holds m_mutex for as long as it uses the pointer.
const StoreHealth* CBackupHealth::Find(std::u16string_view store) const {
    if (store == db::kRealStoreName) return &m_stores[0];
    if (store == db::kDemoStoreName) return &m_stores[1];
    return nullptr;
}

// as_const selects the const overload; without it this would call itself without end.
StoreHealth* CBackupHealth::Find(std::u16string_view store) {
    return const_cast<StoreHealth*>(std::as_const(*this).Find(store));
}

HealthRecordState CBackupHealth::KeepIn(std::string path) {
    // A killed writer's temporary; the record itself is whole either way.
    platform::RemoveReplacementLeftovers(path);
    // Far larger than two stores' records.
    constexpr std::size_t kMostBytes = 1 << 20;
    // One byte past the limit is asked for, so a file of 1048577 bytes cannot pass for a whole
    // record of 1048576.
    const auto text = platform::ReadPlainFile(path, kMostBytes + 1);
    const auto stores =
        text && text->size() <= kMostBytes ? ParseHealthRecord(*text) : std::nullopt;
    std::error_code error;
    // The link itself is examined, so a dangling link counts as there and gets replaced. So does a
    // path whose status cannot be told, as its type is then not not_found.
    const bool there = std::filesystem::symlink_status(path, error).type() !=
                       std::filesystem::file_type::not_found;
    {
        const std::lock_guard lock(m_mutex);
        m_path = std::move(path);
        if (stores) m_stores = *stores;
    }
    if (stores) return HealthRecordState::Read;
    if (!there) return HealthRecordState::New;
    return Persist() ? HealthRecordState::Replaced : HealthRecordState::NotReplaced;
}

bool CBackupHealth::Persist() const {
    // Taken before m_mutex, and the state is copied only once it is held. If jobs A and B both
    // record and A writes last, A's copy already contains B's change, so the file never goes back
    // to an older state.
    const std::lock_guard writing(m_writing);
    std::string path;
    std::string text;
    {
        const std::lock_guard lock(m_mutex);
        if (m_path.empty()) return true;
        path = m_path;
        text = FormatHealthRecord(m_stores);
    }
    return platform::ReplaceFileAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0600);
}

void CBackupHealth::RecordFailure(std::u16string_view store, FailureRecord failure) {
    {
        const std::lock_guard lock(m_mutex);
        StoreHealth* health = Find(store);
        if (health == nullptr) return;
        // Counted before the move below empties failure.kind; a kind not seen yet starts from 0.
        ++health->failuresByKind[failure.kind];
        health->lastFailure = std::move(failure);
    }
    Persist();
}

void CBackupHealth::RecordDrill(std::u16string_view store, DrillRecord drill) {
    {
        const std::lock_guard lock(m_mutex);
        StoreHealth* health = Find(store);
        if (health == nullptr) return;
        health->lastDrill = std::move(drill);
    }
    Persist();
}

void CBackupHealth::RecordMirrorCopy(std::u16string_view store, std::int64_t time) {
    {
        const std::lock_guard lock(m_mutex);
        StoreHealth* health = Find(store);
        if (health == nullptr) return;
        health->mirror.lastCopyTime = time;
        // Only the flag is cleared: the time and reason of the last failure stay readable.
        health->mirror.failing = false;
    }
    Persist();
}

void CBackupHealth::RecordMirrorFailure(std::u16string_view store, std::int64_t time,
                                        std::u16string_view reason) {
    {
        const std::lock_guard lock(m_mutex);
        StoreHealth* health = Find(store);
        if (health == nullptr) return;
        health->mirror.lastFailureTime = time;
        health->mirror.lastFailureReason = reason;
        health->mirror.failing = true;
    }
    Persist();
}

StoreHealth CBackupHealth::Snapshot(std::u16string_view store) const {
    const std::lock_guard lock(m_mutex);
    const StoreHealth* health = Find(store);
    return health != nullptr ? *health : StoreHealth{};
}

}  // namespace ledgerhub::backup
