#pragma once
// What the control server asks of the console beyond its online list: the figures of the
// status and health commands. The console implements it on its own thread, where the server
// runs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ledgerhub/backup/BackupState.h"
#include "ledgerhub/net/Protocol.h"

namespace ledgerhub::control {

struct ConsoleStatus {
    // The server address the panel shows.
    std::u16string address;
    // The port the console listens on, or keeps trying while another program holds it.
    std::uint16_t port = net::kListenPort;
    bool listening = false;
    // Client backups, restores and cost recalculations running now.
    std::size_t jobsRunning = 0;
    std::u16string backupRoot;
    // The schedule as a client reads it; a value the console could not read stays unset.
    std::uint16_t enabled = net::kAutoBackupUnset;
    std::uint16_t intervalDays = net::kAutoBackupUnset;
    std::uint16_t hour = net::kAutoBackupUnset;
    std::uint16_t minute = net::kAutoBackupUnset;
    // Client connections open, logged in or not.
    std::size_t connections = 0;
    // The backups of both stores as the folders and the health record tell now.
    backup::BackupState backups;
};

// The outcome of a drill the control channel asked for.
struct DrillReport {
    // False when there was nothing to drill; text says why.
    bool drilled = false;
    bool sound = false;
    std::u16string backupName;
    // "ok", or what was found.
    std::u16string text;
    double seconds = 0;
    // Not drilled for want of room in the data folder: neither sound nor failed.
    bool noRoom = false;
};

// What the console made of backup settings brought back from a mirror.
struct RecoveredSettings {
    std::u16string backupRoot;
    unsigned user = 0;
    unsigned group = 0;
    struct Value {
        std::u16string name;
        std::string_view outcome;  // "set", "kept" (one was recorded) or "failed"
        std::u16string now;        // the value recorded after the request
    };
    std::vector<Value> values;
};

class IControlConsole {
public:
    virtual ~IControlConsole() = default;
    virtual ConsoleStatus ControlStatus() = 0;
    // Starts reading the status where that may wait (the backup root), to end with
    // CControlServer::AnswerStatus(ticket, ...); false: ControlStatus answers at once.
    virtual bool StartStatus(std::uint64_t ticket) {
        (void)ticket;
        return false;
    }
    // Starts a drill of the store's backup (its newest when name is empty) that ends with
    // CControlServer::AnswerDrill(ticket, ...); false when none can start. A console without
    // drills starts none.
    virtual bool StartDrill(std::u16string_view store, std::u16string_view name,
                            std::uint64_t ticket) {
        (void)store;
        (void)name;
        (void)ticket;
        return false;
    }
    // Records each value that the console has not recorded; a value it has stays. Only the
    // settings store is touched, never the backup root. Nullopt: a console without settings.
    virtual std::optional<RecoveredSettings> RecoverSettings(
        const std::vector<std::pair<std::u16string, std::u16string>>& values) {
        (void)values;
        return std::nullopt;
    }
};

}  // namespace ledgerhub::control
