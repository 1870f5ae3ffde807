#pragma once
// The store clients' wire protocol: command numbers, frame limits and field places. A frame is a
// little-endian 16-bit length in 16-bit units (header included), a 16-bit command and a body;
// texts are UTF-16LE. A reply carries its request's number plus one.

#include <cstddef>
#include <cstdint>

#include "ledgerhub/platform/ConsolePost.h"
#include "ledgerhub/platform/Socket.h"

namespace ledgerhub::net {

using platform::ConnectionSerial;
using platform::kNoSocket;
using platform::SocketHandle;

// Online rows and connections are matched by the low 16 bits of the socket handle.
using ClientId = std::uint16_t;
inline ClientId ClientIdOf(SocketHandle socket) { return static_cast<ClientId>(socket & 0xFFFF); }

inline constexpr std::uint16_t kListenPort = 15879;
inline constexpr int kListenBacklog = 5;

// Requests and their replies.
inline constexpr std::uint16_t CMD_LOGIN = 1;
inline constexpr std::uint16_t CMD_LOGIN_REPLY = 2;
inline constexpr std::uint16_t CMD_KEEPALIVE = 5;
inline constexpr std::uint16_t CMD_KEEPALIVE_REPLY = 6;
inline constexpr std::uint16_t CMD_LOGOUT = 7;
inline constexpr std::uint16_t CMD_LOGOUT_REPLY = 8;
inline constexpr std::uint16_t CMD_REFRESH = 9;
inline constexpr std::uint16_t CMD_REFRESH_REPLY = 10;
inline constexpr std::uint16_t CMD_BACKUP = 17;
inline constexpr std::uint16_t CMD_BACKUP_REPLY = 18;
inline constexpr std::uint16_t CMD_RESTORE = 19;
inline constexpr std::uint16_t CMD_RESTORE_REPLY = 20;
inline constexpr std::uint16_t CMD_RECALC_COST = 21;
inline constexpr std::uint16_t CMD_RECALC_COST_REPLY = 22;
inline constexpr std::uint16_t CMD_GET_DBPASSWORD = 23;
inline constexpr std::uint16_t CMD_GET_DBPASSWORD_REPLY = 24;
inline constexpr std::uint16_t CMD_LATEST_BACKUP = 25;
inline constexpr std::uint16_t CMD_LATEST_BACKUP_REPLY = 26;
inline constexpr std::uint16_t CMD_SET_AUTOBACKUP = 33;
inline constexpr std::uint16_t CMD_GET_AUTOBACKUP = 35;
inline constexpr std::uint16_t CMD_GET_AUTOBACKUP_REPLY = 36;
inline constexpr std::uint16_t CMD_LIST_BACKUPS = 37;
inline constexpr std::uint16_t CMD_LIST_BACKUPS_REPLY = 38;
inline constexpr std::uint16_t CMD_GET_BACKUP_FOLDER = 41;
inline constexpr std::uint16_t CMD_GET_BACKUP_FOLDER_REPLY = 42;
inline constexpr std::uint16_t CMD_DELETE_BACKUP = 51;
inline constexpr std::uint16_t CMD_DELETE_BACKUP_REPLY = 52;
inline constexpr std::uint16_t CMD_GET_VERSIONS = 53;
inline constexpr std::uint16_t CMD_GET_VERSIONS_REPLY = 54;

// Results of OnLogin.
inline constexpr int kLoginAccepted = 40;
inline constexpr int kLoginAlreadyOnline = 20;
inline constexpr int kLoginBanned = 10;

// Codes reported through OnEvent.
inline constexpr int EVENT_ACCEPTED = 1;
inline constexpr int EVENT_QUEUE_EXAMINED = 2;
inline constexpr int EVENT_LISTEN_REPLACED = 4;
inline constexpr int EVENT_LONG_FRAME = 8;

inline constexpr std::size_t kHeaderUnits = 2;
// Frames are copied into a buffer of this size; a longer frame closes its connection.
inline constexpr std::size_t kFrameBufferUnits = 2048;
// Longer frames are reported (CMD_BACKUP is 522 units) and processed all the same.
inline constexpr std::size_t kLongFrameUnits = 512;
// Every reply of the dispatcher fits this many units; CMD_BACKUP_REPLY is the one longer frame.
inline constexpr std::size_t kReplyUnits = 256;
inline constexpr std::size_t kBackupReplyUnits = 258;

// Slot sizes in units, and the areas that packed request texts are held in (terminator included).
inline constexpr std::size_t kOperatorNameUnits = 16;
inline constexpr std::size_t kUsageModeUnits = 10;
inline constexpr std::size_t kClientNameUnits = 32;
inline constexpr std::size_t kStoreUnits = 10;
inline constexpr std::size_t kBackupTextUnits = 255;
inline constexpr std::size_t kPackedAreaUnits = 256;
inline constexpr std::size_t kPasswordAreaBytes = 256;
inline constexpr std::size_t kLatestBackupUnits = 128;
inline constexpr std::size_t kBackupFolderUnits = 128;

// Values of CMD_GET_AUTOBACKUP_REPLY that the handler leaves unset.
inline constexpr std::uint16_t kAutoBackupUnset = 255;

}  // namespace ledgerhub::net
