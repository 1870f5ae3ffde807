/*
 * Takes request frames off a connection's queue, decodes them at fixed unit offsets, calls the
 * matching handler method and packs its result into a reply. OnReceived decides whether a frame
 * can be taken yet; Dispatch decodes it. An answer leaves at the end of Dispatch, or later by
 * connection serial through the Send methods, or through AnswerRootRequest, which also lets the
 * connection's next request be read. Replies are built in the shared m_reply, so one must be
 * filled and sent before the next is started.
 */
#include "ledgerhub/net/CommandHandler.h"

#include "ledgerhub/net/FrameReader.h"
#include "ledgerhub/net/TextCut.h"

namespace ledgerhub::net {

namespace {

// Units of a reply frame left for packed texts and their terminators after the header and the
// 16-bit value in front of them.
constexpr std::size_t kPackedReplyUnits = kReplyUnits - kHeaderUnits - 1;

// Request layouts, in units from the start of the frame.
constexpr std::size_t kLoginOperatorAt = 2;
// The offsets give each login field its room: the operator has units 2 to 17, the usage mode 18 to
// 27, the client 28 to 59, and the instance number starts at 60.
constexpr std::size_t kLoginUsageModeAt = 18;
constexpr std::size_t kLoginClientAt = 28;
constexpr std::size_t kLoginInstanceAt = 60;
constexpr std::size_t kStoreAt = 2;
constexpr std::size_t kBackupNameAt = 12;
// The name's room ends here: 12 + 255 = 267.
constexpr std::size_t kBackupDescriptionAt = 267;
constexpr std::size_t kRestoreNameAt = 12;
constexpr std::size_t kRecalcFirstAt = 2;
// A 32-bit value takes two units, so the values at 2 and 4 end just before the store at 6.
constexpr std::size_t kRecalcSecondAt = 4;
constexpr std::size_t kRecalcStoreAt = 6;
constexpr std::size_t kVersionsTextAt = 12;
// Units 0 and 1 hold the frame's length and command.
constexpr std::size_t kBodyAt = 2;

// The replies of refused requests: a restore that failed, a delete denied access.
constexpr std::uint16_t kRestoreRefused = 0;
constexpr int kDeleteDenied = -2;

// Selects the commands that must pass MayChangeData. A command added here also needs its own
// refusal in Dispatch, or a refused client gets no reply.
constexpr bool ChangesData(std::uint16_t command) {
    return command == CMD_RESTORE || command == CMD_DELETE_BACKUP || command == CMD_SET_AUTOBACKUP;
}

// Longest texts of a backup entry, each held with its terminator.
constexpr std::size_t kEntryNameUnits = 255;
constexpr std::size_t kEntryDescriptionUnits = 255;
constexpr std::size_t kEntryDateUnits = 49;
constexpr std::size_t kEntrySortKeyUnits = 19;

}  // namespace

CCommandHandler::CCommandHandler(const platform::IClock& clock) : CListenServer(clock) {}

// Takes at most one frame per call. Until every test has passed nothing of a frame is removed, so
// an early return leaves it whole for the next call; the zero length and the oversized frame are
// the exceptions.
void CCommandHandler::OnReceived(CClientConn& connection) {
    OnEvent(&connection, EVENT_QUEUE_EXAMINED);
    if (connection.AwaitingAnswer()) return;
    std::array<std::uint8_t, kHeaderUnits * 2> header{};
    if (connection.Peek(header.data(), header.size()) == 0) return;
    // Both header fields are little-endian, and the length counts 16-bit units with the header
    // included: bytes 3E 00 mean 62 units, or 124 bytes.
    const std::size_t length = header[0] | (header[1] << 8);
    const auto command = static_cast<std::uint16_t>(header[2] | (header[3] << 8));
    // Must come before the copy into m_frame, which holds no more than this, and before the wait
    // for the rest, which would let the queue grow for a frame that can never be taken.
    if (length > kFrameBufferUnits) {
        // Cannot be held, and skipping it would mean trusting the peer for up to 128 KiB more.
        CloseConnection(&connection);
        return;
    }
    if (connection.Size() < length * 2) return;
    if (length == 0) {
        // No frame start is searched for: the next cycle reads a header from the next unit.
        connection.Discard(2);
        return;
    }
    // A command that is not ready stays at the front of the queue and holds back the requests
    // behind it, which keeps their order.
    if (!ReadyFor(command)) return;
    if (length > kLongFrameUnits) OnEvent(&connection, EVENT_LONG_FRAME);
    // The buffer is reused, so without this the tail of a longer earlier request would remain
    // behind a shorter one.
    m_frame.fill(0);
    connection.Peek(m_frame.data(), length * 2);
    connection.Discard(length * 2);
    Dispatch(connection, m_frame, length, command);
}

void CCommandHandler::OnClosed(CClientConn& connection) { OnClientGone(connection.Socket()); }

// Cases that end in break have filled m_reply and share the send at the bottom. Cases that return
// have sent their answer already, leave it to a later call by serial, or have none.
void CCommandHandler::Dispatch(CClientConn& connection, const FrameBuffer& frame,
                               std::size_t lengthUnits, std::uint16_t command) {
    const CFrameReader in(frame, lengthUnits);
    const SocketHandle socket = connection.Socket();
    // Refused before any handler runs. Restore and delete are answered with their ordinary failure
    // replies; a refused schedule change is dropped silently, since that command has no reply even
    // when it succeeds.
    if (ChangesData(command) && !MayChangeData(connection, command)) {
        if (command == CMD_RESTORE) {
            m_reply.Start(CMD_RESTORE_REPLY);
            m_reply.PutU16(kRestoreRefused);
        } else if (command == CMD_DELETE_BACKUP) {
            m_reply.Start(CMD_DELETE_BACKUP_REPLY);
            // The receiver must read the value as signed: -2 travels as 0xFFFE.
            m_reply.PutU16(static_cast<std::uint16_t>(kDeleteDenied));
        } else {
            return;
        }
        SendReply(connection);
        return;
    }
    switch (command) {
        case CMD_LOGIN: {
            // The handler runs before the reply is started, here and in the cases below, so
            // anything it sends through m_reply cannot spoil a half-built frame.
            const int result =
                OnLogin(socket, in.Slot(kLoginOperatorAt, kOperatorNameUnits),
                        in.Slot(kLoginUsageModeAt, kUsageModeUnits),
                        in.Slot(kLoginClientAt, kClientNameUnits), in.I32(kLoginInstanceAt));
            // A banned client is told to log out instead of getting a login result.
            if (result == kLoginBanned) {
                m_reply.Start(CMD_LOGOUT_REPLY);
            } else {
                m_reply.Start(CMD_LOGIN_REPLY);
                m_reply.PutU16(result == kLoginAccepted ? 1 : 0);
            }
            break;
        }
        case CMD_KEEPALIVE:
            OnKeepAlive(socket);
            m_reply.Start(CMD_KEEPALIVE_REPLY);
            break;
        case CMD_LOGOUT:
            OnLogout(socket);
            m_reply.Start(CMD_LOGOUT_REPLY);
            break;
        case CMD_REFRESH: {
            const int result = OnRefresh(socket);
            m_reply.Start(CMD_REFRESH_REPLY);
            m_reply.PutU16(static_cast<std::uint16_t>(result));
            break;
        }
        case CMD_BACKUP:
            // Passes the serial instead of the socket because the answer comes later, through
            // SendBackupReply: by then the socket number may belong to another client, while a
            // serial is not reused.
            OnBackup(connection.Serial(), in.Slot(kStoreAt, kStoreUnits),
                     in.Slot(kBackupNameAt, kBackupTextUnits),
                     in.Slot(kBackupDescriptionAt, kBackupTextUnits));
            return;
        case CMD_RESTORE: {
            std::size_t at = kRestoreNameAt;
            OnRestore(connection.Serial(), in.Slot(kStoreAt, kStoreUnits),
                      in.Packed(at, kPackedAreaUnits));
            return;
        }
        case CMD_RECALC_COST:
            OnRecalcCost(in.I32(kRecalcFirstAt), in.I32(kRecalcSecondAt),
                         in.Slot(kRecalcStoreAt, kStoreUnits));
            // Answered whether or not a recalculation was started.
            m_reply.Start(CMD_RECALC_COST_REPLY);
            m_reply.PutU16(1);
            break;
        case CMD_GET_DBPASSWORD: {
            // Starts as zeros because the whole area is sent, even when the handler writes none of
            // it.
            std::array<std::uint8_t, kPasswordAreaBytes> area{};
            OnGetDbPassword(area);
            m_reply.Start(CMD_GET_DBPASSWORD_REPLY);
            m_reply.PutBytes(area);
            break;
        }
        case CMD_LATEST_BACKUP:
        case CMD_SET_AUTOBACKUP:
        case CMD_GET_AUTOBACKUP:
        case CMD_LIST_BACKUPS:
        case CMD_DELETE_BACKUP: {
            // These five commands share one path so that a derived class can hand them to a
            // worker. The request holds the decoded fields, and each command fills only those it
            // uses.
            RootRequest request{command, {}, {}, {}};
            std::size_t at = kBodyAt;
            if (command == CMD_LATEST_BACKUP) {
                request.store = in.Slot(kStoreAt, kStoreUnits);
            } else if (command == CMD_SET_AUTOBACKUP) {
                for (std::size_t i = 0; i < request.schedule.size(); ++i)
                    request.schedule[i] = in.U16(kBodyAt + i);
            } else if (command == CMD_LIST_BACKUPS) {
                request.store = in.Packed(at, kPackedAreaUnits);
            } else if (command == CMD_DELETE_BACKUP) {
                // Both reads continue from the same position, so their order is the order on the
                // wire: name, then store.
                request.name = in.Packed(at, kPackedAreaUnits);
                request.store = in.Packed(at, kPackedAreaUnits);
            }
            // Before the handler, which may answer at once through AnswerRootRequest.
            connection.AwaitAnswer(true);
            // True promises a later AnswerRootRequest, without which the connection would read no
            // further requests. False must mean that none will come, because the request is then
            // answered here and a second answer would reach the client as an extra reply.
            if (DeferRootRequest(connection.Serial(), request)) return;
            connection.AwaitAnswer(false);
            SendRootAnswer(connection, command, AnswerAtOnce(request));
            return;
        }
        case CMD_GET_BACKUP_FOLDER: {
            std::u16string folder;
            OnGetBackupFolder(folder);
            m_reply.Start(CMD_GET_BACKUP_FOLDER_REPLY);
            m_reply.PutCounted(CutText(folder, kBackupFolderUnits));
            break;
        }
        case CMD_GET_VERSIONS:
            OnGetVersions(connection.Serial(), in.Slot(kStoreAt, kStoreUnits),
                          in.Slot(kVersionsTextAt, kBackupTextUnits));
            return;
        default:
            // Not a request: consumed and ignored.
            return;
    }
    SendReply(connection);
}

// Fills just the part of the answer that SendRootAnswer reads for the same command, so a new
// command needs a case in both.
RootAnswer CCommandHandler::AnswerAtOnce(const RootRequest& request) {
    RootAnswer answer;
    switch (request.command) {
        case CMD_LATEST_BACKUP:
            answer.found = OnLatestBackup(request.store, answer.text);
            break;
        case CMD_SET_AUTOBACKUP:
            OnSetAutoBackup(request.schedule[0], request.schedule[1], request.schedule[2],
                            request.schedule[3]);
            break;
        case CMD_GET_AUTOBACKUP:
            OnGetAutoBackup(answer.schedule[0], answer.schedule[1], answer.schedule[2],
                            answer.schedule[3]);
            break;
        case CMD_LIST_BACKUPS:
            OnListBackups(answer.list, request.store);
            break;
        case CMD_DELETE_BACKUP:
            answer.result = OnDeleteBackup(request.name, request.store);
            break;
        default:
            break;
    }
    return answer;
}

// Needed even for a schedule change, which sends nothing: this call is what ends the connection's
// wait.
void CCommandHandler::AnswerRootRequest(ConnectionSerial client, std::uint16_t command,
                                        const RootAnswer& answer) {
    CClientConn* connection = FindBySerial(client);
    // The client may have left while the worker was busy; its answer is then dropped.
    if (connection == nullptr) return;
    connection->AwaitAnswer(false);
    SendRootAnswer(*connection, command, answer);
}

void CCommandHandler::SendRootAnswer(CClientConn& connection, std::uint16_t command,
                                     const RootAnswer& answer) {
    switch (command) {
        case CMD_LATEST_BACKUP:
            m_reply.Start(CMD_LATEST_BACKUP_REPLY);
            // A backup that was not found is still answered, with an empty slot, so the client
            // does not wait in vain.
            m_reply.PutSlot(answer.found ? std::u16string_view(answer.text) : std::u16string_view(),
                            kLatestBackupUnits);
            break;
        case CMD_GET_AUTOBACKUP:
            m_reply.Start(CMD_GET_AUTOBACKUP_REPLY);
            for (const std::uint16_t value : answer.schedule) m_reply.PutU16(value);
            break;
        case CMD_LIST_BACKUPS:
            // The list sends its own frames, one per entry, so the common send below must be
            // skipped.
            SendListBackups(connection, answer.list);
            return;
        case CMD_DELETE_BACKUP:
            m_reply.Start(CMD_DELETE_BACKUP_REPLY);
            m_reply.PutU16(static_cast<std::uint16_t>(answer.result));
            break;
        default:
            // A schedule that was set has no reply.
            return;
    }
    SendReply(connection);
}

// Sends each entry in a frame of its own, or a single frame with the value 0 when there is none.
void CCommandHandler::SendListBackups(CClientConn& connection,
                                      const std::vector<backup::BackupFileEntry>& list) {
    if (list.empty()) {
        m_reply.Start(CMD_LIST_BACKUPS_REPLY);
        m_reply.PutU16(0);
        SendReply(connection);
        return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const backup::BackupFileEntry& entry = list[i];
        // These are views into the entry, so shortening them changes neither the list nor its
        // texts. At their limits the four come to 255 + 255 + 49 + 19 = 578 units, or 582 with
        // terminators.
        std::u16string_view name = CutText(entry.name, kEntryNameUnits);
        std::u16string_view description = CutText(entry.description, kEntryDescriptionUnits);
        std::u16string_view dateText = CutText(entry.dateText, kEntryDateUnits);
        std::u16string_view sortKey = CutText(entry.sortKey, kEntrySortKeyUnits);
        // All four texts with their terminators must fit one frame; the description gives way
        // first, as the least needed to pick a backup.
        FitTexts({&description, &name, &dateText, &sortKey}, kPackedReplyUnits - 4);
        m_reply.Start(CMD_LIST_BACKUPS_REPLY);
        // Counts down the entries still to come, this one included: three backups give 3, 2, 1, so
        // the client learns the total from the first frame and the end from the last.
        m_reply.PutU16(static_cast<std::uint16_t>(list.size() - i));
        // The order on the wire, which differs from the order in which the texts give way above.
        for (const std::u16string_view text : {name, description, dateText, sortKey}) {
            m_reply.PutPacked(text);
        }
        SendReply(connection);
    }
}

std::size_t CCommandHandler::SendReply(CClientConn& connection) {
    return Send(connection, m_reply.Bytes());
}

// Sends whatever m_reply holds, so the caller must have filled it just before. Returns 0 when the
// connection has gone.
std::size_t CCommandHandler::SendReplyTo(ConnectionSerial client) {
    CClientConn* connection = FindBySerial(client);
    return connection == nullptr ? 0 : SendReply(*connection);
}

std::size_t CCommandHandler::SendBackupReply(ConnectionSerial client, std::uint16_t result,
                                             std::u16string_view message) {
    m_reply.Start(CMD_BACKUP_REPLY);
    m_reply.PutU16(result);
    m_reply.PutSlot(message, kBackupTextUnits);
    return SendReplyTo(client);
}

std::size_t CCommandHandler::SendRestoreReply(ConnectionSerial client, int result) {
    m_reply.Start(CMD_RESTORE_REPLY);
    m_reply.PutU16(static_cast<std::uint16_t>(result));
    return SendReplyTo(client);
}

// When the versions could not be read, the reply is the value 0 with no texts behind it.
std::size_t CCommandHandler::SendVersionsReply(ConnectionSerial client, bool read,
                                               std::u16string_view updateVersion,
                                               std::u16string_view databaseVersion) {
    m_reply.Start(CMD_GET_VERSIONS_REPLY);
    m_reply.PutU16(read ? 1 : 0);
    if (read) {
        updateVersion = CutText(updateVersion, kPackedReplyUnits);
        databaseVersion = CutText(databaseVersion, kPackedReplyUnits);
        // Each text was cut to fit alone; together they must also leave room for two terminators.
        // The database version is listed first and so gives way first, although it is sent second.
        FitTexts({&databaseVersion, &updateVersion}, kPackedReplyUnits - 2);
        m_reply.PutPacked(updateVersion);
        m_reply.PutPacked(databaseVersion);
    }
    return SendReplyTo(client);
}

// The defaults from here on let a derived class override only what it supports. This one never
// holds a frame back in the queue.
bool CCommandHandler::ReadyFor(std::uint16_t) const { return true; }

bool CCommandHandler::MayChangeData(const CClientConn&, std::uint16_t) { return true; }

// Sends every root request through AnswerAtOnce, on the calling thread.
bool CCommandHandler::DeferRootRequest(ConnectionSerial, const RootRequest&) { return false; }

void CCommandHandler::OnKeepAlive(SocketHandle) {}

void CCommandHandler::OnGetDbPassword(std::array<std::uint8_t, kPasswordAreaBytes>&) {}

bool CCommandHandler::OnLatestBackup(std::u16string_view, std::u16string&) { return false; }

void CCommandHandler::OnSetAutoBackup(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t) {}

void CCommandHandler::OnGetAutoBackup(std::uint16_t&, std::uint16_t&, std::uint16_t&,
                                      std::uint16_t&) {}

// The untouched list stays empty, so the client receives the single frame with 0.
void CCommandHandler::OnListBackups(std::vector<backup::BackupFileEntry>&, std::u16string_view) {}

void CCommandHandler::OnGetBackupFolder(std::u16string&) {}

// Travels as 0xFFFD and stays distinct from kDeleteDenied, the answer to a refused client.
int CCommandHandler::OnDeleteBackup(std::u16string_view, std::u16string_view) { return -3; }

}  // namespace ledgerhub::net
