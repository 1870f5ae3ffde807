/*
 * Lists the fixed drives with their free space and picks one for the backups. ScanFixedDrives gets
 * the figures from an IDriveList, and PickBackupDrive decides from those figures alone.
 * CSystemDriveList passes the questions on to the platform.
 */
#include "ledgerhub/backup/Drives.h"

#include <algorithm>

#include "ledgerhub/platform/FileSystem.h"

namespace ledgerhub::backup {

namespace {

class CSystemDriveList final : public IDriveList {
public:
    std::vector<std::string> FixedDrives() const override { return platform::FixedDrives(); }
    std::string SystemDrive() const override { return platform::SystemDrive(); }
    std::optional<std::uint64_t> FreeBytes(const std::string& drive) const override {
        return platform::FreeBytes(drive);
    }
};

}  // namespace

std::shared_ptr<const IDriveList> SystemDriveList() {
    // Made on first use and shared from then on; the language makes this initialisation
    // thread-safe.
    static const auto list = std::make_shared<const CSystemDriveList>();
    return list;
}

std::vector<DriveCandidate> ScanFixedDrives(const IDriveList& drives) {
    std::vector<DriveCandidate> candidates;
    for (const std::string& drive : drives.FixedDrives()) {
        const auto free = drives.FreeBytes(drive);
        // A drive without a readable figure is left out, which can bring the list down to the
        // single-candidate case.
        if (!free) continue;
        candidates.push_back({drive, static_cast<double>(*free) / 1024.0 / 1024.0 / 1024.0});
    }
    return candidates;
}

std::optional<std::string> PickBackupDrive(std::vector<DriveCandidate> candidates,
                                           const std::string& systemDrive) {
    if (candidates.size() == 1) {
        if (systemDrive.empty()) return std::nullopt;
        return systemDrive;
    }
    const auto system =
        std::find_if(candidates.begin(), candidates.end(),
                     [&](const DriveCandidate& c) { return c.root == systemDrive; });
    if (system != candidates.end()) candidates.erase(system);
    const DriveCandidate* best = nullptr;
    for (const DriveCandidate& candidate : candidates) {
        // The strict comparison keeps the earlier drive on a tie: with 10 GB free on the system
        // drive and 50 GB on each of two others, the first of those two wins.
        if (candidate.freeGB > 0.0 && (best == nullptr || candidate.freeGB > best->freeGB))
            best = &candidate;
    }
    if (best == nullptr) return std::nullopt;
    return best->root;
}

}  // namespace ledgerhub::backup
