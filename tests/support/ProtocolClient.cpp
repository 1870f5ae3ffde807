/*
 * Builds request frames out of 16-bit units, sends them over a loopback socket and cuts the byte
 * stream that comes back into reply frames. A request collects its units behind a place kept for
 * the length; Bytes fills that place and encodes the whole. On the way in, Pump appends what has
 * arrived to m_input and CutFrame takes one whole frame off its front, and both TryRead and Read
 * rest on that pair. Connect has to come before any sending, and it starts with an empty input, so
 * that no bytes of an earlier connection are read as a reply.
 */
#include "tests/support/ProtocolClient.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "ledgerhub/net/Protocol.h"

namespace ledgerhub::test {

namespace {

using Clock = std::chrono::steady_clock;

// Low byte first, whatever the machine's own order: 0x1234 becomes the bytes 34 12.
std::vector<std::uint8_t> ToBytes(const std::vector<std::uint16_t>& units) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    for (const std::uint16_t unit : units) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

// Stops at 0 once the deadline has passed, because a negative timeout commonly means to wait
// without end.
int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

}  // namespace

// Unit 0 holds the place of the length until Bytes fills it in; unit 1 is the command, so the
// first field starts at unit 2.
CRequest::CRequest(std::uint16_t command) : m_units{0, command} {}

CRequest& CRequest::U16(std::uint16_t value) {
    m_units.push_back(value);
    return *this;
}

CRequest& CRequest::I32(std::int32_t value) {
    // Split as unsigned, low half first: -2 is 0xFFFFFFFE and goes out as the units 0xFFFE and
    // 0xFFFF.
    const auto bits = static_cast<std::uint32_t>(value);
    m_units.push_back(static_cast<std::uint16_t>(bits & 0xFFFF));
    m_units.push_back(static_cast<std::uint16_t>(bits >> 16));
    return *this;
}

CRequest& CRequest::Slot(std::u16string_view text, std::size_t units) {
    // "abc" in 5 units gives a, b, c, 0, 0. A text as long as the slot or longer leaves no room
    // for a zero, so the slot then has no terminator.
    for (std::size_t i = 0; i < units; ++i) m_units.push_back(i < text.size() ? text[i] : 0);
    return *this;
}

CRequest& CRequest::Packed(std::u16string_view text) {
    Units(text);
    m_units.push_back(0);
    return *this;
}

CRequest& CRequest::Units(std::u16string_view units) {
    m_units.insert(m_units.end(), units.begin(), units.end());
    return *this;
}

// The length counts units, not bytes, and includes itself and the command: a bare request has
// length 2 and takes 4 bytes.
std::vector<std::uint8_t> CRequest::Bytes() const {
    return Bytes(static_cast<std::uint16_t>(m_units.size()));
}

std::vector<std::uint8_t> CRequest::Bytes(std::uint16_t lengthField) const {
    // Works on a copy, so one request can be encoded several times with different lengths. Only
    // the field changes; the units that follow go out in full whatever it says.
    std::vector<std::uint16_t> units = m_units;
    units[0] = lengthField;
    return ToBytes(units);
}

std::vector<std::uint8_t> BareRequest(std::uint16_t command) { return CRequest(command).Bytes(); }

std::vector<std::uint8_t> LoginRequest(std::u16string_view operatorName,
                                       std::u16string_view usageMode,
                                       std::u16string_view clientName, std::int32_t instance) {
    // The size does not depend on the texts: 2 + 16 + 10 + 32 + 2 = 62 units, or 124 bytes.
    return CRequest(net::CMD_LOGIN)
        .Slot(operatorName, 16)
        .Slot(usageMode, 10)
        .Slot(clientName, 32)
        .I32(instance)
        .Bytes();
}

std::vector<std::uint8_t> BackupRequest(std::u16string_view store, std::u16string_view name,
                                        std::u16string_view description) {
    // With three fixed slots the frame is 2 + 10 + 255 + 255 = 522 units, however short the texts
    // are.
    return CRequest(net::CMD_BACKUP).Slot(store, 10).Slot(name, 255).Slot(description, 255).Bytes();
}

std::vector<std::uint8_t> RestoreRequest(std::u16string_view store, std::u16string_view name) {
    // The name comes last and takes only its own length and a zero: a name of 3 units makes a
    // frame of 2 + 10 + 3 + 1 = 16 units.
    return CRequest(net::CMD_RESTORE).Slot(store, 10).Packed(name).Bytes();
}

std::vector<std::uint8_t> RecalcCostRequest(std::int32_t first, std::int32_t second,
                                            std::u16string_view store) {
    return CRequest(net::CMD_RECALC_COST).I32(first).I32(second).Slot(store, 10).Bytes();
}

std::vector<std::uint8_t> LatestBackupRequest(std::u16string_view store) {
    return CRequest(net::CMD_LATEST_BACKUP).Slot(store, 10).Bytes();
}

std::vector<std::uint8_t> SetAutoBackupRequest(std::uint16_t enabled, std::uint16_t intervalDays,
                                               std::uint16_t hour, std::uint16_t minute) {
    return CRequest(net::CMD_SET_AUTOBACKUP)
        .U16(enabled)
        .U16(intervalDays)
        .U16(hour)
        .U16(minute)
        .Bytes();
}

std::vector<std::uint8_t> ListBackupsRequest(std::u16string_view store) {
    return CRequest(net::CMD_LIST_BACKUPS).Packed(store).Bytes();
}

std::vector<std::uint8_t> DeleteBackupRequest(std::u16string_view name, std::u16string_view store) {
    // The two texts have no fixed places; the terminator of the first is what marks where the
    // second begins.
    return CRequest(net::CMD_DELETE_BACKUP).Packed(name).Packed(store).Bytes();
}

std::vector<std::uint8_t> GetVersionsRequest(std::u16string_view store, std::u16string_view text) {
    return CRequest(net::CMD_GET_VERSIONS).Slot(store, 10).Slot(text, 255).Bytes();
}

std::uint16_t CReply::U16(std::size_t unit) const {
    // Both bytes of the unit must be there: in a frame of 8 bytes unit 3 ends at byte 7, while
    // unit 4 would need byte 9 and reads as 0.
    if (unit * 2 + 1 >= bytes.size()) return 0;
    return static_cast<std::uint16_t>(bytes[unit * 2] | (bytes[unit * 2 + 1] << 8));
}

// Since `unit` ends up behind the terminator, repeated calls with the same variable read packed
// texts one after another. At the frame's end the text is empty and `unit` stays where it is.
std::u16string CReply::Text(std::size_t& unit) const {
    std::u16string text;
    while (unit * 2 + 1 < bytes.size()) {
        const char16_t value = U16(unit++);
        if (value == 0) break;
        text.push_back(value);
    }
    return text;
}

// The result has `count` units even when the frame is shorter, the rest being zeros from U16.
std::u16string CReply::Units(std::size_t unit, std::size_t count) const {
    std::u16string units;
    for (std::size_t i = unit; i < unit + count; ++i) units.push_back(U16(i));
    return units;
}

CProtocolClient::~CProtocolClient() { Close(); }

bool CProtocolClient::Connect(std::uint16_t port) {
    Close();
    m_socket = platform::ConnectSocket("127.0.0.1", port);
    return m_socket != platform::kNoSocket;
}

void CProtocolClient::Close() {
    if (m_socket != platform::kNoSocket) platform::CloseSocket(m_socket);
    m_socket = platform::kNoSocket;
    m_input.clear();
    m_closed = false;
}

bool CProtocolClient::Send(std::span<const std::uint8_t> bytes, int timeoutMs) {
    // One deadline covers the whole send, so a slow reader does not get the full timeout again for
    // each piece. On false, some of the bytes may already have gone out.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const std::ptrdiff_t result =
            platform::SendNow(m_socket, bytes.data() + sent, bytes.size() - sent);
        if (result > 0) {
            sent += static_cast<std::size_t>(result);
            continue;
        }
        if (result != platform::kSocketWouldBlock) return false;
        platform::SocketPollEntry entry{.socket = m_socket, .wantWrite = true};
        if (platform::PollSockets({&entry, 1}, RemainingMs(deadline)) <= 0) return false;
    }
    return true;
}

