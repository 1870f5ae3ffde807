/*
 * Sends one-line requests to the console over a local socket and prints the answers as tables,
 * sentences or tab-separated records. Ask carries the whole exchange: it connects, sends, reads
 * until the connection closes, checks the first line and splits the rest into records. When it
 * returns nullopt, Fail has already printed the reason and set m_code, which most commands return;
 * Check picks a result of its own from it. Status, Check and Metrics pass the records through
 * ReadConsoleHealth, while Clients and Bans share List.
 */
#include "ledgerhubctl/ControlCommands.h"

#include <array>
#include <cstdio>

#include "ledgerhub/control/ControlProtocol.h"
#include "ledgerhub/platform/Clock.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/LocalSocket.h"
#include "ledgerhub/platform/VisibleText.h"
#include "ledgerhubctl/ConsoleHealth.h"
#include "ledgerhubctl/HealthCheck.h"
#include "ledgerhubctl/Metrics.h"
#include "ledgerhubctl/Schedule.h"
#include "ledgerhubctl/Table.h"

namespace ledgerhub::ctl {

using platform::VisibleText;

namespace {

using Clock = std::chrono::steady_clock;

// Fields of a clients row and of a bans row, in the server's order.
enum ClientField { kRow, kOperator, kClient, kUsageMode, kLoginTime, kUpdateTime };
// A bans row has no row number, so its operator is field 0, where a clients row has it in field 1.
enum BanField { kBanOperator, kBanClient, kBanUsageMode, kBanSecondsLeft };

// A short record gives empty text, so a command can ask for a field without checking the record's
// length first.
std::string Field(const std::vector<std::string>& record, std::size_t index) {
    return index < record.size() ? record[index] : std::string();
}

// A field printed outside a table, which makes its own fields visible.
std::string Shown(const std::vector<std::string>& record, std::size_t index) {
    return VisibleText(Field(record, index));
}

// "9m 58s" for a person.
std::string Duration(const std::string& seconds) {
    // Text without leading digits counts as 0 and gives "0m 0s". Minutes are not split into hours:
    // 3700 gives "61m 40s".
    const unsigned long value = std::strtoul(seconds.c_str(), nullptr, 10);
    return std::to_string(value / 60) + "m " + std::to_string(value % 60) + "s";
}

std::string OrNone(const std::string& text) { return text.empty() ? "none" : text; }

// An unset time reads "never", which suits the rows that say when something last happened.
std::string TimeText(const std::optional<std::int64_t>& unixSeconds) {
    if (!unixSeconds) return "never";
    const platform::LocalDateTime at = platform::ToLocalTime(*unixSeconds);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", at.year, at.month, at.day,
                  at.hour, at.minute, at.second);
    return text;
}

// One decimal is kept: 1572864 bytes give "1.5 MiB", and 40000 bytes show as "0.0 MiB", which is
// not the same as "unknown".
std::string BytesText(const std::optional<std::uint64_t>& bytes) {
    if (!bytes) return "unknown";
    const double mib = static_cast<double>(*bytes) / (1024.0 * 1024.0);
    char text[48];
    std::snprintf(text, sizeof text, "%.1f MiB", mib);
    return text;
}

// The rows of the backup records: free space, then each store's backups, drill and mirror.
void AddBackupRows(CTable& table, const ConsoleHealthFields& health) {
    table.AddRow({"mirror", health.mirrorRoot.empty() ? "(not set)" : health.mirrorRoot});
    const auto rootHung = health.notAnsweringSeconds.find("root");
    // An entry of 0 seconds means the root answers, so the row appears just for a nonzero time.
    if (rootHung != health.notAnsweringSeconds.end() && rootHung->second != 0)
        table.AddRow({"backup root",
                      "not answering for " + AgeText(static_cast<std::int64_t>(rootHung->second))});
    if (health.compression)
        table.AddRow({"compression", *health.compression ? "on (zstd)" : "off"});
    table.AddRow({"free at root", BytesText(health.rootFreeBytes)});
    // Without a mirror there is no free space to tell, and an "unknown" here would look like a
    // fault.
    if (!health.mirrorRoot.empty())
        table.AddRow({"free at mirror", BytesText(health.mirrorFreeBytes)});
    for (const StoreHealthFields& store : health.stores) {
        const std::string& name = store.store;
        // newestTime decides whether there is a newest backup, here and in the size row; a missing
        // age or count is then printed as 0.
        table.AddRow({name + " newest", store.newestTime
                                            ? store.newestName + ", " + TimeText(store.newestTime) +
                                                  " (" + AgeText(store.newestAge.value_or(0)) +
                                                  " ago), " +
                                                  std::to_string(store.kept.value_or(0)) + " kept"
                                            : "no backup"});
        // A compressed backup is smaller than its database; both show how much.
        table.AddRow({name + " size",
                      "newest backup " +
                          (store.newestTime ? BytesText(store.newestBytes) : std::string("none")) +
                          ", database " + BytesText(store.databaseBytes)});
        table.AddRow({name + " last failure", store.failureTime ? TimeText(store.failureTime) +
                                                                      " " + store.failureKind +
                                                                      ": " + store.failureMessage
                                                                : "none"});
        table.AddRow({name + " next backup",
                      store.nextBackup.empty() ? "none scheduled" : "after " + store.nextBackup});
        std::string drill = "none";
        // The verdict comes first; a drill that found no room has none, so its text is printed
        // without "ok" or "FAILED". With neither, the row stays "none".
        if (store.drillSound) {
            drill = TimeText(store.drillTime) + " " + store.drillBackup + ": " +
                    (*store.drillSound ? "ok" : "FAILED: " + store.drillText);
        } else if (store.drillNoRoom) {
            drill = TimeText(store.drillTime) + " " + store.drillBackup + ": " + store.drillText;
        }
        table.AddRow({name + " last drill", drill});
        std::string mirror = "last copy " + TimeText(store.mirrorCopyTime);
        // Comparing the optional with true keeps an unset state out of this branch; testing the
        // optional alone would also take a known "ok" for failing. A failure time without a
        // current failure is shown as the last failure.
        if (store.mirrorFailing == true)
            mirror += ", FAILING since " + TimeText(store.mirrorFailureTime) + ": " +
                      OrNone(store.mirrorFailureReason);
        else if (store.mirrorFailureTime)
            mirror += ", last failure " + TimeText(store.mirrorFailureTime) + ": " +
                      OrNone(store.mirrorFailureReason);
        if (store.mirrorNotAnswering)
            mirror += ", NOT ANSWERING for " +
                      AgeText(static_cast<std::int64_t>(*store.mirrorNotAnswering));
        table.AddRow({name + " mirror", mirror});
    }
}

// For scripts the records go out as the console wrote them.
void PrintTsv(std::ostream& out, const std::vector<std::vector<std::string>>& records) {
    for (const auto& record : records) {
        // The tab goes before each field but the first, so a record has no trailing tab and an
        // empty field still keeps its column.
        for (std::size_t i = 0; i < record.size(); ++i)
            out << (i == 0 ? "" : "\t") << VisibleText(control::EscapeField(record[i]));
        out << '\n';
    }
}

}  // namespace

