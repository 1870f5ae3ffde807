#pragma once
// The other store clients of a benchmark: each keeps one keep-alive in flight to the server on
// loopback, from a thread of their own, and the reply latencies count while measuring. Every
// operation is safe from any thread; Stop from one at a time.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "bench/BenchRun.h"
#include "ledgerhub/net/Protocol.h"
#include "ledgerhub/platform/Socket.h"
#include "ledgerhub/platform/ThreadPriority.h"
#include "tests/support/ProtocolClient.h"

namespace ledgerhub::bench {

class CClientLoad {
public:
    CClientLoad(std::uint16_t port, std::size_t clients)
        : m_thread([this, port, clients] { Run(port, clients); }) {}
    ~CClientLoad() { Stop(); }
    CClientLoad(const CClientLoad&) = delete;
    CClientLoad& operator=(const CClientLoad&) = delete;

    // True once every client has had a reply.
    bool Ready() const { return m_ready; }
    bool Failed() const { return m_failed; }
    // Starts or ends a stretch of measuring. A keep-alive sent in a stretch counts with its
    // reply in the same stretch; one still unanswered when the stretch ends counts with the time
    // it has waited so far, so a server that stops answering cannot look fast.
    // Returns the stretch started (numbered from 1), 0 when ending one.
    int Measure(bool on) {
        const int stretch = on ? ++m_period : 0;
        m_measuring = on;
        return stretch;
    }
    // Ends the load; the latencies measured, in ms.
    const std::vector<double>& Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_latencies;
    }
    // How many of the latencies are of keep-alives still in flight when their stretch ended,
    // counted with their time so far. Read after Stop.
    std::size_t CountedInFlight() const { return m_inFlight; }
    // The latencies of the given stretches alone, and how many of them were in flight at their
    // stretch's end. Read after Stop.
    std::vector<double> LatenciesOf(const std::vector<int>& stretches,
                                    std::size_t& inFlight) const {
        std::vector<double> latencies;
        inFlight = 0;
        for (std::size_t i = 0; i < m_latencies.size(); ++i) {
            if (std::find(stretches.begin(), stretches.end(), m_stretchOf[i]) == stretches.end())
                continue;
            latencies.push_back(m_latencies[i]);
            if (m_inFlightAtEnd[i]) ++inFlight;
        }
        return latencies;
    }

private:
    using SteadyClock = std::chrono::steady_clock;

    void Run(std::uint16_t port, std::size_t count) {
        // The clients stand for other machines: they do not queue behind the server's jobs.
        platform::PreferPromptWakeups();
        std::vector<std::unique_ptr<test::CProtocolClient>> clients;
        for (std::size_t i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<test::CProtocolClient>());
            if (!clients.back()->Connect(port)) {
                m_failed = true;
                return;
            }
        }
        std::vector<SteadyClock::time_point> sentAt(count);
        // The stretch each keep-alive in flight was sent in; 0: none or already counted.
        std::vector<int> sentPeriod(count, 0);
        const auto send = [&](std::size_t i) {
            sentAt[i] = SteadyClock::now();
            sentPeriod[i] = m_measuring ? m_period.load() : 0;
            if (!clients[i]->Send(test::BareRequest(net::CMD_KEEPALIVE))) m_failed = true;
        };
        const auto countWaiting = [&](int period) {
            for (std::size_t i = 0; i < count; ++i) {
                if (period == 0 || sentPeriod[i] != period) continue;
                Count(Ms(SteadyClock::now() - sentAt[i]), period, true);
                sentPeriod[i] = 0;
            }
        };
        for (std::size_t i = 0; i < count; ++i) send(i);
        std::vector<platform::SocketPollEntry> entries(count);
        std::size_t answered = 0;
        int measured = 0;  // the stretch being measured; 0: none
        while (!m_stop && !m_failed) {
            const int period = m_measuring ? m_period.load() : 0;
            if (period != measured) countWaiting(measured);
            measured = period;
            for (std::size_t i = 0; i < count; ++i) entries[i] = {.socket = clients[i]->Socket()};
            if (platform::PollSockets(entries, 20) <= 0) continue;
            for (std::size_t i = 0; i < count; ++i) {
                if (!entries[i].readable) continue;
                while (clients[i]->TryRead()) {
                    if (measured != 0 && sentPeriod[i] == measured)
                        Count(Ms(SteadyClock::now() - sentAt[i]), measured, false);
                    if (++answered >= count) m_ready = true;
                    send(i);
                }
            }
        }
        countWaiting(measured);
    }

    void Count(double ms, int stretch, bool inFlight) {
        m_latencies.push_back(ms);
        m_stretchOf.push_back(stretch);
        m_inFlightAtEnd.push_back(inFlight);
        if (inFlight) ++m_inFlight;
    }

    std::atomic<bool> m_stop{false}, m_ready{false}, m_failed{false}, m_measuring{false};
    std::atomic<int> m_period{0};  // counts the stretches measured, from 1
    // One entry per latency: its stretch, and whether it was counted in flight.
    std::vector<double> m_latencies;
    std::vector<int> m_stretchOf;
    std::vector<bool> m_inFlightAtEnd;
    std::size_t m_inFlight = 0;
    std::thread m_thread;
};

}  // namespace ledgerhub::bench
