/*
 * Both functions read the environment afresh on each call and keep no state. One opens a socket,
 * sends a single datagram and closes it again; the other turns the watchdog interval into a send
 * period, with zero meaning that there is nothing to feed.
 */
#include "ledgerhub/platform/ServiceNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace ledgerhub::platform {
namespace {

// A whole decimal number, nothing before or after it.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first non-digit, so "500ms" is caught only by comparing end;
    // a number beyond 64 bits arrives as error.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
    return value;
}

}  // namespace

bool NotifyServiceManager(std::string_view state) {
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (name == nullptr) return false;
    const std::string path(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The strict upper bound leaves room for the zero byte that ends a file path.
    if (path.size() < 2 || path.size() >= sizeof address.sun_path) return false;
    if (path[0] != '/' && path[0] != '@') return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    // An abstract name begins with a zero byte and is as long as given, without terminator.
    if (path[0] == '@') address.sun_path[0] = '\0';
    // "/run/x" counts 6 bytes plus its terminator. For "@abc" it is 4, because a trailing zero
    // would become part of the abstract name and address another socket.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() +
                                             (path[0] == '@' ? 0 : 1));

    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return false;
    ssize_t sent;
    do {
        sent = sendto(socket, state.data(), state.size(), MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&address), size);
    } while (sent < 0 && errno == EINTR);
    close(socket);
    return sent == static_cast<ssize_t>(state.size());
}

std::chrono::milliseconds WatchdogFeedPeriod() {
    const char* interval = std::getenv("WATCHDOG_USEC");
    const auto microseconds = interval ? ParseUnsigned(interval) : std::nullopt;
    if (!microseconds || *microseconds == 0) return {};
    if (const char* pid = std::getenv("WATCHDOG_PID")) {
        // A malformed number parses to nullopt, which equals no pid, so it counts as another
        // process.
        if (ParseUnsigned(pid) != static_cast<std::uint64_t>(getpid())) return {};
    }
    // Dividing by 2000 halves the interval and turns microseconds into milliseconds: 30000000
    // gives 15000. An interval of 1500 gives 0 and is raised to 1, since zero would mean "not
    // watched".
    return std::chrono::milliseconds(std::clamp<std::uint64_t>(
        *microseconds / 2000, 1, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace ledgerhub::platform