// The options and both streams are kept as references and must outlive this object.
CControlCommands::CControlCommands(const Options& options, std::ostream& out, std::ostream& errors)
    : m_options(options), m_out(out), m_errors(errors) {}

// Errors go to their own stream, so output meant for scripts on m_out is not mixed with them. The
// code stays in m_code for the caller of Ask, which itself returns just nullopt; a later success
// does not reset it.
int CControlCommands::Fail(int code, const std::string& message) {
    m_errors << "ledgerhubctl: " << message << '\n';
    m_code = code;
    return code;
}

// A path given in the options is the sole candidate, so a wrong one fails instead of reaching
// another console. Otherwise the caller's own socket comes before the service's, and the service's
// path is not listed twice when both are the same.
std::vector<std::string> CControlCommands::SocketPaths() const {
    if (!m_options.controlPath.empty()) return {m_options.controlPath};
    std::vector<std::string> paths;
    const std::string own = control::ControlSocketPath();
    if (!own.empty()) paths.push_back(own);
    if (own != control::kServiceControlSocket) paths.emplace_back(control::kServiceControlSocket);
    return paths;
}

// Makes a new connection for each request. The answer has no length or end mark that is checked
// here: the console closing the connection ends it. The first line tells success or error, and on
// success the lines after it are the records.
std::optional<CControlCommands::Records> CControlCommands::Ask(std::string_view line,
                                                               std::chrono::seconds timeout) {
    platform::SocketHandle socket = platform::kNoSocket;
    std::string tried;
    // The first path that connects wins, and the later ones are not tried. The failed ones are
    // collected as "a or b" for the message.
    for (const std::string& path : SocketPaths()) {
        socket = platform::ConnectLocalSocket(path);
        if (socket != platform::kNoSocket) break;
        tried += (tried.empty() ? "" : " or ") + path;
    }
    if (socket == platform::kNoSocket) {
        Fail(kExitNoAnswer, "no console answers on " + tried +
                                " (is ledgerhub running? the service's console answers root and "
                                "its own user only)");
        return std::nullopt;
    }
    const std::string request = std::string(line) + '\n';
    // The request is sent in one call, and a partial send counts as not sent. That is judged after
    // reading, since an early refusal may have left an answer.
    const bool sent = platform::SendNow(socket, request.data(), request.size()) ==
                      static_cast<std::ptrdiff_t>(request.size());
    std::string answer;
    // A timeout in the options replaces the command's own, including the long one of a drill. The
    // deadline covers the whole answer, so data trickling in does not extend it, and the steady
    // clock keeps it unaffected by changes of the system time.
    const auto end = Clock::now() + m_options.timeout.value_or(timeout);
    bool closed = false;
    // A console that refuses the caller answers and closes at once, maybe before the request
    // is sent: its answer is read all the same.
    while (!closed && Clock::now() < end) {
        std::array<char, 4096> chunk{};
        const std::ptrdiff_t got = platform::ReceiveNow(socket, chunk.data(), chunk.size());
        if (got > 0) {
            answer.append(chunk.data(), static_cast<std::size_t>(got));
        } else if (got == platform::kSocketWouldBlock) {
            // Waits for the socket for no longer than the time left. The deadline may pass between
            // the loop's test and this line, so a negative rest becomes 0; a negative timeout
            // commonly means to wait without end.
            platform::SocketPollEntry entry{.socket = socket};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            platform::PollSockets({&entry, 1},
                                  static_cast<int>(std::max<long long>(left.count(), 0)));
        } else {
            // Zero bytes and errors other than "would block" both end the reading; what arrived
            // before is still looked at.
            closed = true;
        }
    }
    platform::CloseSocket(socket);
    // Without the close the answer may be cut short, so it is dropped even if some of it came. A
    // failed send matters just when nothing was received.
    if (!closed || (!sent && answer.empty())) {
        Fail(kExitNoAnswer, "the console did not answer");
        return std::nullopt;
    }
    const std::size_t firstEnd = answer.find('\n');
    const std::string first = answer.substr(0, firstEnd);
    // A refusal gives kExitFailed, while silence or an unknown answer gives kExitNoAnswer. Check
    // relies on this difference to choose between critical and unknown. The text comes from the
    // console, so it goes through VisibleText before it is printed.
    if (first.starts_with(control::kAnswerError)) {
        Fail(kExitFailed, VisibleText(first.substr(control::kAnswerError.size())));
        return std::nullopt;
    }
    if (first != control::kAnswerOk) {
        Fail(kExitNoAnswer, "the console's answer is not understood");
        return std::nullopt;
    }
    Records records;
    // Each round takes one line and steps over its newline. For "OK\nx\n" firstEnd is 2, the
    // record is the one character at 3, and the next start, 5, is the answer's size: the last
    // newline makes no empty record. A last line without a newline is taken too.
    for (std::size_t at = firstEnd + 1; at < answer.size();) {
        const std::size_t lineEnd = std::min(answer.find('\n', at), answer.size());
        records.push_back(control::SplitFields(std::string_view(answer).substr(at, lineEnd - at)));
        at = lineEnd + 1;
    }
    return records;
}

