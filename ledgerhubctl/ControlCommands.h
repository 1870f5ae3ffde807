#pragma once
// ledgerhubctl's commands that talk to a running console over its owner-only control socket:
// status, the online clients, kicking one, the bans in force, a restore drill, and the
// monitoring's check and metrics. Each prints the answer and returns the exit code. One thread.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ledgerhubctl/Options.h"

namespace ledgerhub::ctl {

inline constexpr std::chrono::seconds kControlTimeout{10};
// A drill restores and checks a whole store database: as long as a restore may take.
inline constexpr std::chrono::seconds kDrillTimeout{3600};

class CControlCommands {
public:
    CControlCommands(const Options& options, std::ostream& out, std::ostream& errors);

    int Status();
    int Clients();
    int Kick(std::string_view row);
    int Bans();
    // The plugin line and its exit code (0-3, the plugin convention, not the tool's).
    int Check(std::optional<unsigned> warnHours, std::optional<unsigned> critHours);
    // The exposition; without an answer only ledgerhub_up 0, and the tool's exit code 3.
    int Metrics();
    // "ok" and kExitOk for a sound backup; what was found and kExitFailed otherwise. An empty
    // name drills the store's newest backup.
    int Drill(std::u16string_view store, std::u16string_view name);

    using Records = std::vector<std::vector<std::string>>;
    // The records of an "OK" answer; nullopt with the reason printed and m_code set otherwise.
    std::optional<Records> Ask(std::string_view line,
                               std::chrono::seconds timeout = kControlTimeout);
    // The exit code of the last failure.
    int Code() const { return m_code; }

private:
    using RowOf = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

    // A list command: the records for a script, `none` for an empty list, or a table of the
    // rows made of the records for a person.
    int List(std::string_view command, std::string_view none, std::vector<std::string> headings,
             const RowOf& rowOf);
    // The socket paths to try, in order.
    std::vector<std::string> SocketPaths() const;
    int Fail(int code, const std::string& message);

    const Options& m_options;
    std::ostream& m_out;
    std::ostream& m_errors;
    int m_code = kExitOk;
};

}  // namespace ledgerhub::ctl