std::size_t CProtocolClient::SendSome(std::span<const std::uint8_t> bytes) {
    const std::ptrdiff_t result = platform::SendNow(m_socket, bytes.data(), bytes.size());
    // A full send buffer and a failed send both come back as 0.
    return result > 0 ? static_cast<std::size_t>(result) : 0;
}

std::optional<CReply> CProtocolClient::TryRead() {
    Pump();
    return CutFrame();
}

std::optional<CReply> CProtocolClient::Read(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Asked before m_closed, so that frames which arrived ahead of the server's close are
        // still handed out one by one. A wakeup may bring only part of a frame; the loop then
        // waits on with the time that is left.
        if (auto frame = TryRead()) return frame;
        if (m_closed) return std::nullopt;
        platform::SocketPollEntry entry{.socket = m_socket};
        if (platform::PollSockets({&entry, 1}, RemainingMs(deadline)) <= 0) return std::nullopt;
    }
}

bool CProtocolClient::PeerClosed() {
    // Pumping keeps the bytes it finds in m_input, so asking this loses no reply.
    Pump();
    return m_closed;
}

void CProtocolClient::Pump() {
    if (m_socket == platform::kNoSocket) return;
    std::array<std::uint8_t, 4096> chunk{};
    while (!m_closed) {
        const std::ptrdiff_t result = platform::ReceiveNow(m_socket, chunk.data(), chunk.size());
        // Tested before the check for 0 or less, so that a connection that is merely quiet does
        // not count as closed. An orderly end and a receive error both do.
        if (result == platform::kSocketWouldBlock) return;
        if (result <= 0) {
            m_closed = true;
            return;
        }
        m_input.insert(m_input.end(), chunk.begin(), chunk.begin() + result);
    }
}

std::optional<CReply> CProtocolClient::CutFrame() {
    if (m_input.size() < 4) return std::nullopt;
    // The server never sends a length below the header; such a header counts as a header alone.
    const std::size_t length = std::max<std::size_t>(m_input[0] | (m_input[1] << 8), 2);
    // The length is in units, so a length of 3 needs 6 bytes. Until they are there, m_input stays
    // untouched for the next Pump to extend.
    if (m_input.size() < length * 2) return std::nullopt;
    CReply reply;
    reply.bytes.assign(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(length * 2));
    // Only this frame goes; one receive can bring several frames, and the bytes behind it begin
    // the next.
    m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(length * 2));
    return reply;
}

}  // namespace ledgerhub::test