// The records serve twice: the loop makes the console's own rows in the order they came, then
// ReadConsoleHealth reads the same records again for the backup table.
int CControlCommands::Status() {
    const auto records = Ask(control::kCommandStatus);
    if (!records) return m_code;
    if (m_options.tsv) {
        PrintTsv(m_out, *records);
        return kExitOk;
    }
    // The port's row is added when "listening" arrives, since it needs both values; the "port"
    // record must therefore come before it.
    std::string port, listening;
    CTable table({"", ""});
    for (const auto& record : *records) {
        const std::string key = Field(record, 0);
        const std::string value = Field(record, 1);
        if (key == "address") table.AddRow({"address", value});
        if (key == "port") port = value;
        if (key == "listening")
            table.AddRow({"port", port + (value == "yes" ? " (listening)"
                                                         : " (not listening: the port is in use "
                                                           "by another program)")});
        if (key == "clients") table.AddRow({"clients", value + " online"});
        if (key == "jobs") table.AddRow({"jobs", value + " running"});
        if (key == "backup_root")
            table.AddRow({"backup root", value.empty() ? "(not set)" : value});
        if (key == "schedule") {
            // The key matched, so the record isn't empty and begin() + 1 is valid. Field 0 is the
            // key and is not part of the schedule.
            const std::vector<std::string> fields(record.begin() + 1, record.end());
            table.AddRow({"schedule", ScheduleText(ScheduleFromFields(fields))});
        }
    }
    table.Print(m_out, false);
    // Apart, so that the console's own rows read as they always have.
    CTable backups({"", ""});
    AddBackupRows(backups, ReadConsoleHealth(*records));
    m_out << '\n';
    backups.Print(m_out, false);
    return kExitOk;
}

