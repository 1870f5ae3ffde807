// Load on the connection service: 64 loopback clients each keep one request (keepalive or
// refresh) in flight while the server polls every 50 ms, as the console's timer drives it.
// Reports the server's CPU time per poll cycle and the reply latency, beside the references
// measured in the same run: the poll period as it actually ran, and the CPU of a bare socket
// echo (poll, one receive and one send per request, no protocol) under the same load. On
// loopback a send also runs the receiving side's TCP work, so the echo shows what any server
// of this design pays to the kernel.
//
// Usage: ledgerhub_poll_bench [measured cycles, default 200]

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRun.h"
#include "ledgerhub/platform/Clock.h"
#include "tests/support/OnlineConsole.h"
#include "tests/support/ProtocolClient.h"

namespace {

using namespace ledgerhub;
using SteadyClock = std::chrono::steady_clock;
using bench::Ms;
using bench::Percentile;

constexpr std::size_t kClients = 64;
constexpr auto kPollPeriod = std::chrono::milliseconds(50);
constexpr int kWarmUpCycles = 20;

class CNoMessageBox final : public net::IMessageBox {
public:
    int ShowMessageBox(std::u16string_view, std::u16string_view, unsigned, unsigned) override {
        return 0;
    }
};

// CPU time of the calling thread.
std::chrono::nanoseconds ThreadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Answers every receive with one keepalive reply: the socket work of a request, nothing more.
class CBareEcho {
public:
    CBareEcho() : m_listening(platform::OpenListeningSocket(0, 64)) {}
    ~CBareEcho() {
        for (const platform::SocketHandle socket : m_sockets) platform::CloseSocket(socket);
        if (m_listening != platform::kNoSocket) platform::CloseSocket(m_listening);
    }

    std::uint16_t Port() const { return platform::SocketLocalPort(m_listening); }
    std::size_t Count() const { return m_sockets.size(); }

    void Poll() {
        for (platform::SocketHandle socket;
             (socket = platform::AcceptSocket(m_listening)) != platform::kNoSocket;) {
            m_sockets.push_back(socket);
        }
        m_entries.resize(m_sockets.size());
        for (std::size_t i = 0; i < m_sockets.size(); ++i) m_entries[i] = {.socket = m_sockets[i]};
        if (m_entries.empty() || platform::PollSockets(m_entries, 0) <= 0) return;
        for (std::size_t i = 0; i < m_sockets.size(); ++i) {
            if (!m_entries[i].readable) continue;
            if (platform::ReceiveNow(m_sockets[i], m_buffer.data(), m_buffer.size()) > 0) {
                platform::SendNow(m_sockets[i], kReply.data(), kReply.size());
            }
        }
    }

private:
    static constexpr std::array<std::uint8_t, 4> kReply{2, 0, net::CMD_KEEPALIVE_REPLY, 0};
    platform::SocketHandle m_listening;
    std::vector<platform::SocketHandle> m_sockets;
    std::vector<platform::SocketPollEntry> m_entries;
    std::array<std::uint8_t, 4096> m_buffer{};
};

struct ClientResult {
    std::vector<double> latenciesMs;
    bool ready = false;
};

// Connects and logs in every client, then keeps one request in flight on each until `stop`.
// Latencies count only while `measuring` is set.
ClientResult RunClients(std::uint16_t port, std::atomic<bool>& ready, std::atomic<bool>& measuring,
                        std::atomic<bool>& stop) {
    ClientResult result;
    std::vector<std::unique_ptr<test::CProtocolClient>> clients;
    for (std::size_t i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<test::CProtocolClient>());
        const std::u16string name = u"台" + std::u16string(1, static_cast<char16_t>(u'A' + i));
        if (!clients.back()->Connect(port) ||
            !clients.back()->Send(test::LoginRequest(u"收银员", u"零售", name, 1))) {
            stop = true;
            return result;
        }
    }
    for (auto& client : clients) {
        if (!client->Read()) {
            stop = true;
            return result;
        }
    }
    result.ready = true;
    ready = true;

    std::vector<SteadyClock::time_point> sentAt(kClients);
    std::vector<bool> refreshNext(kClients, false);
    auto sendNext = [&](std::size_t i) {
        const std::uint16_t command = refreshNext[i] ? net::CMD_REFRESH : net::CMD_KEEPALIVE;
        refreshNext[i] = !refreshNext[i];
        sentAt[i] = SteadyClock::now();
        if (!clients[i]->Send(test::BareRequest(command))) stop = true;
    };
    for (std::size_t i = 0; i < kClients; ++i) sendNext(i);

    std::vector<platform::SocketPollEntry> entries(kClients);
    while (!stop) {
        for (std::size_t i = 0; i < kClients; ++i) entries[i] = {.socket = clients[i]->Socket()};
        if (platform::PollSockets(entries, 20) <= 0) continue;
        for (std::size_t i = 0; i < kClients; ++i) {
            if (!entries[i].readable) continue;
            while (const auto reply = clients[i]->TryRead()) {
                if (measuring) result.latenciesMs.push_back(Ms(SteadyClock::now() - sentAt[i]));
                sendNext(i);
            }
        }
    }
    return result;
}

