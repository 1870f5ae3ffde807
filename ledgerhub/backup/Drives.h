#pragma once
// The drive the program chooses for the backup root when none is recorded: the fixed drive with
// the most free space other than the system drive. The drive list is an interface so that tests
// can set up machines they do not have. Safe to call from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ledgerhub::backup {

class IDriveList {
public:
    virtual ~IDriveList() = default;
    // Mount points of the fixed drives, in order.
    virtual std::vector<std::string> FixedDrives() const = 0;
    // The drive that holds the system; empty when none of the fixed drives does.
    virtual std::string SystemDrive() const = 0;
    virtual std::optional<std::uint64_t> FreeBytes(const std::string& drive) const = 0;
};

// The machine's own drives.
std::shared_ptr<const IDriveList> SystemDriveList();

struct DriveCandidate {
    std::string root;
    double freeGB = 0.0;  // bytes free to the caller / 1024^3
};

// Every fixed drive whose free space can be read.
std::vector<DriveCandidate> ScanFixedDrives(const IDriveList& drives);

// One candidate: the system drive, whichever drive that candidate is. Otherwise the first
// candidate that is the system drive is left out and the one with the most free space (above
// zero) wins, the earlier one on a tie. None when nothing qualifies.
std::optional<std::string> PickBackupDrive(std::vector<DriveCandidate> candidates,
                                           const std::string& systemDrive);

}  // namespace ledgerhub::backup