// The result line goes to m_out in every case, also when Ask failed, because the monitoring reads
// its state from there and from the code. m_code is not returned, as its values belong to the tool
// and not to the plugin convention.
int CControlCommands::Check(std::optional<unsigned> warnHours, std::optional<unsigned> critHours) {
    const auto records = Ask(control::kCommandHealth);
    CheckResult result;
    if (!records) {
        // A console that does not answer keeps no backups running: that is the alarm itself.
        result = m_code == kExitNoAnswer
                     ? CheckLine(kCheckCritical, "the console does not answer")
                     : CheckLine(kCheckUnknown, "the console refused the health request");
    } else {
        const ConsoleHealthFields health = ReadConsoleHealth(*records);
        // The limits depend on the console's schedule as well as on the two options, so they can't
        // be worked out before the answer is read. No thresholds are reported as unknown, not as a
        // fault of the backups.
        const auto thresholds = ThresholdsFor(health.schedule, warnHours, critHours);
        result = thresholds ? CheckHealth(health, *thresholds)
                            : CheckLine(kCheckUnknown, "--warn exceeds --crit");
    }
    m_out << result.line;
    return result.code;
}

// Prints an exposition even without an answer, so a scrape can tell that the console is down. The
// empty fields passed then just fill the parameter; the first argument says that there was no
// answer.
int CControlCommands::Metrics() {
    const auto records = Ask(control::kCommandHealth);
    m_out << MetricsExposition(records.has_value(),
                               records ? ReadConsoleHealth(*records) : ConsoleHealthFields{});
    return records ? kExitOk : m_code;
}

// The headings follow the order of ClientField, and the record goes into the table unchanged.
int CControlCommands::Clients() {
    return List(control::kCommandClients, "no clients online",
                {"ROW", "OPERATOR", "CLIENT", "USAGE", "LOGGED IN", "UPDATED"},
                [](const std::vector<std::string>& record) { return record; });
}

