#pragma once
// The console's message queue, reduced to what the jobs post: a test takes the messages off one
// by one and handles them the way the console does.

#include "ledgerhub/platform/ConsolePost.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace ledgerhub::test {

class CQueuedPost final : public platform::IConsolePost {
public:
    struct Message {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };

    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back({message, wParam, lParam});
        m_arrived.notify_all();
    }
    // Nothing here waits for a handler, so sending is posting.
    void Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
        Post(message, wParam, lParam);
    }

    // The next message, waiting up to the timeout for it.
    std::optional<Message> Next(std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_arrived.wait_for(lock, timeout, [&] { return !m_messages.empty(); }))
            return std::nullopt;
        const Message message = m_messages.front();
        m_messages.pop_front();
        return message;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Message> m_messages;
};

}  // namespace ledgerhub::test
