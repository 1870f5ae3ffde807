#pragma once
// ledgerhubctl's commands that talk to the server as a store client does, over the clients'
// protocol: backups made, listed, deleted and restored, versions, and the backup schedule.
// Each prints the server's answer (with the English meaning of a fixed message) and returns
// the exit code. One thread.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ledgerhubctl/ClientFrame.h"
#include "ledgerhubctl/Options.h"
#include "ledgerhubctl/Schedule.h"
#include "ledgerhubctl/StoreConnection.h"

namespace ledgerhub::ctl {

// Backups and restores wait this long for their answer unless --timeout says otherwise: the
// server answers only when the job ends.
inline constexpr std::chrono::seconds kJobTimeout{3600};
inline constexpr std::chrono::seconds kRequestTimeout{30};

class CStoreCommands {
public:
    CStoreCommands(const Options& options, std::ostream& out, std::ostream& errors);

    // store: the store identifier the server knows ("我的店铺" or "体验店铺").
    int Backup(std::u16string_view store, std::u16string_view name,
               std::u16string_view description);
    int Backups(std::u16string_view store);
    int Delete(std::u16string_view store, std::u16string_view name);
    int Restore(std::u16string_view store, std::u16string_view name);
    int Versions(std::u16string_view store);
    int Schedule();
    int SetSchedule(const ScheduleValues& schedule);
    // The schedule the server has; nullopt, with the reason printed, without an answer.
    std::optional<ScheduleValues> CurrentSchedule();

private:
    // Connects and sends the request; false (with the reason printed) when that fails.
    bool Request(CStoreConnection& connection, const std::vector<std::uint8_t>& frame);
    // Waits for the reply; nullopt (with the reason printed) when none comes.
    std::optional<CReceivedFrame> Reply(CStoreConnection& connection, std::uint16_t command,
                                        std::chrono::seconds defaultTimeout,
                                        std::string_view waitingFor);
    std::optional<ScheduleValues> ReadSchedule(CStoreConnection& connection);
    void PrintSchedule(const ScheduleValues& values);
    int Fail(int code, const std::string& message);

    const Options& m_options;
    std::ostream& m_out;
    std::ostream& m_errors;
};

}  // namespace ledgerhub::ctl