// The row is passed on as typed; whether it names an online client is left to the console, whose
// refusal comes back through Ask.
int CControlCommands::Kick(std::string_view row) {
    const auto records = Ask(std::string(control::kCommandKick) + ' ' + std::string(row));
    if (!records) return m_code;
    if (m_options.tsv) {
        PrintTsv(m_out, *records);
    } else {
        // An answer without records gives an empty one here, since front() on an empty vector is
        // undefined; the sentence is then printed with blank fields.
        const std::vector<std::string> kicked =
            records->empty() ? std::vector<std::string>() : records->front();
        m_out << "kicked row " << Shown(kicked, kRow) << ": " << Shown(kicked, kOperator) << " on "
              << Shown(kicked, kClient) << " (" << Shown(kicked, kUsageMode)
              << "); this client may not log in again for 10 minutes\n";
    }
    return kExitOk;
}

// The rows are rebuilt to show the seconds left as a duration, so 598 reads "9m 58s". With tsv the
// raw seconds go out, as List skips this function then.
int CControlCommands::Bans() {
    return List(control::kCommandBans, "no bans in force",
                {"OPERATOR", "CLIENT", "USAGE", "ENDS IN"},
                [](const std::vector<std::string>& record) {
                    return std::vector<std::string>{
                        Field(record, kBanOperator), Field(record, kBanClient),
                        Field(record, kBanUsageMode), Duration(Field(record, kBanSecondsLeft))};
                });
}

// Runs with kDrillTimeout instead of the usual limit. The exit code depends on the "sound" record
// alone, with or without tsv: "yes" gives kExitOk, while "noroom", another value or no such record
// gives kExitFailed.
int CControlCommands::Drill(std::u16string_view store, std::u16string_view name) {
    const auto records =
        Ask(control::DrillRequest(platform::WideToUtf8(store), platform::WideToUtf8(name)),
            kDrillTimeout);
    if (!records) return m_code;
    std::string sound, backup, text;
    for (const auto& record : *records) {
        const std::string key = Field(record, 0);
        if (key == "sound") sound = Field(record, 1);
        if (key == "backup") backup = Field(record, 1);
        if (key == "text") text = Field(record, 1);
    }
    if (m_options.tsv) {
        PrintTsv(m_out, *records);
    } else if (sound == "yes") {
        m_out << "ok\n";
    } else if (sound == "noroom") {
        m_out << "backup " << VisibleText(backup) << " " << VisibleText(text) << '\n';
    } else {
        m_out << "backup " << VisibleText(backup) << " failed the drill:\n";
        // The findings are lines of their own.
        for (std::size_t at = 0; at < text.size();) {
            // The text is split before VisibleText sees it, so the newlines still separate the
            // findings. For "a\nb" the ends are 1 and 3, which gives two indented lines; empty
            // text gives none.
            const std::size_t end = std::min(text.find('\n', at), text.size());
            m_out << "  " << VisibleText(text.substr(at, end - at)) << '\n';
            at = end + 1;
        }
    }
    return sound == "yes" ? kExitOk : kExitFailed;
}

// Carries out a whole list command: asks, then prints in the form the options want. rowOf is
// called just for the table, once per record, and must return its cells in the order of the
// headings.
int CControlCommands::List(std::string_view command, std::string_view none,
                           std::vector<std::string> headings, const RowOf& rowOf) {
    const auto records = Ask(command);
    if (!records) return m_code;
    // Tested before the empty list, so a script gets no output for an empty list instead of a
    // sentence it would read as a record.
    if (m_options.tsv) {
        PrintTsv(m_out, *records);
    } else if (records->empty()) {
        m_out << none << '\n';
    } else {
        CTable table(std::move(headings));
        for (const auto& record : *records) table.AddRow(rowOf(record));
        table.Print(m_out, false);
    }
    return kExitOk;
}

}  // namespace ledgerhub::ctl
