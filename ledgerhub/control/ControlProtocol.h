#pragma once
// The operator's control channel: one command line in, an answer out, then the server closes.
// The answer's first line is "OK" or "ERR <reason>"; the lines after "OK" are records of
// tab-separated UTF-8 fields in which tab, line feed, carriage return and backslash are written
// \t, \n, \r and \\. Shared by the console's control server and ledgerhubctl; no state.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ledgerhub/platform/InstanceGuard.h"

namespace ledgerhub::control {

// The socket's file name in the runtime folder.
inline constexpr std::string_view kControlSocketName = "ledgerhub-control.sock";
// Names a socket path that overrides the runtime folder's, for the server and the tool alike.
inline constexpr const char* kControlSocketVariable = "LEDGERHUB_CONTROL";

// Where the packaged service listens: its unit gives it this runtime folder.
inline constexpr std::string_view kServiceControlSocket = "/run/ledgerhub/ledgerhub-control.sock";

// The socket of a console run by this user: $LEDGERHUB_CONTROL, else the socket name in the
// logon session's runtime folder; empty when no private folder can be had.
inline std::string ControlSocketPath() {
    const char* path = std::getenv(kControlSocketVariable);
    if (path != nullptr && path[0] != '\0') return path;
    const std::string folder = platform::CInstanceGuard::SessionFolder();
    return folder.empty() ? std::string() : folder + std::string(kControlSocketName);
}

inline constexpr std::string_view kAnswerOk = "OK";
inline constexpr std::string_view kAnswerError = "ERR ";

inline constexpr std::string_view kCommandStatus = "status";
inline constexpr std::string_view kCommandClients = "clients";
inline constexpr std::string_view kCommandKick = "kick";
inline constexpr std::string_view kCommandBans = "bans";
// Everything the monitoring check and the metrics read, in one answer.
inline constexpr std::string_view kCommandHealth = "health";

// "recover" and pairs of NAME and VALUE as fields: backup settings a mirror brought back, which
// the console records where it has none. The answer: "root" and the backup root, "owner" and
// the console's user and group ids, and per value "setting", NAME, "set", "kept" or "failed" and
// the value the console has now.
inline constexpr std::string_view kCommandRecover = "recover";

// How records name the two stores: ASCII words, as ledgerhubctl takes them.
inline constexpr std::string_view kRealStoreWord = "real";
inline constexpr std::string_view kDemoStoreWord = "demo";

// "drill", STORE and NAME as the fields of a record, since a backup name may hold blanks. The
// answer comes when the drill has ended: minutes for a large store.
inline constexpr std::string_view kCommandDrill = "drill";

// How the status record and ledgerhubctl --tsv name the schedule's Enabled value: "on" for 1,
// "unset" where the console has no schedule (the protocol's 255), "off" for anything else.
inline std::string_view ScheduleStateWord(std::uint16_t enabled) {
    if (enabled == 255) return "unset";
    return enabled == 1 ? "on" : "off";
}

// A command line longer than this is refused; real ones are a few bytes, a drill's up to a
// backup name of 255 units in UTF-8, escaped.
inline constexpr std::size_t kMaxCommandBytes = 2048;

inline std::string EscapeField(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\t':
                escaped += "\\t";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\\':
                escaped += "\\\\";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// The fields of one record line, escapes undone. An unknown escape keeps its character.
inline std::vector<std::string> SplitFields(std::string_view line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The request line of a drill; an empty name asks for the newest backup.
inline std::string DrillRequest(std::string_view store, std::string_view name) {
    std::string line = std::string(kCommandDrill) + '\t' + EscapeField(store);
    if (!name.empty()) line += '\t' + EscapeField(name);
    return line;
}

}  // namespace ledgerhub::control
