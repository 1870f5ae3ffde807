#pragma once
// The store clients' protocol on top of the connection pool: cuts one frame per connection and
// cycle out of its queue, decodes the request, calls its handler and sends the reply. The
// console derives from it and implements the handlers; the finished-job replies are built and
// sent here too. Console thread only; nothing here is thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ledgerhub/backup/BackupFileEntry.h"
#include "ledgerhub/net/ListenServer.h"
#include "ledgerhub/net/ReplyFrame.h"
#include "ledgerhub/net/RootRequest.h"

namespace ledgerhub::net {

using FrameBuffer = std::array<std::uint8_t, kFrameBufferUnits * 2>;

class CCommandHandler : public CListenServer {
public:
    explicit CCommandHandler(const platform::IClock& clock);

    // Replies of finished jobs, sent to the connection that made the request; as Send, and 0
    // when that connection has closed meanwhile (the reply is dropped: whoever has its socket
    // now never asked).
    std::size_t SendBackupReply(ConnectionSerial client, std::uint16_t result,
                                std::u16string_view message);
    std::size_t SendRestoreReply(ConnectionSerial client, int result);
    std::size_t SendVersionsReply(ConnectionSerial client, bool read,
                                  std::u16string_view updateVersion,
                                  std::u16string_view databaseVersion);
    // The answer of a request that DeferRootRequest took; dropped when its connection has
    // closed. The connection's next requests are read from the next cycle on.
    void AnswerRootRequest(ConnectionSerial client, std::uint16_t command,
                           const RootAnswer& answer);

protected:
    // The frame parser.
    void OnReceived(CClientConn& connection) override;
    void OnClosed(CClientConn& connection) override;

    // Decodes one request whose frame (header included) is at the front of the zero-filled
    // buffer, calls its handler and sends what the dispatcher answers.
    virtual void Dispatch(CClientConn& connection, const FrameBuffer& frame,
                          std::size_t lengthUnits, std::uint16_t command);

    // False leaves a whole request of this command at the front of its connection's queue, to be
    // tried again on a later cycle; the connection's later requests wait behind it.
    virtual bool ReadyFor(std::uint16_t command) const;

    // Restores, backup deletes and schedule changes replace or destroy data: false refuses this
    // one with the reply its kind has for a refused request (a failed restore, a delete denied
    // access, a schedule left as it was, which has no reply).
    virtual bool MayChangeData(const CClientConn& connection, std::uint16_t command);

    // A request answered from the backup root (IsRootRequest). True: the handler has handed it
    // to a worker whose answer comes through AnswerRootRequest, and the connection is read no
    // further until then. False: it is answered at once through the handlers below.
    virtual bool DeferRootRequest(ConnectionSerial client, const RootRequest& request);

    // Handlers. Texts are as the request carried them, without terminator. Those without a body
    // here are the console's; the others answer harmlessly until a job implements them.
    // Returns kLoginAccepted, kLoginAlreadyOnline or kLoginBanned.
    virtual int OnLogin(SocketHandle socket, std::u16string_view operatorName,
                        std::u16string_view usageMode, std::u16string_view clientName,
                        std::int32_t instance) = 0;
    virtual void OnClientGone(SocketHandle socket) = 0;
    virtual void OnKeepAlive(SocketHandle socket);
    virtual void OnLogout(SocketHandle socket) = 0;
    // 1 when the connection's client is online, 0 when not; the low 16 bits are replied.
    virtual int OnRefresh(SocketHandle socket) = 0;
    // The job handlers get the asking connection's serial, for the reply when the job ends.
    virtual void OnBackup(ConnectionSerial client, std::u16string_view store,
                          std::u16string_view name, std::u16string_view description) = 0;
    virtual void OnRestore(ConnectionSerial client, std::u16string_view store,
                           std::u16string_view name) = 0;
    virtual void OnRecalcCost(std::int32_t first, std::int32_t second,
                              std::u16string_view store) = 0;
    // The area arrives zeroed and is replied unchanged.
    virtual void OnGetDbPassword(std::array<std::uint8_t, kPasswordAreaBytes>& area);
    // On true the first 128 units of text are replied.
    virtual bool OnLatestBackup(std::u16string_view store, std::u16string& text);
    virtual void OnSetAutoBackup(std::uint16_t enabled, std::uint16_t intervalDays,
                                 std::uint16_t hour, std::uint16_t minute);
    // Each value arrives as kAutoBackupUnset and is replied as the handler leaves it.
    virtual void OnGetAutoBackup(std::uint16_t& enabled, std::uint16_t& intervalDays,
                                 std::uint16_t& hour, std::uint16_t& minute);
    virtual void OnListBackups(std::vector<backup::BackupFileEntry>& list,
                               std::u16string_view store);
    // The first 128 units are replied.
    virtual void OnGetBackupFolder(std::u16string& folder);
    // 0 deleted, -1 not found, -2 access denied, -3 any other failure; the low 16 bits are
    // replied.
    virtual int OnDeleteBackup(std::u16string_view name, std::u16string_view store);
    virtual void OnGetVersions(ConnectionSerial client, std::u16string_view store,
                               std::u16string_view text) = 0;

private:
    RootAnswer AnswerAtOnce(const RootRequest& request);
    void SendRootAnswer(CClientConn& connection, std::uint16_t command, const RootAnswer& answer);
    void SendListBackups(CClientConn& connection, const std::vector<backup::BackupFileEntry>& list);
    std::size_t SendReply(CClientConn& connection);
    std::size_t SendReplyTo(ConnectionSerial client);

    FrameBuffer m_frame{};
    CReplyFrame m_reply;
};

}  // namespace ledgerhub::net
