#pragma once
// A store client for tests: connects to the server on 127.0.0.1, sends request frames built field
// by field (or hostile ones) and reads the replies frame by frame. One thread per client.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ledgerhub/platform/Socket.h"

namespace ledgerhub::test {

inline constexpr int kClientTimeoutMs = 10'000;

// A request frame, little-endian, built field by field. Bytes() sets the length field to the
// units written, or to the value given (hostile frames).
class CRequest {
public:
    explicit CRequest(std::uint16_t command);
    CRequest& U16(std::uint16_t value);
    CRequest& I32(std::int32_t value);
    // Exactly `units` units: the text and zeros after it; a longer text is cut to the slot.
    CRequest& Slot(std::u16string_view text, std::size_t units);
    // The text and its terminator.
    CRequest& Packed(std::u16string_view text);
    // The units as they are, no terminator.
    CRequest& Units(std::u16string_view units);
    std::vector<std::uint8_t> Bytes() const;
    std::vector<std::uint8_t> Bytes(std::uint16_t lengthField) const;

private:
    std::vector<std::uint16_t> m_units;
};

// The requests of the store clients, with their exact layouts.
std::vector<std::uint8_t> BareRequest(std::uint16_t command);
std::vector<std::uint8_t> LoginRequest(std::u16string_view operatorName,
                                       std::u16string_view usageMode,
                                       std::u16string_view clientName, std::int32_t instance);
std::vector<std::uint8_t> BackupRequest(std::u16string_view store, std::u16string_view name,
                                        std::u16string_view description);
std::vector<std::uint8_t> RestoreRequest(std::u16string_view store, std::u16string_view name);
std::vector<std::uint8_t> RecalcCostRequest(std::int32_t first, std::int32_t second,
                                            std::u16string_view store);
std::vector<std::uint8_t> LatestBackupRequest(std::u16string_view store);
std::vector<std::uint8_t> SetAutoBackupRequest(std::uint16_t enabled, std::uint16_t intervalDays,
                                               std::uint16_t hour, std::uint16_t minute);
std::vector<std::uint8_t> ListBackupsRequest(std::u16string_view store);
std::vector<std::uint8_t> DeleteBackupRequest(std::u16string_view name, std::u16string_view store);
std::vector<std::uint8_t> GetVersionsRequest(std::u16string_view store, std::u16string_view text);

// One frame as received.
struct CReply {
    std::vector<std::uint8_t> bytes;

    std::uint16_t Length() const { return U16(0); }
    std::uint16_t Command() const { return U16(1); }
    // 0 beyond the frame.
    std::uint16_t U16(std::size_t unit) const;
    // The zero-terminated text at `unit` (or up to the frame's end); `unit` moves past it.
    std::u16string Text(std::size_t& unit) const;
    // `count` units from `unit`, as they are.
    std::u16string Units(std::size_t unit, std::size_t count) const;
};

class CProtocolClient {
public:
    CProtocolClient() = default;
    ~CProtocolClient();
    CProtocolClient(const CProtocolClient&) = delete;
    CProtocolClient& operator=(const CProtocolClient&) = delete;

    bool Connect(std::uint16_t port);
    void Close();
    platform::SocketHandle Socket() const { return m_socket; }

    // Sends everything, waiting for room while the server reads; false on failure or timeout.
    bool Send(std::span<const std::uint8_t> bytes, int timeoutMs = kClientTimeoutMs);
    // Sends what the system takes at once, without waiting.
    std::size_t SendSome(std::span<const std::uint8_t> bytes);

    // The next frame if it has arrived whole; never waits.
    std::optional<CReply> TryRead();
    std::optional<CReply> Read(int timeoutMs = kClientTimeoutMs);
    // True once the server has closed the connection; never waits.
    bool PeerClosed();
    // The bytes received that do not make a whole frame yet.
    std::span<const std::uint8_t> Unfinished() const { return m_input; }

private:
    // Takes in what has arrived.
    void Pump();
    std::optional<CReply> CutFrame();

    platform::SocketHandle m_socket = platform::kNoSocket;
    std::vector<std::uint8_t> m_input;
    bool m_closed = false;
};

}  // namespace ledgerhub::test
