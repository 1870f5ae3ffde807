/*
 * Settles before start-up whether the process goes on, by matching the whole argument list against
 * the few requests it can answer itself and treating whatever falls through as a usage error.
 */
#include "ledgerhub/shell/CommandLine.h"

#include "ledgerhub/shell/ExitCodes.h"

namespace ledgerhub::shell {

namespace {

// The port, default paths and exit codes are literal text here, so a change to net::kListenPort or
// ExitCodes.h has to be repeated by hand.
constexpr const char* kHelp =
    "usage: ledgerhub [--help | --version]\n"
    "The server console of the store system: store clients connect to TCP port 15879.\n"
    "It takes no options; it starts with its window when a display is set, headless\n"
    "otherwise (message boxes go to standard error), and runs until its tray menu's exit,\n"
    "SIGTERM or SIGINT. Only one copy runs per computer.\n"
    "\n"
    "Environment:\n"
    "  VRNSQL_DATA         the embedded provider's data folder (default: sqldata/ beside it)\n"
    "  LEDGERHUB_REGISTRY  the settings file (default: registry.ini beside the program)\n"
    "  LEDGERHUB_CONTROL   the operator's control socket (default: ledgerhub-control.sock in\n"
    "                      $XDG_RUNTIME_DIR, else in /tmp/ledgerhub-UID/)\n"
    "\n"
    "Exit codes: 0 ended normally, 2 bad command line, 3 another copy runs,\n"
    "4 no SQL service, 5 no store database.\n"
    "Operate a running console with ledgerhubctl (ledgerhubctl --help).\n";

}  // namespace

std::optional<int> HandleCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                                     std::ostream& errors) {
    if (arguments.empty()) return std::nullopt;
    // front() needs a non-empty list, which the return above ensures.
    const std::string& first = arguments.front();
    // The size test makes --help followed by anything else fall through to the usage error.
    if (arguments.size() == 1 && (first == "--help" || first == "-h")) {
        out << kHelp;
        return kExitNormal;
    }
    if (arguments.size() == 1 && first == "--version") {
        out << "ledgerhub " << LEDGERHUB_VERSION << '\n';
        return kExitNormal;
    }
    // Goes to errors, so out carries only text that was asked for; -v, for example, matches
    // neither test and ends here.
    errors << "ledgerhub: unknown argument " << first << " (see ledgerhub --help)\n";
    return kExitUsage;
}

}  // namespace ledgerhub::shell
