// Soak run: the built ledgerhub, started from a temporary copy of its program folder, serves 64
// loopback clients for a given time (logins, refreshes, keep-alives, backup lists, random
// disconnects and reconnects, a backup every two minutes) while its resident memory and open
// descriptors are sampled. Prints the start, middle and end figures, requests served and errors.
// Run it in network and process namespaces of its own (scripts/soak does): it uses the
// product's port.
//
// Usage: ledgerhub_soak [--minutes N]   (default 30)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ledgerhub/net/Protocol.h"
#include "ledgerhub/platform/Process.h"
#include "ledgerhub/platform/ProgramFolder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProtocolClient.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace ledgerhub;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t kClients = 64;
constexpr auto kReplyTimeout = 10s;
// The server accepts one connection per poll cycle with a listen queue of five: in a burst of
// reconnects a connection may wait in the kernel for the handshake's retries.
constexpr auto kLoginTimeout = 30s;
// A backup of the small store takes seconds; the wait allows for a machine under load.
constexpr auto kBackupTimeout = 10min;
constexpr auto kBackupPeriod = 2min;
constexpr auto kSamplePeriod = 10s;
constexpr auto kStartTimeout = 2min;
constexpr int kMaxThinkMs = 100;
// A client that dropped its connection waits this long before it connects again, as the store
// clients do; at once, it would find the server still holding 64 connections and be turned away.
constexpr auto kReconnectPause = 500ms;
const std::u16string kStore = u"我的店铺";

struct Sample {
    double minutes = 0;
    long rssKb = 0;
    long descriptors = 0;
};

long ResidentKb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

long OpenDescriptors(int pid) {
    std::error_code error;
    long count = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error)) {
        ++count;
    }
    return error ? -1 : count;
}

// The program folder of a complete installation, copied from the build, with its own store
// data, settings key and backup root.
class CInstallation {
public:
    CInstallation() {
        const std::string built = platform::ProgramFolder() + "../../bin/";
        for (const char* file : {"ledgerhub", "MSSQLProvider.so", "providerctl", "RQMUpdate.xml"})
            fs::copy_file(built + file, m_folder.File(file));
        fs::copy(built + "Skin2", m_folder.File("Skin2"), fs::copy_options::recursive);
        std::ofstream(m_folder.File("registry.ini"))
            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nBackUpFolder="
            << m_folder.File("backups") << "\n";
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
        setenv("VRNSQL_DATA", m_folder.File("sqldata").c_str(), 1);
        setenv("LEDGERHUB_REGISTRY", m_folder.File("registry.ini").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_session.Path().c_str(), 1);
    }

    bool Init() const {
        const auto run = platform::RunProgram({m_folder.File("providerctl"), "init"}, 2min);
        return run && run->exitCode == 0;
    }
    std::string File(const std::string& name) const { return m_folder.File(name); }

private:
    test::CTempFolder m_folder;
    test::CTempFolder m_session;
};

