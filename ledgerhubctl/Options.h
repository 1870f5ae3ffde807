#pragma once
// ledgerhubctl's options and exit codes, shared by its commands.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "ledgerhub/net/Protocol.h"

namespace ledgerhub::ctl {

inline constexpr int kExitOk = 0;
// The server answered, and the answer is a failure.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// No server to talk to, or no answer from it.
inline constexpr int kExitNoAnswer = 3;

struct Options {
    std::string host = "127.0.0.1";
    std::uint16_t port = net::kListenPort;
    // Empty: the console of this user's session, else the packaged service's.
    std::string controlPath;
    // Unset: each request's own default.
    std::optional<std::chrono::seconds> timeout;
    bool tsv = false;
    // check's --warn and --crit, in hours; unset: from the schedule.
    std::optional<unsigned> warnHours;
    std::optional<unsigned> critHours;
    // recover's --from: the mirror root to recover from.
    std::string from;
};

}  // namespace ledgerhub::ctl