struct PhaseResult {
    bool served = false;
    std::vector<double> cpuMs;   // per measured cycle
    std::vector<double> lateMs;  // how late each cycle started
    std::vector<double> latenciesMs;
    double periodMs = 0;  // the poll period as it ran
    double wallMs = 0;
};

// Serves the clients with `poll` every 50 ms, as the console's timer would, once `accepted`
// says every client is in.
template <typename Poll, typename Accepted>
PhaseResult RunPhase(std::uint16_t port, int measuredCycles, Poll poll, Accepted accepted) {
    std::atomic<bool> ready{false}, measuring{false}, stop{false};
    ClientResult clients;
    std::thread clientThread([&] { clients = RunClients(port, ready, measuring, stop); });

    // Set-up: accept and log in quickly, outside the measurement.
    while (!stop && !(ready && accepted())) {
        poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    PhaseResult result;
    const auto start = SteadyClock::now();
    SteadyClock::time_point measuredStart;
    for (int cycle = 0; cycle < kWarmUpCycles + measuredCycles && !stop; ++cycle) {
        const auto due = start + cycle * kPollPeriod;
        std::this_thread::sleep_until(due);
        if (cycle == kWarmUpCycles) {
            measuring = true;
            measuredStart = SteadyClock::now();
        }
        if (cycle >= kWarmUpCycles) result.lateMs.push_back(Ms(SteadyClock::now() - due));
        const auto cpuBefore = ThreadCpuTime();
        poll();
        if (cycle >= kWarmUpCycles) {
            result.cpuMs.push_back(
                std::chrono::duration<double, std::milli>(ThreadCpuTime() - cpuBefore).count());
        }
    }
    const auto measuredEnd = SteadyClock::now();
    measuring = false;
    const bool failed = stop.exchange(true);
    clientThread.join();

    result.served = !failed && clients.ready && !result.cpuMs.empty();
    result.latenciesMs = std::move(clients.latenciesMs);
    result.wallMs = Ms(measuredEnd - measuredStart);
    if (!result.cpuMs.empty()) result.periodMs = result.wallMs / result.cpuMs.size();
    return result;
}

double Sum(const std::vector<double>& values) {
    double sum = 0;
    for (const double value : values) sum += value;
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    const int measuredCycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    platform::CSystemClock clock;
    test::CQuietPanel panel;
    CNoMessageBox box;
    test::COnlineConsole server(clock, panel, box);
    CBareEcho echo;
    if (!server.Listen(0) || echo.Port() == 0) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    const PhaseResult served = RunPhase(
        server.ListeningPort(), measuredCycles, [&] { server.Poll(); },
        [&] { return server.clients.Clients().size() == kClients; });
    const PhaseResult bare = RunPhase(
        echo.Port(), measuredCycles, [&] { echo.Poll(); },
        [&] { return echo.Count() == kClients; });
    if (!served.served || !bare.served) {
        std::fprintf(stderr, "the clients could not be served\n");
        return 1;
    }

    const double periodMs = served.periodMs;
    const double cpuMeanMs = Sum(served.cpuMs) / static_cast<double>(served.cpuMs.size());
    const double bareMeanMs = Sum(bare.cpuMs) / static_cast<double>(bare.cpuMs.size());
    const double cpuShare = 100.0 * Sum(served.cpuMs) / served.wallMs;
    const double p50 = Percentile(served.latenciesMs, 0.50);
    const double p99 = Percentile(served.latenciesMs, 0.99);

    std::printf("clients %zu, poll cycles measured %zu, replies measured %zu\n", kClients,
                served.cpuMs.size(), served.latenciesMs.size());
    std::printf("poll period (reference)   %.3f ms\n", periodMs);
    std::printf("server CPU per cycle      mean %.3f ms, p99 %.3f ms = %.4f x period\n", cpuMeanMs,
                Percentile(served.cpuMs, 0.99), cpuMeanMs / periodMs);
    std::printf("bare echo CPU per cycle   mean %.3f ms (reference); server = %.2f x echo\n",
                bareMeanMs, cpuMeanMs / bareMeanMs);
    std::printf("server CPU share          %.3f %% of one core (goal < 2 %%: %s)\n", cpuShare,
                cpuShare < 2.0 ? "met" : "NOT met");
    std::printf(
        "reply latency             p50 %.3f ms = %.3f x period, p99 %.3f ms = %.3f x period\n", p50,
        p50 / periodMs, p99, p99 / periodMs);
    std::printf("reply latency             p90 %.3f ms, max %.3f ms\n",
                Percentile(served.latenciesMs, 0.90), Percentile(served.latenciesMs, 1.0));
    std::printf("poll start lateness       p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                Percentile(served.lateMs, 0.50), Percentile(served.lateMs, 0.99),
                Percentile(served.lateMs, 1.0));
    std::printf("goal p99 <= period + 5 ms (%.3f ms): %s\n", periodMs + 5.0,
                p99 <= periodMs + 5.0 ? "met" : "NOT met");
    return 0;
}