bool WaitForPort(test::CChildProcess& server) {
    const auto end = SteadyClock::now() + kStartTimeout;
    while (SteadyClock::now() < end && server.Running()) {
        test::CProtocolClient probe;
        if (probe.Connect(net::kListenPort)) return server.ListensOn(net::kListenPort);
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

struct Counters {
    long served = 0;
    // Errors by kind: no connection, a send that failed, no reply in time, a reply that was not
    // the one asked for, the server closing a connection.
    long connectFailed = 0;
    long sendFailed = 0;
    long timedOut = 0;
    long wrongReply = 0;
    long closedByServer = 0;
    long Errors() const {
        return connectFailed + sendFailed + timedOut + wrongReply + closedByServer;
    }
    long reconnects = 0;
    long backupsDone = 0;
    long backupsFailed = 0;
};

// One store client: at most one request in flight, a short random pause between requests.
class CSoakClient {
public:
    explicit CSoakClient(std::size_t index)
        : m_name(u"台" + std::u16string(1, static_cast<char16_t>(u'A' + index))) {}

    // kNoSocket while disconnected.
    platform::SocketHandle Socket() const { return m_client.Socket(); }
    bool Busy() const { return m_expect != 0; }

    void Connect(Counters& counters) {
        m_expect = 0;
        if (!m_client.Connect(net::kListenPort)) {
            ++counters.connectFailed;
            m_nextAt = SteadyClock::now() + kReconnectPause;
            return;
        }
        Send(test::LoginRequest(u"收银员", u"零售", m_name, 1), net::CMD_LOGIN_REPLY, counters);
    }

    // Starts the next request when this client is idle and its pause is over.
    // The backup goes out as this client's next request.
    void QueueBackup(long number) { m_backupNumber = number; }

    void Step(std::mt19937& random, Counters& counters) {
        const auto now = SteadyClock::now();
        if (Socket() == platform::kNoSocket) {
            if (now >= m_nextAt) Connect(counters);
            return;
        }
        if (Busy()) {
            if (now - m_sentAt > m_timeout) {
                ++counters.timedOut;
                const auto unfinished = m_client.Unfinished();
                std::fprintf(stderr,
                             "no reply %u in time (%d list frames had come, last %d; %zu bytes "
                             "of a frame whose first units are",
                             m_expect, m_listFrames, m_lastCount, unfinished.size());
                for (std::size_t i = 0; i + 1 < unfinished.size() && i < 16; i += 2) {
                    std::fprintf(stderr, " %u", unfinished[i] | (unfinished[i + 1] << 8));
                }
                std::fprintf(stderr, ")\n");
                Disconnect(counters);
            }
            return;
        }
        if (now < m_nextAt) return;
        if (m_backupNumber != 0) {
            const std::u16string name = u"soak-" + ToUnits(std::to_string(m_backupNumber));
            m_backupNumber = 0;
            Send(test::BackupRequest(kStore, name, u"soak"), net::CMD_BACKUP_REPLY, counters);
            return;
        }
        const int roll = std::uniform_int_distribution<int>(0, 99)(random);
        if (roll < 1) {
            Disconnect(counters);
        } else if (roll < 11) {
            Send(test::ListBackupsRequest(kStore), net::CMD_LIST_BACKUPS_REPLY, counters);
        } else if (roll < 55) {
            Send(test::BareRequest(net::CMD_REFRESH), net::CMD_REFRESH_REPLY, counters);
        } else {
            Send(test::BareRequest(net::CMD_KEEPALIVE), net::CMD_KEEPALIVE_REPLY, counters);
        }
    }

    // Takes in every reply that has arrived whole.
    void Receive(std::mt19937& random, Counters& counters) {
        // Asked first: asking takes in what has arrived, and frames taken in after the loop
        // would wait for the socket to become readable again, which it may never do.
        const bool closed = m_client.PeerClosed();
        while (auto reply = m_client.TryRead()) {
            // A login may also be turned away (logout reply): an answer all the same.
            const bool refusedLogin =
                m_expect == net::CMD_LOGIN_REPLY && reply->Command() == net::CMD_LOGOUT_REPLY;
            if (reply->Command() != m_expect && !refusedLogin) {
                ++counters.wrongReply;
                continue;
            }
            // The list comes as one frame per backup, counting down to 1 (0: none).
            if (m_expect == net::CMD_LIST_BACKUPS_REPLY) {
                ++m_listFrames;
                m_lastCount = reply->U16(2);
                if (m_lastCount > 1) continue;
            }
            if (m_expect == net::CMD_BACKUP_REPLY) {
                ++(reply->U16(2) == 1 ? counters.backupsDone : counters.backupsFailed);
            }
            ++counters.served;
            m_expect = 0;
            m_nextAt =
                SteadyClock::now() + std::chrono::milliseconds(std::uniform_int_distribution<int>(
                                         0, kMaxThinkMs)(random));
        }
        if (closed) {
            ++counters.closedByServer;
            Disconnect(counters);
        }
    }

private:
    static std::u16string ToUnits(const std::string& digits) {
        return {digits.begin(), digits.end()};
    }

    void Send(const std::vector<std::uint8_t>& request, std::uint16_t expect, Counters& counters) {
        m_expect = expect;
        m_listFrames = 0;
        m_lastCount = -1;
        m_sentAt = SteadyClock::now();
        m_timeout = expect == net::CMD_BACKUP_REPLY  ? SteadyClock::duration(kBackupTimeout)
                    : expect == net::CMD_LOGIN_REPLY ? SteadyClock::duration(kLoginTimeout)
                                                     : SteadyClock::duration(kReplyTimeout);
        if (!m_client.Send(request)) {
            ++counters.sendFailed;
            Disconnect(counters);
        }
    }

    // Drops the connection; Step connects again after the pause.
    void Disconnect(Counters& counters) {
        ++counters.reconnects;
        m_client.Close();
        m_expect = 0;
        m_nextAt = SteadyClock::now() + kReconnectPause;
    }

    std::u16string m_name;
    test::CProtocolClient m_client;
    long m_backupNumber = 0;
    // What came of the list asked for last, for the report of a list that did not end.
    int m_listFrames = 0;
    int m_lastCount = -1;
    std::uint16_t m_expect = 0;
    SteadyClock::time_point m_sentAt{};
    SteadyClock::duration m_timeout{};
    SteadyClock::time_point m_nextAt{};
};

void Print(const char* label, const Sample& sample) {
    std::printf("  %-6s %6.1f min  VmRSS %7ld kB  descriptors %4ld\n", label, sample.minutes,
                sample.rssKb, sample.descriptors);
}

}  // namespace

int main(int argc, char** argv) {
    int minutes = 30;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--minutes" && i + 1 < argc) {
            minutes = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: ledgerhub_soak [--minutes N]\n");
            return 2;
        }
    }
    test::CProtocolClient other;
    if (other.Connect(net::kListenPort)) {
        std::fprintf(stderr, "port %u is taken: run the soak in namespaces of its own\n",
                     net::kListenPort);
        return 2;
    }

    CInstallation installation;
    if (!installation.Init()) {
        std::fprintf(stderr, "providerctl init failed\n");
        return 1;
    }
    test::CChildProcess server;
    const std::string errorFile = installation.File("ledgerhub.err");
    if (!server.Start({installation.File("ledgerhub")}, errorFile) || !WaitForPort(server)) {
        std::fprintf(stderr, "ledgerhub did not start listening; see %s\n", errorFile.c_str());
        return 1;
    }
    const int pid = server.Pid();

    Counters counters;
    std::vector<std::unique_ptr<CSoakClient>> clients;
    for (std::size_t i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<CSoakClient>(i));
        clients.back()->Connect(counters);
    }
    std::mt19937 random(20261216);
    const auto start = SteadyClock::now();
    const auto end = start + std::chrono::minutes(minutes);
    const auto middle = start + (end - start) / 2;
    auto sample = [&] {
        return Sample{
            std::chrono::duration<double, std::ratio<60>>(SteadyClock::now() - start).count(),
            ResidentKb(pid), OpenDescriptors(pid)};
    };
    std::vector<Sample> samples{sample()};
    std::optional<Sample> middleSample;
    auto nextSample = start + kSamplePeriod;
    auto nextBackup = start + kBackupPeriod;
    long backupNumber = 0;
    std::vector<platform::SocketPollEntry> entries;
    std::vector<CSoakClient*> polled;

    while (SteadyClock::now() < end && server.Running()) {
        if (SteadyClock::now() >= nextBackup) {
            nextBackup += kBackupPeriod;
            clients[0]->QueueBackup(++backupNumber);
        }
        for (auto& client : clients) client->Step(random, counters);
        // Only connected clients are polled: a missing socket fails the whole poll.
        entries.clear();
        polled.clear();
        for (auto& client : clients) {
            if (client->Socket() == platform::kNoSocket) continue;
            entries.push_back({.socket = client->Socket()});
            polled.push_back(client.get());
        }
        if (entries.empty()) {
            std::this_thread::sleep_for(10ms);
        } else if (platform::PollSockets(entries, 10) > 0) {
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].readable) polled[i]->Receive(random, counters);
            }
        }
        if (SteadyClock::now() >= nextSample) {
            samples.push_back(sample());
            if (!middleSample && SteadyClock::now() >= middle) middleSample = samples.back();
            nextSample += kSamplePeriod;
        }
    }
    const bool survived = server.Running();
    const Sample last = survived ? sample() : Sample{};
    const auto peak = std::max_element(samples.begin(), samples.end(),
                                       [](auto& a, auto& b) { return a.rssKb < b.rssKb; });

    std::printf("ledgerhub_soak: %d min, %zu clients, server %s\n", minutes, kClients,
                survived ? "running at the end" : "ENDED EARLY");
    Print("start", samples.front());
    if (middleSample) Print("middle", *middleSample);
    Print("end", last);
    Print("peak", *peak);
    std::printf("  requests served %ld, reconnects %ld, backups %ld ok / %ld failed\n",
                counters.served, counters.reconnects, counters.backupsDone, counters.backupsFailed);
    std::printf(
        "  errors %ld: connect %ld, send %ld, timeout %ld, wrong reply %ld, closed by "
        "server %ld\n",
        counters.Errors(), counters.connectFailed, counters.sendFailed, counters.timedOut,
        counters.wrongReply, counters.closedByServer);
    clients.clear();
    if (survived) {
        server.Terminate();
        const auto code = server.Wait(60s);
        std::printf("  server exit code after SIGTERM: %s\n",
                    code ? std::to_string(*code).c_str() : "did not end");
    }
    return survived && counters.Errors() == 0 ? 0 : 1;
}
