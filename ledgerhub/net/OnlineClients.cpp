/*
 * Keeps the list of logged-in clients and the timed bans, and carries out the operator's kicks. A
 * login is checked against the bans, then against the clients online, and gets a row tied to its
 * socket's ClientId; refresh, logout and a lost connection find the row by that id. A kick takes
 * the row out, records a ban, closes the connection through the server and logs the operation.
 * Each row also has a serial of its own, which still names the same login after rows have moved.
 */
#include "ledgerhub/net/OnlineClients.h"

#include <algorithm>
#include <utility>

#include "ledgerhub/net/VisibleRows.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/VisibleText.h"

namespace ledgerhub::net {

namespace {

constexpr std::u16string_view kKickTitle = u"确认踢出";
// Tells the operator that the user cannot connect for 10 minutes. This text and the log line in
// Kick are fixed, while the ban's length comes from kBanMs, so change the three together.
constexpr std::u16string_view kKickQuestion = u"被踢出后该用户在10分钟内不可以连接，您确认吗？";

// Serves both OnlineClient and KickBan. All four fields must match: the same operator on the same
// client with instance 2 instead of 1 counts as someone else, for bans as well as for duplicates.
template <typename Record>
bool SameIdentity(const Record& record, std::u16string_view operatorName,
                  std::u16string_view usageMode, std::u16string_view clientName,
                  std::int32_t instance) {
    return record.operatorName == operatorName && record.usageMode == usageMode &&
           record.clientName == clientName && record.instance == instance;
}

// The row of a connection in a const or mutable list.
template <typename List>
auto FindIn(List& clients, ClientId id) {
    return std::find_if(clients.begin(), clients.end(),
                        [id](const OnlineClient& client) { return client.clientId == id; });
}

void AppendNumber(std::u16string& text, int value, int digits) {
    std::u16string number;
    // Pads with zeros up to digits but does not shorten a longer number: 7 with two digits gives
    // 07, 0 gives 00, and 123 stays 123.
    for (int i = 0; i < digits || value > 0; ++i) {
        number.insert(number.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    }
    text += number;
}

}  // namespace

std::u16string ClientColumnText(std::u16string_view clientName, std::int32_t instance) {
    std::u16string text(clientName);
    // Instance 0 adds no suffix: "till" stays "till", while instance 3 makes it "till_3".
    if (instance == 0) return text;
    text += u'_';
    for (const char digit : std::to_string(instance)) text += static_cast<char16_t>(digit);
    return text;
}

std::u16string ClientWho(std::string_view address, const OnlineClient* client) {
    std::u16string who = platform::Utf8ToWide(address);
    if (client == nullptr) return who + u" (not logged in)";
    using platform::VisibleText;
    return who + u" (operator " + VisibleText(client->operatorName) + u", client " +
           VisibleText(ClientColumnText(client->clientName, client->instance)) + u", usage " +
           VisibleText(client->usageMode) + u")";
}

COnlineClients::COnlineClients(const platform::IClock& clock, IPanelHooks& panel,
                               IMessageBox& messageBox, CListenServer& server,
                               db::IOperationLog& operationLog, platform::CProgramLog* eventLog)
    : m_clock(clock),
      m_panel(panel),
      m_messageBox(messageBox),
      m_server(server),
      m_operationLog(operationLog),
      m_eventLog(eventLog) {}

int COnlineClients::OnLogin(SocketHandle socket, std::u16string_view operatorName,
                            std::u16string_view usageMode, std::u16string_view clientName,
                            std::int32_t instance) {
    const int result = AddClient(operatorName, usageMode, clientName, instance, ClientIdOf(socket));
    if (result == kLoginAccepted) {
        // AddClient puts an accepted client last, so back() is its row. The address is copied now
        // because Kick writes its log line after the connection has been closed.
        for (const auto& connection : m_server.Connections()) {
            if (connection->Socket() == socket)
                m_clients.back().address = connection->PeerAddress();
        }
    }
    m_panel.RedrawPanel();
    return result;
}

// Both refusals come before the first change, so a refused login leaves the list as it was. A
// banned identity is answered kLoginBanned whether or not it is also online.
int COnlineClients::AddClient(std::u16string_view operatorName, std::u16string_view usageMode,
                              std::u16string_view clientName, std::int32_t instance, ClientId id) {
    const std::uint64_t now = m_clock.MonotonicMs();
    // A ban whose time has run out admits the login even before the sweep removes it.
    for (const KickBan& ban : m_bans) {
        // A ban with until at 900,000 still refuses at 899,999 and admits at 900,000.
        if (SameIdentity(ban, operatorName, usageMode, clientName, instance) && now < ban.until) {
            return kLoginBanned;
        }
    }
    for (const OnlineClient& client : m_clients) {
        if (SameIdentity(client, operatorName, usageMode, clientName, instance)) {
            return kLoginAlreadyOnline;
        }
    }
    // Sockets are reused at once: a row left behind by an earlier login of this connection
    // would later be taken for a stranger's.
    std::erase_if(m_clients, [id](const OnlineClient& client) { return client.clientId == id; });
    OnlineClient client;
    client.operatorName = operatorName;
    client.clientName = clientName;
    client.usageMode = usageMode;
    client.instance = instance;
    client.loginTime = LocalTimeText();
    client.updateTime = client.loginTime;
    client.clientId = id;
    // Unlike the id, which comes from a reusable socket handle, this number is not given to a
    // later row; KickClient relies on that.
    client.serial = m_nextSerial++;
    m_clients.push_back(std::move(client));
    return kLoginAccepted;
}

void COnlineClients::OnLogout(SocketHandle socket) { RemoveClientById(ClientIdOf(socket)); }

void COnlineClients::OnClientGone(SocketHandle socket) { RemoveClientById(ClientIdOf(socket)); }

void COnlineClients::RemoveClientById(ClientId id) {
    std::erase_if(m_clients, [id](const OnlineClient& client) { return client.clientId == id; });
    // Redraws even if no row matched, as when the client had already been removed by a kick or a
    // logout.
    m_panel.RedrawPanel();
}

int COnlineClients::OnRefresh(SocketHandle socket) {
    const auto found = FindById(ClientIdOf(socket));
    // No row means the connection has not logged in or its row has been removed; the 0 tells the
    // client that it is not online.
    if (found == m_clients.end()) {
        m_panel.RedrawPanel();
        return 0;
    }
    found->updateTime = LocalTimeText();
    m_panel.InvalidatePanel();
    return 1;
}

bool COnlineClients::KickClient(int row) {
    const auto index = ClientOfVisibleRow(m_panel.ScrollPos(), row, m_clients.size());
    if (!index) return false;
    // Taken before the box opens, since neither the index nor a reference into m_clients can be
    // trusted to mean the same client afterwards.
    const std::uint64_t serial = m_clients[*index].serial;

    m_panel.SetKickState(ButtonState::Hot);
    if (m_messageBox.ShowMessageBox(kKickTitle, kKickQuestion, platform::kMessageBoxStyleQuestion,
                                    platform::kMessageBoxButtonsOkCancel) !=
        platform::kMessageBoxResultOk) {
        return false;
    }
    // The box's loop may have polled the connections meanwhile: the chosen client may be gone,
    // and its row may now hold someone else.
    const auto found =
        std::find_if(m_clients.begin(), m_clients.end(),
                     [serial](const OnlineClient& client) { return client.serial == serial; });
    if (found == m_clients.end()) return false;
    Kick(found);
    return true;
}

// Kicks without asking the operator. The index counts in m_clients itself, not in the panel's
// visible rows, so the scroll position plays no part.
bool COnlineClients::KickListed(std::size_t index) {
    if (index >= m_clients.size()) return false;
    Kick(m_clients.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

void COnlineClients::Kick(std::vector<OnlineClient>::iterator client) {
    // The erase destroys the row and invalidates the iterator, so the rest works on this moved-out
    // value. Row and ban are settled before CloseBySocket, because closing runs the server's
    // OnClosed, which must not find the client still listed.
    const OnlineClient kicked = std::move(*client);
    m_clients.erase(client);
    m_bans.push_back(KickBan{kicked.operatorName, kicked.clientName, kicked.usageMode,
                             kicked.instance, m_clock.MonotonicMs() + kBanMs});
    m_server.CloseBySocket(kicked.clientId);
    m_panel.RedrawPanel();
    m_operationLog.LogOperation(db::kOperationKicked);
    if (m_eventLog != nullptr) {
        m_eventLog->WriteEvent(u"client " + ClientWho(kicked.address, &kicked) +
                                   u" kicked by the operator and banned for ten minutes",
                               platform::LogPriority::Info);
    }
}

// Removes the first expired ban in the list and no more; others go on later calls. A ban that
// lingers past its time refuses nobody, since AddClient compares the time itself.
void COnlineClients::ExpireBans() {
    const std::uint64_t now = m_clock.MonotonicMs();
    const auto expired = std::find_if(m_bans.begin(), m_bans.end(),
                                      [now](const KickBan& ban) { return ban.until < now; });
    if (expired != m_bans.end()) m_bans.erase(expired);
}

const OnlineClient* COnlineClients::FindBySocket(SocketHandle socket) const {
    const auto found = FindIn(m_clients, ClientIdOf(socket));
    // The pointer leads into m_clients and holds only until the list next changes.
    return found == m_clients.end() ? nullptr : &*found;
}

std::vector<OnlineClient>::iterator COnlineClients::FindById(ClientId id) {
    return FindIn(m_clients, id);
}

std::u16string COnlineClients::LocalTimeText() const {
    // Wall-clock time, for display only. Bans run on the monotonic clock, so setting the system
    // time neither shortens nor lengthens them.
    const platform::LocalDateTime now = m_clock.LocalNow();
    std::u16string text;
    AppendNumber(text, now.year, 4);
    text += u'-';
    AppendNumber(text, now.month, 2);
    text += u'-';
    AppendNumber(text, now.day, 2);
    text += u' ';
    AppendNumber(text, now.hour, 2);
    text += u'\uFF1A';  // full-width colon, as the panel shows it
    AppendNumber(text, now.minute, 2);
    return text;
}

}  // namespace ledgerhub::net
