/*
 * Carries out the store commands against the server, with a new connection for each command. The
 * usual path is to build a request frame, send it through Request, wait in Reply for the matching
 * answer, and print it as a table or as text. Request and Reply report their own failures, so
 * their callers just return kExitNoAnswer. An answer that reports failure gives kExitFailed
 * instead. The schedule commands share ReadSchedule, which works on a connection that is already
 * open.
 */
#include "ledgerhubctl/StoreCommands.h"

#include <algorithm>

#include "ledgerhub/control/ControlProtocol.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/Text.h"
#include "ledgerhub/platform/VisibleText.h"
#include "ledgerhubctl/ServerMessages.h"
#include "ledgerhubctl/Table.h"

namespace ledgerhub::ctl {

using platform::VisibleText;

namespace {

// Where the fields of the replies lie, in units from the start of the frame.
constexpr std::size_t kValueAt = 2;
// The message follows the one-unit result at kValueAt.
constexpr std::size_t kBackupMessageAt = 3;
// Packed texts begin here; the position of each later one depends on the lengths before it.
constexpr std::size_t kTextsAt = 3;

// The description file's extension, which the listing's names carry.
constexpr std::u16string_view kDescriptionExtension = u".desc";

// For a table, which makes its fields visible itself.
std::string Utf8(std::u16string_view text) { return platform::WideToUtf8(text); }

// Texts from the server carry what clients sent: never raw to the terminal.
std::string Shown(std::u16string_view text) { return VisibleText(platform::WideToUtf8(text)); }

// One entry of the listing. The server's sortKey orders the entries and is not printed; dateText
// is what the user sees.
struct ListedBackup {
    std::u16string name;
    std::u16string description;
    std::u16string dateText;
    std::u16string sortKey;
};

}  // namespace

CStoreCommands::CStoreCommands(const Options& options, std::ostream& out, std::ostream& errors)
    : m_options(options), m_out(out), m_errors(errors) {}

// Returns the code it was given, so that a caller can report and leave in one statement.
int CStoreCommands::Fail(int code, const std::string& message) {
    m_errors << "ledgerhubctl: " << message << '\n';
    return code;
}

// Connects and sends the first frame. The connection belongs to the caller and must outlive the
// call, because the reply is read from it. On false the error is already printed.
bool CStoreCommands::Request(CStoreConnection& connection, const std::vector<std::uint8_t>& frame) {
    std::string error;
    if (!connection.Connect(m_options.host, m_options.port, error)) {
        Fail(kExitNoAnswer, error);
        return false;
    }
    if (!connection.Send(frame)) {
        Fail(kExitNoAnswer, "the server closed the connection");
        return false;
    }
    return true;
}

// Waits for one frame of the given command. An empty result means that the reason is already on
// the error stream, so callers must not report it again. waitingFor is set into the middle of the
// timeout message, as in "no answer to the listing within 5 s".
std::optional<CReceivedFrame> CStoreCommands::Reply(CStoreConnection& connection,
                                                    std::uint16_t command,
                                                    std::chrono::seconds defaultTimeout,
                                                    std::string_view waitingFor) {
    // The user's --timeout, where given, replaces the command's own default, for long jobs and
    // short queries alike.
    const std::chrono::seconds timeout = m_options.timeout.value_or(defaultTimeout);
    std::optional<CReceivedFrame> frame;
    switch (connection.Await(command, timeout, frame)) {
        case AwaitEnd::Received:
            return frame;
        case AwaitEnd::TimedOut:
            Fail(kExitNoAnswer, "no answer " + std::string(waitingFor) + " within " +
                                    std::to_string(timeout.count()) + " s");
            break;
        case AwaitEnd::Closed:
            Fail(kExitNoAnswer, "the server closed the connection before it answered");
            break;
        case AwaitEnd::BadFrame:
            Fail(kExitNoAnswer, "the server's answer is not a frame of the store protocol");
            break;
    }
    return std::nullopt;
}

int CStoreCommands::Backup(std::u16string_view store, std::u16string_view name,
                           std::u16string_view description) {
    CStoreConnection connection;
    // The slots have fixed widths, so their order and sizes place each text in the frame and must
    // match what the server reads.
    const auto request = CRequestFrame(net::CMD_BACKUP)
                             .Slot(store, net::kStoreUnits)
                             .Slot(name, net::kBackupTextUnits)
                             .Slot(description, net::kBackupTextUnits)
                             .Bytes();
    if (!Request(connection, request)) return kExitNoAnswer;
    // A server that runs a backup already ignores this request: it never answers it.
    const auto reply = Reply(connection, net::CMD_BACKUP_REPLY, kJobTimeout,
                             "to the backup (a backup that is already running makes the server "
                             "ignore a second one)");
    if (!reply) return kExitNoAnswer;
    // 1 is success; any other value is treated as a failure, whatever the message says.
    const bool done = reply->U16(kValueAt) == 1;
    const std::u16string message = reply->Slot(kBackupMessageAt, net::kBackupTextUnits);
    const std::string meaning = TranslateBackupMessage(message);
    if (m_options.tsv) {
        CTable table({"result", "message", "meaning"});
        table.AddRow({done ? "ok" : "failed", Utf8(message), meaning});
        table.Print(m_out, true);
    } else {
        // The server's own text is printed even when no translation is known; the English meaning
        // is appended when there is one.
        m_out << Shown(message) << (meaning.empty() ? "" : "  " + VisibleText(meaning)) << '\n';
    }
    return done ? kExitOk : kExitFailed;
}

int CStoreCommands::Backups(std::u16string_view store) {
    CStoreConnection connection;
    if (!Request(connection, CRequestFrame(net::CMD_LIST_BACKUPS).Packed(store).Bytes()))
        return kExitNoAnswer;
    // Entries are gathered before printing because they are sorted first. If the server falls
    // silent halfway, the command fails without showing a partial list.
    std::vector<ListedBackup> backups;
    // Each frame says how many entries are still to come, itself included; 0 when none.
    for (;;) {
        // The timeout starts anew for each frame, so a long listing may take longer in all than
        // one timeout.
        const auto reply =
            Reply(connection, net::CMD_LIST_BACKUPS_REPLY, kRequestTimeout, "to the listing");
        if (!reply) return kExitNoAnswer;
        const std::uint16_t remaining = reply->U16(kValueAt);
        if (remaining == 0) break;
        // Each Packed call moves this position past the text it read, so the four reads must stay
        // in the order of the frame.
        std::size_t at = kTextsAt;
        ListedBackup backup;
        backup.name = reply->Packed(at);
        backup.description = reply->Packed(at);
        backup.dateText = reply->Packed(at);
        backup.sortKey = reply->Packed(at);
        // "may.desc" becomes "may", the form in which the other commands take a name.
        if (backup.name.ends_with(kDescriptionExtension))
            backup.name.resize(backup.name.size() - kDescriptionExtension.size());
        backups.push_back(std::move(backup));
        // Three entries arrive counted 3, 2, 1. After the 1 nothing more is due, and waiting again
        // would end in a timeout.
        if (remaining == 1) break;
    }
    // Oldest first; within one minute in the server's name order.
    std::stable_sort(backups.begin(), backups.end(), [](const auto& a, const auto& b) {
        // Different keys decide at once; the name is compared only between equal keys.
        if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
        return platform::CompareUpperCased(a.name, b.name) < 0;
    });
    // With --tsv an empty listing goes through the table as well, so that a script does not meet a
    // sentence in place of data.
    if (backups.empty() && !m_options.tsv) {
        m_out << "no backups of " << Shown(store) << '\n';
        return kExitOk;
    }
    CTable table({"NAME", "DESCRIPTION", "DATE"});
    for (const ListedBackup& backup : backups)
        table.AddRow({Utf8(backup.name), Utf8(backup.description), Utf8(backup.dateText)});
    table.Print(m_out, m_options.tsv);
    return kExitOk;
}

int CStoreCommands::Delete(std::u16string_view store, std::u16string_view name) {
    CStoreConnection connection;
    // Here the backup's name comes before the store, the reverse of the order in Backup and
    // Restore.
    if (!Request(connection,
                 CRequestFrame(net::CMD_DELETE_BACKUP).Packed(name).Packed(store).Bytes()))
        return kExitNoAnswer;
    const auto reply =
        Reply(connection, net::CMD_DELETE_BACKUP_REPLY, kRequestTimeout, "to the deletion");
    if (!reply) return kExitNoAnswer;
    // The unit is read as signed: 65535 on the wire is -1, "not found".
    const auto result = static_cast<std::int16_t>(reply->U16(kValueAt));
    struct Outcome {
        std::int16_t result;
        const char* word;
        const char* text;
    };
    static constexpr Outcome kOutcomes[] = {
        {0, "deleted", "deleted"},
        {-1, "not-found", "not found: no such backup in this store"},
        {-2, "access-denied", "not deleted: access denied"},
    };
    // The search ends one past the table for a result it does not list, so outcome may be read
    // only when known is true.
    const Outcome* outcome =
        std::find_if(std::begin(kOutcomes), std::end(kOutcomes),
                     [result](const Outcome& o) { return o.result == result; });
    const bool known = outcome != std::end(kOutcomes);
    const std::string word = known ? outcome->word : "failed";
    if (m_options.tsv) {
        // The number is printed beside the word, so a result outside the table, such as -5, still
        // reaches a script as "failed" and -5.
        m_out << word << '\t' << result << '\n';
    } else {
        m_out << Shown(name) << ": " << (known ? outcome->text : "not deleted: the deletion failed")
              << '\n';
    }
    return result == 0 ? kExitOk : kExitFailed;
}

int CStoreCommands::Restore(std::u16string_view store, std::u16string_view name) {
    CStoreConnection connection;
    // The store takes a slot of fixed width while the name is packed behind it; the two forms are
    // not interchangeable.
    const auto request =
        CRequestFrame(net::CMD_RESTORE).Slot(store, net::kStoreUnits).Packed(name).Bytes();
    if (!Request(connection, request)) return kExitNoAnswer;
    const auto reply = Reply(connection, net::CMD_RESTORE_REPLY, kJobTimeout,
                             "to the restore (a restore that is already running makes the server "
                             "ignore a second one)");
    if (!reply) return kExitNoAnswer;
    // The reply is read for this one value, so a failure cannot be narrowed down further than the
    // text below does.
    const bool restored = reply->U16(kValueAt) == 1;
    if (m_options.tsv) {
        m_out << (restored ? "restored" : "failed") << '\n';
    } else if (restored) {
        m_out << Shown(store) << ": restored from " << Shown(name) << '\n';
    } else {
        m_out << Shown(store)
              << ": not restored (no such backup, no such store database, or "
                 "the restore failed; see docs/operations.md)\n";
    }
    return restored ? kExitOk : kExitFailed;
}

int CStoreCommands::Versions(std::u16string_view store) {
    CStoreConnection connection;
    // The second slot is sent empty but still takes its full width in the frame.
    const auto request = CRequestFrame(net::CMD_GET_VERSIONS)
                             .Slot(store, net::kStoreUnits)
                             .Slot(u"", net::kBackupTextUnits)
                             .Bytes();
    if (!Request(connection, request)) return kExitNoAnswer;
    const auto reply =
        Reply(connection, net::CMD_GET_VERSIONS_REPLY, kRequestTimeout, "to the version query");
    if (!reply) return kExitNoAnswer;
    // Checked before the texts are read, since they are used only when the server reports success.
    if (reply->U16(kValueAt) != 1)
        return Fail(kExitFailed, "the server could not read the versions (no data provider)");
    std::size_t at = kTextsAt;
    // The program's version must be read first: the call advances the position to the database's.
    const std::string program = Utf8(reply->Packed(at));
    const std::string database = Utf8(reply->Packed(at));
    if (m_options.tsv) {
        // Escaped before it is made visible, so that a tab inside a version cannot pass for the
        // one between the two fields.
        m_out << VisibleText(control::EscapeField(program)) << '\t'
              << VisibleText(control::EscapeField(database)) << '\n';
    } else {
        m_out << "program version   " << VisibleText(program) << "\ndatabase version  "
              << VisibleText(database) << '\n';
    }
    return kExitOk;
}

// Asks for the schedule on a connection that the caller has opened, which lets SetSchedule read
// back over the connection it has just written to.
std::optional<ScheduleValues> CStoreCommands::ReadSchedule(CStoreConnection& connection) {
    if (!connection.Send(CRequestFrame(net::CMD_GET_AUTOBACKUP).Bytes())) {
        Fail(kExitNoAnswer, "the server closed the connection");
        return std::nullopt;
    }
    const auto reply =
        Reply(connection, net::CMD_GET_AUTOBACKUP_REPLY, kRequestTimeout, "to the schedule");
    if (!reply) return std::nullopt;
    // Four consecutive units, in the order of the struct's members: enabled, days, hour, minute.
    return ScheduleValues{reply->U16(kValueAt), reply->U16(kValueAt + 1), reply->U16(kValueAt + 2),
                          reply->U16(kValueAt + 3)};
}

void CStoreCommands::PrintSchedule(const ScheduleValues& values) {
    if (m_options.tsv) {
        CTable table({"", "", "", ""});
        table.AddRow(ScheduleFields(values));
        table.Print(m_out, true);
    } else {
        m_out << "scheduled backups: " << ScheduleText(values) << '\n';
    }
}

// Connects by itself instead of through Request, because ReadSchedule sends the frame. Recover
// uses it too, to see whether a schedule is set before writing one.
std::optional<ScheduleValues> CStoreCommands::CurrentSchedule() {
    CStoreConnection connection;
    std::string error;
    if (!connection.Connect(m_options.host, m_options.port, error)) {
        Fail(kExitNoAnswer, error);
        return std::nullopt;
    }
    return ReadSchedule(connection);
}

int CStoreCommands::Schedule() {
    const auto values = CurrentSchedule();
    if (!values) return kExitNoAnswer;
    PrintSchedule(*values);
    return kExitOk;
}

int CStoreCommands::SetSchedule(const ScheduleValues& schedule) {
    CStoreConnection connection;
    // The same four units in the same order as ReadSchedule takes them from the reply.
    const auto request = CRequestFrame(net::CMD_SET_AUTOBACKUP)
                             .U16(schedule.enabled)
                             .U16(schedule.intervalDays)
                             .U16(schedule.hour)
                             .U16(schedule.minute)
                             .Bytes();
    if (!Request(connection, request)) return kExitNoAnswer;
    // The server does not answer a new schedule; reading it back shows whether it was kept.
    const auto values = ReadSchedule(connection);
    if (!values) return kExitNoAnswer;
    // Printed before the comparison, so that on a mismatch the user sees what the server holds as
    // well as the error.
    PrintSchedule(*values);
    // All four values must agree: asking for hour 2 and reading back hour 3 is a failure even if
    // the rest matches.
    if (*values != schedule) return Fail(kExitFailed, "the server did not keep the new schedule");
    return kExitOk;
}

}  // namespace ledgerhub::ctl
