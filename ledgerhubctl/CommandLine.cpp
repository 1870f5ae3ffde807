/*
 * Turns the argument list into one call of a command object and returns its exit code. Parse sorts
 * the arguments into options, a command and its words; RunCommandLine then decides in a fixed
 * order: check, a parsing error, options given to the wrong command, help and version, the
 * console's commands, and last RunStoreCommand, which also refuses unknown names. Store names and
 * texts are checked and converted to UTF-16 before a command's method is called. Complaints about
 * the command line go to errors, except those of check, which go to out like the results.
 */
#include "ledgerhubctl/CommandLine.h"

#include <charconv>
#include <functional>
#include <optional>
#include <string_view>

#include "ledgerhub/control/ControlProtocol.h"
#include "ledgerhub/net/Protocol.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhubctl/ControlCommands.h"
#include "ledgerhubctl/HealthCheck.h"
#include "ledgerhubctl/Recover.h"
#include "ledgerhubctl/StoreCommands.h"

namespace ledgerhub::ctl {

namespace {

// StoreIdentifier returns one of these two whichever spelling was typed, so the code after it sees
// a single form per store.
constexpr std::u16string_view kRealStore = u"我的店铺";
constexpr std::u16string_view kDemoStore = u"体验店铺";

// The port, the timeouts and the exit codes are written out in this text, so they have to be
// changed by hand together with the code that sets them.
constexpr const char* kUsage =
    "usage: ledgerhubctl [OPTIONS] COMMAND [ARGUMENTS]\n"
    "Talks to a running ledgerhub: as a store client over port 15879, or as the console's\n"
    "operator over its local control socket.\n"
    "\n"
    "Store client commands (STORE is real, demo, 我的店铺 or 体验店铺):\n"
    "  backup STORE NAME [DESCRIPTION]   back up the store's database as NAME\n"
    "  backups STORE                     list the store's backups: name, description, date\n"
    "  delete STORE NAME                 delete a backup\n"
    "  restore STORE NAME                replace the store's database with a backup\n"
    "  versions STORE                    program version and the store database's version\n"
    "  schedule                          show the automatic backup schedule\n"
    "  schedule set on|off DAYS HH:MM    set it: every DAYS days, after HH:MM\n"
    "\n"
    "Console operator commands (the console's own user or root only):\n"
    "  status                            address, port, clients, jobs, backup root, schedule,\n"
    "                                    each store's backups, failures, drill and mirror\n"
    "  clients                           the online clients, with row numbers\n"
    "  kick ROW                          kick the client of that row: ban it for 10 minutes\n"
    "  bans                              the bans in force\n"
    "  check [--warn HOURS] [--crit HOURS]  monitoring plugin: the age of the newest backups\n"
    "  metrics                           the Prometheus text exposition of the console\n"
    "  drill STORE [NAME]                restore a backup (the newest without NAME) under a\n"
    "                                    scratch name, check it and drop it: ok, or what was\n"
    "                                    found (exit 1)\n"
    "  recover --from MIRROR_ROOT        on a new installation: settings, schedule and backups\n"
    "                                    back from the old server's mirror, and each store's\n"
    "                                    newest sound backup restored\n"
    "\n"
    "Options:\n"
    "  --host HOST        the server for store client commands (default 127.0.0.1)\n"
    "  --port PORT        its port (default 15879)\n"
    "  --control PATH     the console's control socket (default: this user's session, then\n"
    "                     /run/ledgerhub/ledgerhub-control.sock of the service)\n"
    "  --timeout SECONDS  how long to wait for an answer (default 3600 for backup,\n"
    "                     restore and drill, 30 for other requests, 10 for console commands)\n"
    "  --tsv              tab-separated output without headings, for scripts\n"
    "  --help             this text; COMMAND --help explains one command\n"
    "  --version          the version of ledgerhubctl\n"
    "\n"
    "Exit codes: 0 done, 1 the server refused or failed, 2 bad command line,\n"
    "3 no server to talk to or no answer; check exits as a monitoring plugin does.\n";

// The name is compared whole with the topic asked for. The text is printed as it stands, so it has
// to end with its own line break.
struct CommandHelp {
    std::string_view name;
    std::string_view text;
};

// A new command needs an entry here too: without one it would run, but its --help would answer
// "unknown command".
constexpr CommandHelp kCommandHelp[] = {
    {"backup",
     "usage: ledgerhubctl backup STORE NAME [DESCRIPTION]\n"
     "Asks the server to back up the store's database into its backup folder as NAME.bak, with\n"
     "the description beside it, and prints the server's message (in Chinese, with its meaning\n"
     "in English). NAME must be a plain file name. A description of 自动备份 makes it one of\n"
     "the ten automatic backups the server keeps. The server ignores a backup request while\n"
     "another backup runs; ledgerhubctl then waits until --timeout.\n"},
    {"backups",
     "usage: ledgerhubctl backups STORE\n"
     "Lists the store's backups, oldest first: the name (as restore and delete take it), the\n"
     "description and the date. With --tsv: name, description, date.\n"},
    {"delete",
     "usage: ledgerhubctl delete STORE NAME\n"
     "Deletes the backup NAME (its .bak and .desc files) of the store.\n"
     "With --tsv: deleted, not-found, access-denied or failed, and the server's code.\n"},
    {"restore",
     "usage: ledgerhubctl restore STORE NAME\n"
     "Replaces the store's database with the backup NAME. Clients of that store lose their\n"
     "database connection while it runs. The database is first copied to a listed backup\n"
     "恢复前备份-yyMMddHHmmss: a restore that fails puts that copy back, and restoring the copy\n"
     "undoes a restore. A device that the AllowedClients setting does not admit is refused.\n"
     "With --tsv: restored or failed.\n"},
    {"versions",
     "usage: ledgerhubctl versions STORE\n"
     "Prints the installed program version (from RQMUpdate.xml) and the version the store's\n"
     "database has reached. With --tsv: the two, tab-separated.\n"},
    {"schedule",
     "usage: ledgerhubctl schedule\n"
     "       ledgerhubctl schedule set on|off DAYS HH:MM\n"
     "Shows or sets the automatic backups of both stores: on or off, every DAYS days (0: at\n"
     "every check of the day once HH:MM has passed), at the first check after HH:MM local time\n"
     "(the server checks every 5 minutes). Setting reads the schedule back to confirm it.\n"
     "With --tsv: on, off or unset, then DAYS, hour and minute.\n"},
    {"status",
     "usage: ledgerhubctl status\n"
     "The console's address and port, whether it listens, the clients online, the jobs running\n"
     "(backup, restore, cost recalculation), the backup root and the schedule; then the mirror\n"
     "root, the free space at both roots and, per store, the newest backup and its age, the\n"
     "last failure, the next scheduled backup, the last restore drill and the mirror's state.\n"
     "With --tsv: one record per line, the first field naming it.\n"},
    {"check",
     "usage: ledgerhubctl check [--warn HOURS] [--crit HOURS]\n"
     "A monitoring plugin (Nagios, Icinga, Zabbix): prints one line\n"
     "  LEDGERHUB OK|WARNING|CRITICAL|UNKNOWN - text | perfdata\n"
     "and exits 0, 1, 2 or 3. CRITICAL when a store has no backup, its newest backup is older\n"
     "than --crit, or the console does not answer; WARNING when older than --warn, or the last\n"
     "restore drill or mirror copy failed. Defaults with scheduled backups on every N days:\n"
     "N days + 12 h and 2N days + 12 h; without: 7 and 14 days. metrics exports these ages for\n"
     "the alert rules; --warn and --crit do not change them. A bad command line is UNKNOWN.\n"},
    {"metrics",
     "usage: ledgerhubctl metrics\n"
     "The console's figures in the Prometheus text format: clients, connections, bans, jobs,\n"
     "each store's newest backup (time, size), backups kept, whether it has none, the ages at\n"
     "which check warns and goes critical, failures by kind, last drill, mirror state and free\n"
     "bytes at the roots. ledgerhub_up is 0 (exit 3) with no answer.\n"},
    {"clients",
     "usage: ledgerhubctl clients\n"
     "The online clients as the console's panel lists them, with row numbers for kick.\n"
     "With --tsv: row, operator, client, usage mode, login time, update time.\n"},
    {"kick",
     "usage: ledgerhubctl kick ROW\n"
     "Kicks the client of that row of `ledgerhubctl clients` (1 = first), as the panel's kick\n"
     "button does once confirmed: its connection is closed, it may not log in again for 10\n"
     "minutes, and 3302 is written to the store's operation log. The list may have changed\n"
     "since you read it: check the client named in the answer.\n"},
    {"drill",
     "usage: ledgerhubctl drill STORE [NAME]\n"
     "Asks the console to drill the store's backup NAME (its newest backup without NAME): it\n"
     "is restored under a scratch database name no client uses, checked with DBCC CHECKDB, and\n"
     "dropped again with its files. The live database and the backup file are not touched; a\n"
     "backup or restore of the same store waits for the drill, and the drill for them.\n"
     "Prints ok and exits 0 for a sound backup; prints what was found and exits 1 otherwise.\n"
     "The result goes to the program log and to the status. With --tsv: the records sound\n"
     "(yes/no), backup, seconds and text.\n"},
    {"recover",
     "usage: ledgerhubctl recover --from MIRROR_ROOT\n"
     "Brings a freshly installed server back from the mirror of one whose disk died, through\n"
     "its running console (run it as root or the console's user):\n"
     "  - BackUpMirror becomes MIRROR_ROOT, and the other backup settings the mirror keeps\n"
     "    (ScheduledBackupsKept) are recorded where none is;\n"
     "  - the mirror's schedule is set unless one is set here;\n"
     "  - every backup pair of the mirror is copied into the backup root with its date, checked,\n"
     "    never over a backup of that name already there; a .bak without .desc is left out;\n"
     "  - per store, the newest copied backup that drills sound is restored, as a client's\n"
     "    restore does (a damaged one is passed over for the next newest, and said so). A store\n"
     "    whose newest backup was in the backup root before is not restored.\n"
     "Run twice, the second run copies and restores nothing. Exit 1 when a store with backups\n"
     "could not be restored or a copy failed.\n"},
    {"bans",
     "usage: ledgerhubctl bans\n"
     "The kicked clients that may not log in yet, and when their ban ends.\n"
     "With --tsv: operator, client, usage mode, seconds left.\n"},
};

// Returns the exit code so that a caller can report and leave in one statement. The message goes
// to the error stream, which keeps it out of output that a script reads.
int UsageError(std::ostream& errors, const std::string& message) {
    errors << "ledgerhubctl: " << message << " (see ledgerhubctl --help)\n";
    return kExitUsage;
}

// The two short words are tried first, then the argument, converted from UTF-8, is compared with
// the Chinese names. The match is exact: another case or a stray space gives no store, and the
// caller reports it.
std::optional<std::u16string> StoreIdentifier(std::string_view argument) {
    if (argument == control::kRealStoreWord) return std::u16string(kRealStore);
    if (argument == control::kDemoStoreWord) return std::u16string(kDemoStore);
    const std::u16string text = platform::Utf8ToWide(argument);
    if (text == kRealStore || text == kDemoStore) return text;
    return std::nullopt;
}

// Accepts a text only when all of it is one number no higher than the limit. Zero passes, so
// callers that need at least 1 test for it themselves.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text, Number highest) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end has to be compared because from_chars stops at the first foreign character without
    // an error: "12x" yields 12 with the x left over. An empty text, a leading space or plus sign,
    // and a value too large for the type are errors of from_chars itself.
    if (error != std::errc() || end != text.data() + text.size() || value > highest)
        return std::nullopt;
    return value;
}

// DAYS HH:MM of "schedule set".
std::optional<ScheduleValues> ParseSchedule(const std::vector<std::string>& words) {
    // The count is tested first, as the words are then read by index. "set on 1 02:30" ends as
    // enabled 1, every 1 day, hour 2, minute 30.
    if (words.size() != 4 || words[0] != "set" || (words[1] != "on" && words[1] != "off"))
        return std::nullopt;
    const std::string& time = words[3];
    // The first colon splits the time. A second one stays in the minute part and makes it fail:
    // "02:30:00" leaves "30:00", which is not a whole number.
    const std::size_t colon = time.find(':');
    if (colon == std::string::npos) return std::nullopt;
    // 255 is what the server reports for a value it does not have.
    const auto days = ParseNumber<std::uint16_t>(words[2], net::kAutoBackupUnset - 1);
    // Leading zeros are optional, so "2:5" means 02:05; "24:00" is refused, as the hours end at
    // 23.
    const auto hour = ParseNumber<std::uint16_t>(std::string_view(time).substr(0, colon), 23);
    const auto minute = ParseNumber<std::uint16_t>(std::string_view(time).substr(colon + 1), 59);
    if (!days || !hour || !minute || colon == 0 || colon + 1 == time.size()) return std::nullopt;
    return ScheduleValues{static_cast<std::uint16_t>(words[1] == "on" ? 1 : 0), *days, *hour,
                          *minute};
}

// A text that must fit a field of the request.
std::optional<std::u16string> FieldText(std::string_view argument, std::size_t units) {
    // The limit counts UTF-16 units after the conversion, not bytes: 店 takes three bytes in UTF-8
    // but one unit here, while a character beyond U+FFFF takes two. An empty text passes; callers
    // that cannot use one refuse it themselves.
    std::u16string text = platform::Utf8ToWide(argument);
    if (text.size() > units) return std::nullopt;
    return text;
}

// What Parse made of the arguments: command is the first non-empty one that is not an option,
// words are the later ones in order. The other fields are filled in even when error is set, but
// with an error they serve only to choose how it is reported.
struct Parsed {
    Options options;
    std::string command;
    std::vector<std::string> words;
    bool help = false;
    bool version = false;
    std::string error;
};

// Options may stand anywhere; "--" ends them. The first error is kept and parsing goes on, so
// that the command it belongs to is known (check answers errors in its own way).
Parsed Parse(const std::vector<std::string>& arguments) {
    Parsed parsed;
    const auto fail = [&parsed](std::string message) {
        if (parsed.error.empty()) parsed.error = std::move(message);
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is a plain word, and so is everything after "--". A backup whose name begins
        // with a dash therefore needs the separator: "delete real -- -old".
        const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        // The first plain word becomes the command. Each later one gets a new element at the end
        // of words; emplace_back returns a reference to it, and the assignment fills it.
        if (!isOption) {
            (parsed.command.empty() ? parsed.command : parsed.words.emplace_back()) = argument;
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            parsed.help = true;
            continue;
        }
        if (argument == "--version") {
            parsed.version = true;
            continue;
        }
        if (argument == "--tsv") {
            parsed.options.tsv = true;
            continue;
        }
        // An option that takes a value has to be named here and have its own branch below. If it
        // were only listed here, it would reach the last branch and be read as a timeout.
        const bool takesValue = argument == "--host" || argument == "--port" ||
                                argument == "--control" || argument == "--timeout" ||
                                argument == "--warn" || argument == "--crit" ||
                                argument == "--from";
        if (!takesValue) {
            fail("unknown option " + argument);
            continue;
        }
        if (i + 1 >= arguments.size()) {
            fail(argument + " needs a value");
            continue;
        }
        // The next argument is the value even when it begins with a dash. Advancing i keeps the
        // loop from reading it a second time as an option or a word.
        const std::string& value = arguments[++i];
        if (argument == "--host") {
            parsed.options.host = value;
        } else if (argument == "--control") {
            parsed.options.controlPath = value;
        } else if (argument == "--from") {
            parsed.options.from = value;
        } else if (argument == "--port") {
            const auto port = ParseNumber<std::uint16_t>(value, 65535);
            // 70000 does not fit into 16 bits and already fails to parse, while 0 does parse and
            // is refused by the second test. When nothing was parsed, the port keeps the value it
            // had.
            if (!port || *port == 0) fail("--port takes a port number");
            parsed.options.port = port.value_or(parsed.options.port);
        } else if (argument == "--warn" || argument == "--crit") {
            // A year of hours is more than any backup interval the schedule can hold.
            const auto hours = ParseNumber<unsigned>(value, 366 * 24);
            // The 8784 in the message is the 366 * 24 of the limit, so the two change together. A
            // refused value may still be stored below, but the recorded error ends the run before
            // it is used.
            if (!hours || *hours == 0) fail(argument + " takes a number of hours (1-8784)");
            (argument == "--warn" ? parsed.options.warnHours : parsed.options.critHours) = hours;
        } else {
            // Only --timeout is left for this branch. The limit is a week, 604800 seconds, and a
            // refused value leaves the timeout as it was.
            const auto seconds = ParseNumber<unsigned>(value, 7 * 24 * 3600);
            if (!seconds || *seconds == 0) {
                fail("--timeout takes a number of seconds");
            } else {
                parsed.options.timeout = std::chrono::seconds(*seconds);
            }
        }
    }
    return parsed;
}

// The monitoring plugin answers even a bad command line with its own line and code.
int RunCheck(const Parsed& parsed, std::ostream& out, std::ostream& errors) {
    // A parsing error comes before the complaint about extra words, so the line names the first
    // thing that went wrong.
    std::string error = parsed.error;
    if (error.empty() && !parsed.words.empty()) error = "check takes no arguments";
    if (!error.empty()) {
        // Monitoring systems read a plugin's verdict from its standard output, hence out and not
        // errors. The exit code differs from the other commands' for the same reason: their code
        // for a bad command line, 2, would be read as CRITICAL.
        out << CheckLine(kCheckUnknown, error + " (usage: check [--warn HOURS] [--crit HOURS])")
                   .line;
        return kCheckUnknown;
    }
    CControlCommands console(parsed.options, out, errors);
    // Hours that were not given are passed on as empty optionals, which keeps them distinct from
    // any number the user chose.
    return console.Check(parsed.options.warnHours, parsed.options.critHours);
}

// Checks the command's name, then the number of words, the store and the texts, and calls a method
// of store only when all of them hold. The schedule command is handled apart because it takes no
// store and has a form of its own.
int RunStoreCommand(const Parsed& parsed, std::ostream& out, std::ostream& errors) {
    CStoreCommands store(parsed.options, out, errors);
    const std::string& command = parsed.command;
    const std::vector<std::string>& words = parsed.words;
    if (command == "schedule") {
        // Without words the schedule is shown; any words at all have to make up the complete "set"
        // form.
        if (words.empty()) return store.Schedule();
        const auto schedule = ParseSchedule(words);
        if (!schedule)
            return UsageError(errors, "usage: schedule set on|off DAYS HH:MM (DAYS 0-254)");
        return store.SetSchedule(*schedule);
    }
    // The limits count the words after the command. For backup they are STORE, NAME and an
    // optional DESCRIPTION, hence 2 to 3.
    struct Shape {
        std::string_view name;
        std::size_t least;
        std::size_t most;
    };
    // Each name listed here needs its own return further down, except backup: the last statement
    // treats whatever is left as a backup. The lower limits also guard the reads of words[0] and
    // words[1].
    static constexpr Shape kShapes[] = {{"backup", 2, 3},
                                        {"backups", 1, 1},
                                        {"delete", 2, 2},
                                        {"restore", 2, 2},
                                        {"versions", 1, 1}};
    const Shape* shape = nullptr;
    for (const Shape& each : kShapes) {
        if (each.name == command) shape = &each;
    }
    // RunCommandLine hands over every name it does not know itself, so this is where a mistyped
    // command is reported.
    if (shape == nullptr) return UsageError(errors, "unknown command " + command);
    if (words.size() < shape->least || words.size() > shape->most)
        return UsageError(errors, "wrong number of arguments for " + command);
    const auto storeId = StoreIdentifier(words[0]);
    if (!storeId) return UsageError(errors, "unknown store " + words[0] + " (real or demo)");
    // These two take a store and nothing else, so they have to return before words[1] is read.
    if (command == "backups") return store.Backups(*storeId);
    if (command == "versions") return store.Versions(*storeId);
    const auto name = FieldText(words[1], net::kBackupTextUnits);
    // FieldText lets an empty text through, and a backup cannot go without a name, so emptiness is
    // refused here.
    if (!name || name->empty()) return UsageError(errors, "NAME must be 1 to 255 characters long");
    if (command == "delete") return store.Delete(*storeId, *name);
    if (command == "restore") return store.Restore(*storeId, *name);
    // A missing description becomes an empty text, which is allowed, unlike an empty name. The
    // string made by the conditional lives until the end of this statement; FieldText returns a
    // copy of its own, so nothing refers to it later.
    const auto description = FieldText(words.size() > 2 ? words[2] : "", net::kBackupTextUnits);
    if (!description) return UsageError(errors, "DESCRIPTION must be at most 255 characters");
    return store.Backup(*storeId, *name, *description);
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& errors) {
    const Parsed parsed = Parse(arguments);
    // This has to come before the error test, or a mistake in check's options would not produce a
    // plugin line. With --help, check goes on to the help texts like the other commands.
    if (parsed.command == "check" && !parsed.help) return RunCheck(parsed, out, errors);
    // An error outranks --help: "--port x --help" reports the port and prints no help.
    if (!parsed.error.empty()) return UsageError(errors, parsed.error);
    // A run of check has already returned above. Another command would drop these hours without a
    // word, so they are refused instead.
    if (parsed.options.warnHours || parsed.options.critHours)
        return UsageError(errors, "--warn and --crit belong to check");
    // The path is empty when --from was not given, so emptiness serves as the test both here and
    // in the recover branch.
    if (!parsed.options.from.empty() && parsed.command != "recover")
        return UsageError(errors, "--from belongs to recover");
    // The version flag counts only without a command, and --help wins when both are given.
    if (parsed.command.empty()) {
        if (parsed.help) {
            out << kUsage;
            return kExitOk;
        }
        if (parsed.version) {
            out << "ledgerhubctl " << LEDGERHUB_VERSION << '\n';
            return kExitOk;
        }
        return UsageError(errors, "missing command");
    }
    // "backup --help" and "help backup" lead to the same text. This stands before the commands, so
    // asking for help never runs one.
    if (parsed.help || parsed.command == "help") {
        // Views into what parsed holds: a temporary string here would be gone at once.
        std::string_view topic = parsed.command;
        // After the word help, the first word is the topic and further ones are ignored. With no
        // word the topic is empty, also for "help --help".
        if (parsed.command == "help")
            topic = parsed.words.empty() ? std::string_view() : std::string_view(parsed.words[0]);
        for (const CommandHelp& help : kCommandHelp) {
            if (help.name == topic) {
                out << help.text;
                return kExitOk;
            }
        }
        // An empty topic matches no entry above, so a plain "help" arrives here and gets the
        // general text.
        if (topic.empty()) {
            out << kUsage;
            return kExitOk;
        }
        return UsageError(errors, "unknown command " + std::string(topic));
    }
    const std::string& command = parsed.command;
    const std::vector<std::string>& words = parsed.words;
    CControlCommands console(parsed.options, out, errors);
    // Grouped because none of the three takes a word after its name; an extra one is refused
    // rather than ignored.
    if (command == "status" || command == "clients" || command == "bans") {
        if (!words.empty()) return UsageError(errors, command + " takes no arguments");
        if (command == "status") return console.Status();
        return command == "clients" ? console.Clients() : console.Bans();
    }
    if (command == "metrics") {
        if (!words.empty()) return UsageError(errors, "metrics takes no arguments");
        return console.Metrics();
    }
    if (command == "kick") {
        // Rows count from 1, so value_or(0) lets one test refuse both row 0 and a text that is no
        // number. The range is checked on the number, but the word itself is passed on as it was
        // typed.
        if (words.size() != 1 || !ParseNumber<unsigned>(words[0], 1'000'000).value_or(0))
            return UsageError(errors, "usage: kick ROW (a row number of ledgerhubctl clients)");
        return console.Kick(words[0]);
    }
    if (command == "recover") {
        // The mirror's path is accepted only through --from: "recover /mnt/mirror" has a stray
        // word and no path, and gets the usage line.
        if (!words.empty() || parsed.options.from.empty())
            return UsageError(errors, "usage: recover --from MIRROR_ROOT");
        return CRecover(parsed.options, out, errors).Run(parsed.options.from);
    }
    if (command == "drill") {
        if (words.empty() || words.size() > 2)
            return UsageError(errors, "usage: drill STORE [NAME]");
        const auto storeId = StoreIdentifier(words[0]);
        if (!storeId) return UsageError(errors, "unknown store " + words[0] + " (real or demo)");
        const auto name = FieldText(words.size() > 1 ? words[1] : "", net::kBackupTextUnits);
        // A NAME left out and an empty NAME are different cases. Left out, the empty text goes on
        // to Drill and stands for the newest backup; typed as "" it is refused, so a script's
        // unset variable does not end up drilling a backup nobody named.
        if (!name || (words.size() > 1 && name->empty()))
            return UsageError(errors, "NAME must be 1 to 255 characters long");
        return console.Drill(*storeId, *name);
    }
    // Everything not matched so far goes on, both the store commands and names that do not exist.
    return RunStoreCommand(parsed, out, errors);
}

}  // namespace ledgerhub::ctl
