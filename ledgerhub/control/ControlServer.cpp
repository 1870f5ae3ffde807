/*
 * Answers one-line operator commands on a local socket in small steps, so that a slow peer does
 * not hold up the caller. A Poll takes in at most one new connection, then moves the peers on:
 * read a line, run it, send the output, close. Commands that may take long leave their peer
 * waiting under a ticket, and AnswerDrill or AnswerStatus later fills in the output for a
 * following Poll to send. Open has to succeed before Poll does anything. No lock guards the peers
 * and tickets, so the calls have to come from one thread.
 */
#include "ledgerhub/control/ControlServer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

#include "ledgerhub/control/ControlProtocol.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/LocalSocket.h"

namespace ledgerhub::control {

namespace {

// Connections not yet accepted queue here, for instance while AcceptPending is at its limit of
// peers.
constexpr int kBacklog = 4;
constexpr std::size_t kReceiveChunk = 512;

// One record line: the fields, escaped and tab-separated.
class CRecord {
public:
    // The tab goes in when the line already holds something, so an empty field keeps its column
    // only behind a non-empty one.
    CRecord& Add(std::string_view text) {
        if (!m_line.empty()) m_line += '\t';
        m_line += EscapeField(text);
        return *this;
    }
    CRecord& Add(std::u16string_view text) { return Add(platform::WideToUtf8(text)); }
    CRecord& Add(std::uint64_t number) { return Add(std::to_string(number)); }
    // Has its own name because Add would take a signed number as unsigned: -1 would come out as
    // 18446744073709551615.
    CRecord& AddSigned(std::int64_t number) { return Add(std::to_string(number)); }
    // An empty field for what is not known.
    CRecord& Add(const std::optional<std::uint64_t>& number) {
        // The unknown number still takes up a field, so the columns after it stay where readers
        // expect them.
        return number ? Add(*number) : Add(std::string_view());
    }
    std::string Line() const { return m_line + '\n'; }

private:
    std::string m_line;
};

// A drill that found no room proves nothing either way: monitoring warns of it, not of a
// damaged backup.
std::string_view DrillResultWord(const backup::DrillRecord& drill) {
    // Tested before sound, or a drill that could not run would be reported as "failed".
    if (drill.noRoom) return "noroom";
    return drill.sound ? "ok" : "failed";
}

std::string Ok() { return std::string(kAnswerOk) + '\n'; }
std::string Error(std::string_view reason) {
    return std::string(kAnswerError).append(reason) + '\n';
}

// A row of the clients list, with the panel's columns.
std::string ClientLine(std::uint64_t row, const net::OnlineClient& client) {
    return CRecord()
        .Add(row)
        .Add(client.operatorName)
        .Add(net::ClientColumnText(client.clientName, client.instance))
        .Add(client.usageMode)
        .Add(client.loginTime)
        .Add(client.updateTime)
        .Line();
}

// The words of a command line; blanks of any length separate them.
std::vector<std::string_view> Words(std::string_view line) {
    // The words are views into the line and last no longer than its text.
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        // With no blank left, find_first_of gives npos, the largest value, and min turns it into
        // the end of the line.
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

std::string_view StoreWord(std::u16string_view store) {
    // Any name but the demo store's comes out as the real store.
    return store == db::kDemoStoreName ? kDemoStoreWord : kRealStoreWord;
}

// Time fields: seconds since 1970, empty for never.
CRecord& AddTime(CRecord& record, std::int64_t time) {
    return time == 0 ? record.Add(std::string_view()) : record.AddSigned(time);
}

std::string ScheduleRecord(const ConsoleStatus& status) {
    // The state goes out as a word; interval, hour and minute stay plain numbers, the unset value
    // included.
    return CRecord()
        .Add("schedule")
        .Add(ScheduleStateWord(status.enabled))
        .Add(status.intervalDays)
        .Add(status.hour)
        .Add(status.minute)
        .Line();
}

// The records of the backups of both stores, for status and health alike.
std::string BackupRecords(const backup::BackupState& state) {
    // Scripts read these records by position, so their order and field counts are part of the
    // format: a missing value becomes an empty field, and a new record belongs at the end.
    std::string records = CRecord().Add("mirror_root").Add(state.mirror).Line();
    records += CRecord().Add("free").Add("root").Add(state.rootFreeBytes).Line();
    records += CRecord().Add("free").Add("mirror").Add(state.mirrorFreeBytes).Line();
    std::optional<std::uint64_t> rootSeconds;
    // Whole seconds, rounded down: 1999 ms gives 1. The field stays empty when no silence is
    // reported.
    if (state.rootNotAnsweringMs) rootSeconds = *state.rootNotAnsweringMs / 1000;
    records += CRecord().Add("not_answering").Add("root").Add(rootSeconds).Line();
    for (const backup::StoreBackupState& store : state.stores) {
        const std::string_view word = StoreWord(store.store);
        CRecord newest;
        newest.Add("newest").Add(word);
        if (store.newest) {
            newest.Add(store.newest->name).AddSigned(store.newest->time);
            // The backup's age in seconds. A backup stamped later than the clock, say time 1060 at
            // now 1000, would give -60 and is shown as 0.
            newest.AddSigned(std::max<std::int64_t>(state.now - store.newest->time, 0));
            newest.Add(store.newest->bytes);
        } else {
            // Stand for name, time, age and size, so that the count of kept backups is the seventh
            // field with or without a newest one.
            newest.Add("").Add("").Add("").Add("");
        }
        records += newest.Add(static_cast<std::uint64_t>(store.kept)).Line();
        records += CRecord().Add("next_backup").Add(word).Add(store.nextScheduled).Line();
        const backup::StoreHealth& health = store.health;
        CRecord failure;
        failure.Add("failure").Add(word);
        if (health.lastFailure) {
            failure.AddSigned(health.lastFailure->time)
                .Add(health.lastFailure->kind)
                .Add(health.lastFailure->message);
        } else {
            failure.Add("").Add("").Add("");
        }
        records += failure.Line();
        for (const auto& [kind, count] : health.failuresByKind)
            records += CRecord().Add("failures").Add(word).Add(kind).Add(count).Line();
        CRecord drill;
        drill.Add("drill").Add(word);
        if (health.lastDrill) {
            drill.AddSigned(health.lastDrill->time)
                .Add(DrillResultWord(*health.lastDrill))
                .Add(health.lastDrill->backupName)
                .Add(health.lastDrill->text);
        } else {
            drill.Add("").Add("").Add("").Add("");
        }
        records += drill.Line();
        const backup::MirrorRecord& mirror = health.mirror;
        // Seven fields: the word, the store, last copy, state, last failure, its reason and the
        // seconds of silence. "failing" wins over an earlier good copy. A silence of 500 ms gives
        // "0", which differs from the empty field of a mirror that answers.
        CRecord mirrorRecord;
        mirrorRecord.Add("mirror").Add(word);
        // Neither: no copy or failure recorded, so nothing is known of the mirror.
        AddTime(mirrorRecord, mirror.lastCopyTime)
            .Add(mirror.failing             ? "failing"
                 : mirror.lastCopyTime != 0 ? "ok"
                                            : "");
        AddTime(mirrorRecord, mirror.lastFailureTime).Add(mirror.lastFailureReason);
        // Seconds the mirror has not answered; empty while it does.
        mirrorRecord.Add(mirror.notAnsweringForMs == 0
                             ? std::optional<std::uint64_t>()
                             : std::optional<std::uint64_t>(mirror.notAnsweringForMs / 1000));
        records += mirrorRecord.Line();
    }
    // After the older records, so that scripts reading those by position read them as before.
    records += CRecord()
                   .Add("compression")
                   .Add(state.compression == backup::BackupCompression::On ? "on" : "off")
                   .Line();
    // A second pass over the stores, since adding the size inside the loop above would shift the
    // records that follow the first store.
    for (const backup::StoreBackupState& store : state.stores)
        records += CRecord()
                       .Add("database_size")
                       .Add(StoreWord(store.store))
                       .Add(store.databaseBytes)
                       .Line();
    return records;
}

}  // namespace

CControlServer::CControlServer(IControlConsole& console, net::COnlineClients& clients,
                               const platform::IClock& clock)
    : m_console(console), m_clients(clients), m_clock(clock) {}

CControlServer::~CControlServer() {
    for (const Peer& peer : m_peers) platform::CloseSocket(peer.socket);
    // Without a listening socket the file is left alone: m_path is set even when Open failed, and
    // then the file there is not this server's to remove.
    if (m_listening == platform::kNoSocket) return;
    platform::CloseSocket(m_listening);
    platform::RemoveLocalSocketFile(m_path);
}

bool CControlServer::Open(const std::string& path) {
    m_path = path;
    // On failure m_listening stays without a socket, which turns Poll into a no-op.
    m_listening = platform::OpenLocalListeningSocket(path, kBacklog);
    return m_listening != platform::kNoSocket;
}

void CControlServer::Poll() {
    if (m_listening == platform::kNoSocket) return;
    AcceptPending();
    for (auto peer = m_peers.begin(); peer != m_peers.end();) {
        if (Serve(*peer)) {
            ++peer;
        } else {
            platform::CloseSocket(peer->socket);
            peer = m_peers.erase(peer);
        }
    }
}

void CControlServer::AcceptPending() {
    // Peers waiting for a drill raise the limit by their own number, so long drills do not keep
    // short commands out: with two waiting, kMaxPeers + 2 may be connected.
    if (m_peers.size() >= kMaxPeers + DrillPeers()) return;
    const platform::SocketHandle socket = platform::AcceptLocalSocket(m_listening);
    if (socket == platform::kNoSocket) return;
    Peer peer;
    peer.socket = socket;
    peer.since = m_clock.MonotonicMs();
    const auto user = platform::PeerUserId(socket);
    // The socket file is owner-only already; the kernel's word on the peer is the real check.
    if (!user || (*user != platform::OwnUserId() && *user != 0)) {
        // A refused peer joins the list already answered, so nothing it sends is read; Serve sends
        // it the reason and closes.
        peer.output = Error("permission denied: only the console's own user and root");
        peer.answered = true;
    }
    m_peers.push_back(std::move(peer));
}

// False tells Poll to close the peer: its time is up, the connection is gone, or the whole answer
// has been sent.
bool CControlServer::Serve(Peer& peer) {
    // A drill may run for minutes, so its peer has no time limit while it waits. A peer waiting
    // for a status keeps the limit; if it is closed first, AnswerStatus finds nobody and the
    // answer is dropped.
    if (peer.drill == 0 && m_clock.MonotonicMs() - peer.since > kPeerTimeoutMs) return false;
    // Also runs while a drill is pending, which is how a peer that hangs up is noticed.
    if (!peer.answered && !Receive(peer)) return false;
    if (!peer.answered) return true;
    while (!peer.output.empty()) {
        const std::ptrdiff_t sent =
            platform::SendNow(peer.socket, peer.output.data(), peer.output.size());
        if (sent == platform::kSocketWouldBlock) return true;
        if (sent <= 0) return false;
        // The socket may take just part of the output; the rest stays for another round or a later
        // Poll.
        peer.output.erase(0, static_cast<std::size_t>(sent));
    }
    // Closing the connection is what marks the end of the answer for the reader.
    return false;
}

bool CControlServer::Receive(Peer& peer) {
    char chunk[kReceiveChunk];
    const std::ptrdiff_t received = platform::ReceiveNow(peer.socket, chunk, sizeof chunk);
    // The end of the peer's input counts as leaving, so a client that waits for a drill has to
    // keep its sending side open until the answer comes.
    if (received == 0 || received == platform::kSocketError) return false;
    // Whatever a peer sends after its line is not read as a command.
    if (received <= 0 || peer.drill != 0) return true;
    peer.input.append(chunk, static_cast<std::size_t>(received));
    // A line may arrive in several pieces; they gather in input until the line feed shows up.
    const std::size_t end = peer.input.find('\n');
    if (end != std::string::npos) {
        const std::string_view line = std::string_view(peer.input).substr(0, end);
        // Line and words point into peer.input, so that string must not change until the command
        // has been handled.
        const std::vector<std::string_view> words = Words(line);
        const bool asksStatus =
            words.size() == 1 && (words[0] == kCommandStatus || words[0] == kCommandHealth);
        if (!words.empty() && words[0] == kCommandDrill) {
            // Gets the raw line instead of the words, because a backup name may hold blanks and
            // its fields are split at tabs.
            StartDrill(peer, line);
        } else if (!words.empty() && words[0] == kCommandRecover) {
            peer.output = Recover(line);
            peer.answered = true;
        } else if (asksStatus && m_console.StartStatus(m_lastStatus + 1)) {
            // The counter moves on when the console has taken the ticket; a refusal falls through
            // to Answer, which builds the reply at once. The peer holds its ticket only from here,
            // so AnswerStatus must not be called from inside StartStatus: it would find no peer.
            peer.status = ++m_lastStatus;
            peer.health = words[0] == kCommandHealth;
        } else {
            peer.output = Answer(line);
            peer.answered = true;
        }
    } else if (peer.input.size() > kMaxCommandBytes) {
        peer.output = Error("command line too long");
        peer.answered = true;
    }
    return true;
}

void CControlServer::StartDrill(Peer& peer, std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string> fields = SplitFields(line);
    // Holds for the refusals below; a drill that starts takes it back.
    peer.answered = true;
    // Receive picked this command by its first blank-separated word, but the fields are split at
    // tabs: "drill real" with a blank is a single field and ends here with the usage.
    if (fields.size() < 2 || fields.size() > 3 || fields[0] != kCommandDrill) {
        peer.output = Error("usage: drill<TAB>STORE[<TAB>NAME]");
    } else if (m_drillsRunning.size() >= kMaxDrillPeers) {
        // Counted until their jobs end: a peer that leaves does not end its drill.
        peer.output = Error("other drills are running; try again when they have ended");
    } else if (const std::uint64_t ticket = ++m_lastDrill; !m_console.StartDrill(
                   platform::Utf8ToWide(fields[1]),
                   fields.size() == 3 ? platform::Utf8ToWide(fields[2]) : std::u16string(),
                   ticket)) {
        peer.output = Error("the console cannot start a drill now");
    } else {
        // Entered after StartDrill has returned, so the console must report the result later and
        // not from within that call; otherwise the ticket would stay in the set and use up a drill
        // place.
        m_drillsRunning.insert(ticket);
        peer.drill = ticket;
        peer.answered = false;
    }
}

std::string CControlServer::Recover(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string> fields = SplitFields(line);
    // The command word plus whole pairs make an odd count: 1 field is a request without values, 3
    // carry one pair, and 2 lack a value.
    if (fields.size() % 2 != 1 || fields[0] != kCommandRecover)
        return Error("usage: recover[<TAB>NAME<TAB>VALUE]...");
    std::vector<std::pair<std::u16string, std::u16string>> values;
    for (std::size_t i = 1; i + 1 < fields.size(); i += 2)
        values.emplace_back(platform::Utf8ToWide(fields[i]), platform::Utf8ToWide(fields[i + 1]));
    // The answer lists what the console reports back, not what was sent, so a value it kept shows
    // the one already recorded.
    const auto recovered = m_console.RecoverSettings(values);
    if (!recovered) return Error("the console keeps no settings");
    std::string answer = Ok() + CRecord().Add("root").Add(recovered->backupRoot).Line() +
                         CRecord()
                             .Add("owner")
                             .Add(std::uint64_t{recovered->user})
                             .Add(std::uint64_t{recovered->group})
                             .Line();
    for (const RecoveredSettings::Value& value : recovered->values)
        answer += CRecord().Add("setting").Add(value.name).Add(value.outcome).Add(value.now).Line();
    return answer;
}

std::size_t CControlServer::DrillPeers() const {
    // Counts connections that wait, not drills that run: when a peer leaves, its drill stays in
    // m_drillsRunning but no longer raises the limit in AcceptPending.
    return static_cast<std::size_t>(std::count_if(
        m_peers.begin(), m_peers.end(), [](const Peer& peer) { return peer.drill != 0; }));
}

void CControlServer::AnswerDrill(std::uint64_t ticket, const DrillReport& report) {
    // Done before the peer is looked up, so the place is freed even when nobody waits for the
    // result any more.
    m_drillsRunning.erase(ticket);
    const auto peer = std::find_if(m_peers.begin(), m_peers.end(),
                                   [&](const Peer& each) { return each.drill == ticket; });
    if (peer == m_peers.end()) return;
    // Ends the exemption from the time limit, so since has to be renewed below; otherwise a drill
    // longer than the limit would have its peer closed before the answer went out.
    peer->drill = 0;
    peer->answered = true;
    // From now on it has the usual time to take its answer.
    peer->since = m_clock.MonotonicMs();
    if (!report.drilled) {
        peer->output = Error(platform::WideToUtf8(report.text));
        return;
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", report.seconds);
    // Soundness is asked first; "noroom" keeps a drill that could not run apart from one that
    // found damage.
    const std::string_view sound = report.sound ? "yes" : report.noRoom ? "noroom" : "no";
    peer->output = Ok() + CRecord().Add("sound").Add(sound).Line() +
                   CRecord().Add("backup").Add(report.backupName).Line() +
                   CRecord().Add("seconds").Add(std::string_view(seconds)).Line() +
                   CRecord().Add("text").Add(report.text).Line();
}

std::string CControlServer::Answer(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) return Error("empty command");
    const std::string_view command = words[0];
    // Handled ahead of the argument check below because it is the one command here that takes an
    // argument; drill and recover are routed elsewhere by Receive.
    if (command == kCommandKick) {
        if (words.size() != 2) return Error("usage: kick ROW");
        return Kick(words[1]);
    }
    if (words.size() != 1) return Error(std::string(command) + " takes no arguments");
    if (command == kCommandStatus) return Status();
    if (command == kCommandClients) return Clients();
    if (command == kCommandBans) return Bans();
    if (command == kCommandHealth) return Health();
    return Error("unknown command: " + std::string(command));
}

void CControlServer::AnswerStatus(std::uint64_t ticket, const ConsoleStatus& status) {
    // The ticket must not be 0, which marks peers that wait for no status. Unlike AnswerDrill this
    // leaves since alone, so waiting and sending share the one time limit.
    for (Peer& peer : m_peers) {
        if (peer.status != ticket) continue;
        peer.status = 0;
        peer.answered = true;
        peer.output = peer.health ? HealthText(status) : StatusText(status);
    }
}

// The direct way, taken when StartStatus has declined: the console's figures are collected within
// this call.
std::string CControlServer::Status() { return StatusText(m_console.ControlStatus()); }

std::string CControlServer::StatusText(const ConsoleStatus& status) const {
    std::string answer = Ok();
    answer += CRecord().Add("address").Add(status.address).Line();
    answer += CRecord().Add("port").Add(status.port).Line();
    answer += CRecord().Add("listening").Add(status.listening ? "yes" : "no").Line();
    // Counted from the online list when the text is built, so it may be newer than the figures in
    // status.
    answer += CRecord().Add("clients").Add(m_clients.Clients().size()).Line();
    answer += CRecord().Add("jobs").Add(status.jobsRunning).Line();
    answer += CRecord().Add("backup_root").Add(status.backupRoot).Line();
    answer += ScheduleRecord(status);
    return answer + BackupRecords(status.backups);
}

std::string CControlServer::Health() { return HealthText(m_console.ControlStatus()); }

std::string CControlServer::HealthText(const ConsoleStatus& status) const {
    std::string answer = Ok();
    answer += CRecord().Add("now").AddSigned(status.backups.now).Line();
    answer += CRecord().Add("clients").Add(m_clients.Clients().size()).Line();
    answer += CRecord().Add("connections").Add(status.connections).Line();
    // Counts just the bans still running, so the number agrees with the rows that Bans lists at
    // that moment.
    answer += CRecord().Add("bans").Add(BansInForce()).Line();
    answer += CRecord().Add("jobs").Add(status.jobsRunning).Line();
    answer += ScheduleRecord(status);
    return answer + BackupRecords(status.backups);
}

std::size_t CControlServer::BansInForce() const {
    const std::uint64_t now = m_clock.MonotonicMs();
    return static_cast<std::size_t>(
        std::count_if(m_clients.Bans().begin(), m_clients.Bans().end(),
                      [now](const net::KickBan& ban) { return now < ban.until; }));
}

std::string CControlServer::Clients() const {
    std::string answer = Ok();
    std::uint64_t row = 0;
    for (const net::OnlineClient& client : m_clients.Clients()) answer += ClientLine(++row, client);
    return answer;
}

std::string CControlServer::Kick(std::string_view argument) {
    std::size_t row = 0;
    // from_chars stops at the first character that is no digit, so end must be checked as well:
    // "3x" would otherwise pass as row 3. A number too large for row sets the error.
    const auto [end, error] =
        std::from_chars(argument.data(), argument.data() + argument.size(), row);
    if (error != std::errc() || end != argument.data() + argument.size() || row == 0)
        return Error("ROW must be a row number of the clients list (1 = first)");
    if (row > m_clients.Clients().size()) return Error("no client in row " + std::string(argument));
    // Copied before the kick, since the answer still needs the client's fields once the list may
    // have changed. It shows who was in that row, which may have moved since the operator listed
    // the clients.
    const net::OnlineClient client = m_clients.Clients()[row - 1];
    m_clients.KickListed(row - 1);
    return Ok() + ClientLine(row, client);
}

std::string CControlServer::Bans() const {
    const std::uint64_t now = m_clock.MonotonicMs();
    std::string answer = Ok();
    for (const net::KickBan& ban : m_clients.Bans()) {
        // A ban whose time has run out no longer bars anyone, even before the sweep ends it.
        if (now >= ban.until) continue;
        // The check above makes until greater than now, so the unsigned subtraction cannot wrap.
        // Seconds are rounded up: 1500 ms gives 2 and 1 ms gives 1, so a ban in force does not
        // show 0.
        answer += CRecord()
                      .Add(ban.operatorName)
                      .Add(net::ClientColumnText(ban.clientName, ban.instance))
                      .Add(ban.usageMode)
                      .Add((ban.until - now + 999) / 1000)
                      .Line();
    }
    return answer;
}

}  // namespace ledgerhub::control
