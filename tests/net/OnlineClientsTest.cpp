/*
 * Exercises the console's list of online clients from outside: requests go over protocol
 * connections, and the rows, bans and connections are then read straight from the console. The
 * fixture starts the console listening, Connect adds a client, and Ask sends one request and polls
 * the console for the reply. Clock, panel and message box are fakes that the tests set and read,
 * so idle limits and ten-minute bans pass without waiting. The kick tests use the same fixture but
 * call KickClient directly, since a kick starts at the console and not on the wire.
 */
#include "ledgerhub/net/OnlineClients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ledgerhub/platform/FileSystem.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/OnlineConsole.h"
#include "tests/support/ProtocolClient.h"
#include "tests/support/TempFolder.h"

namespace ledgerhub::test {
namespace {

class CFakePanel final : public net::IPanelHooks {
public:
    void RedrawPanel() override { ++redraws; }
    void InvalidatePanel() override { ++invalidates; }
    int ScrollPos() const override { return scrollPos; }
    void SetKickState(net::ButtonState state) override { kickStates.push_back(state); }

    int redraws = 0;
    int invalidates = 0;
    // Ten units make one row: with 20 here, panel row 4 means list index 20 / 10 + 4 = 6.
    int scrollPos = 0;
    std::vector<net::ButtonState> kickStates;
};

class CFakeMessageBox final : public net::IMessageBox {
public:
    // Owns copies of the texts, because the views passed to ShowMessageBox need not outlive the
    // call.
    struct Shown {
        std::u16string title;
        std::u16string text;
        unsigned style;
        unsigned buttons;
        bool operator==(const Shown&) const = default;
    };

    int ShowMessageBox(std::u16string_view title, std::u16string_view text, unsigned style,
                       unsigned buttons) override {
        shown.push_back({std::u16string(title), std::u16string(text), style, buttons});
        // The console's timers go on while the box is open.
        if (whileOpen) whileOpen();
        // Read after the hook has run, so whileOpen may still change the answer.
        return answer;
    }

    std::vector<Shown> shown;
    int answer = platform::kMessageBoxResultOk;
    // Empty unless a test sets it; ShowMessageBox checks first, as calling an empty std::function
    // throws.
    std::function<void()> whileOpen;
};

struct Identity {
    std::u16string operatorName;
    std::u16string usageMode;
    std::u16string clientName;
    std::int32_t instance;
};

const Identity kCashier{u"收银员", u"零售", u"收银台1", 1};

class OnlineClientsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(console.Listen(0)); }

    CProtocolClient& Connect() {
        // Held by pointer so that the reference returned here stays valid when the vector grows.
        // Clients stay in order of connection, which lets the tests find one by index.
        clients.push_back(std::make_unique<CProtocolClient>());
        EXPECT_TRUE(ConnectAccepted(console, *clients.back()));
        return *clients.back();
    }

    // The reply to one request, as (length, command, value).
    std::vector<std::uint16_t> Ask(CProtocolClient& client,
                                   const std::vector<std::uint8_t>& bytes) {
        EXPECT_TRUE(client.Send(bytes));
        const auto reply = PollForReply(console, client);
        // An empty vector equals none of the expected triples, so a missing reply fails the
        // caller's comparison instead of being dereferenced.
        if (!reply) return {};
        return {reply->Length(), reply->Command(), reply->U16(2)};
    }

    std::vector<std::uint16_t> Login(CProtocolClient& client, const Identity& who) {
        return Ask(client,
                   LoginRequest(who.operatorName, who.usageMode, who.clientName, who.instance));
    }

    // Names in list order, which the tests rely on: a new login goes to the end, and a removed row
    // leaves the others in their order.
    std::vector<std::u16string> OnlineOperators() const {
        std::vector<std::u16string> names;
        for (const auto& row : console.clients.Clients()) names.push_back(row.operatorName);
        return names;
    }

    CFakeClock clock;
    CFakePanel panel;
    CFakeMessageBox box;
    test::CTempFolder logFolder;
    platform::CProgramLog eventLog{logFolder.Path()};
    // Declared after the clock, panel, box and log it is built from, and before the clients.
    // Destruction runs in reverse, so the clients go first and the console goes before the things
    // it was given.
    COnlineConsole console{clock, panel, box, &eventLog};
    std::vector<std::unique_ptr<CProtocolClient>> clients;
};

const std::vector<std::uint16_t> kAccepted{3, net::CMD_LOGIN_REPLY, 1};
const std::vector<std::uint16_t> kRefused{3, net::CMD_LOGIN_REPLY, 0};
// Also the answer to a login barred by a ban, which tells it apart from kRefused, the answer when
// the identity is already online.
const std::vector<std::uint16_t> kLoggedOut{2, net::CMD_LOGOUT_REPLY, 0};

TEST_F(OnlineClientsTest, LoginLogoutAndRefreshOverTheWire) {
    CProtocolClient& first = Connect();
    CProtocolClient& second = Connect();
    const auto login = LoginRequest(kCashier.operatorName, kCashier.usageMode, kCashier.clientName,
                                    kCashier.instance);
    struct Step {
        const char* what;
        CProtocolClient& client;
        std::vector<std::uint8_t> request;
        std::vector<std::uint16_t> reply;
        // Rows in the online list once the reply has arrived.
        std::size_t rows;
    };
    // The steps share one console and build on each other, so their order matters: the second
    // client has no row to refresh because its login was just refused, and the last step leaves
    // the single row examined below.
    const std::vector<Step> steps = {
        {"login", first, login, kAccepted, 1},
        {"same identity, same connection", first, login, kRefused, 1},
        {"same identity, other connection", second, login, kRefused, 1},
        {"refresh without a row",
         second,
         BareRequest(net::CMD_REFRESH),
         {3, net::CMD_REFRESH_REPLY, 0},
         1},
        {"logout", first, BareRequest(net::CMD_LOGOUT), kLoggedOut, 0},
        {"refresh after logout",
         first,
         BareRequest(net::CMD_REFRESH),
         {3, net::CMD_REFRESH_REPLY, 0},
         0},
        {"login after logout", first, login, kAccepted, 1},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(Ask(step.client, step.request), step.reply) << step.what;
        EXPECT_EQ(console.clients.Clients().size(), step.rows) << step.what;
    }

    // A reference, not a copy: the refresh further down must show up through it, so nothing that
    // adds or removes rows may come in between.
    const net::OnlineClient& row = console.clients.Clients().front();
    EXPECT_EQ(row.operatorName, kCashier.operatorName);
    EXPECT_EQ(row.usageMode, kCashier.usageMode);
    EXPECT_EQ(row.clientName, kCashier.clientName);
    EXPECT_EQ(row.instance, kCashier.instance);
    EXPECT_EQ(row.clientId, net::ClientIdOf(console.Connections().front()->Socket()));
    // The colon between hour and minute is the full-width one, and both numbers have two digits;
    // an ASCII colon would not match.
    EXPECT_EQ(row.loginTime, u"2024-03-05 09：07");
    EXPECT_EQ(row.updateTime, row.loginTime);

    clock.local = {.year = 2025, .month = 12, .day = 31, .hour = 23, .minute = 59};
    // Taken after the logins, so that the difference counts the refresh alone.
    const int invalidates = panel.invalidates;
    EXPECT_EQ(Ask(first, BareRequest(net::CMD_REFRESH)),
              (std::vector<std::uint16_t>{3, net::CMD_REFRESH_REPLY, 1}));
    EXPECT_EQ(row.updateTime, u"2025-12-31 23：59");
    EXPECT_EQ(row.loginTime, u"2024-03-05 09：07");
    EXPECT_EQ(panel.invalidates, invalidates + 1);
    // Neither the logout nor the refused login closed a connection.
    EXPECT_EQ(console.Connections().size(), 2u);
}

TEST_F(OnlineClientsTest, IdentityNeedsAllFourValuesEqual) {
    CProtocolClient& client = Connect();
    ASSERT_EQ(Login(client, kCashier), kAccepted);
    const std::vector<Identity> others = {
        {u"收银员2", kCashier.usageMode, kCashier.clientName, kCashier.instance},
        {kCashier.operatorName, u"批发", kCashier.clientName, kCashier.instance},
        {kCashier.operatorName, kCashier.usageMode, u"收银台2", kCashier.instance},
        {kCashier.operatorName, kCashier.usageMode, kCashier.clientName, 2},
    };
    // Each identity differs from the cashier in one value and gets its own connection; on a shared
    // one, each login would replace the row before it and the count would stay at 1 instead of
    // reaching 1 + 4 = 5.
    for (const Identity& other : others) EXPECT_EQ(Login(Connect(), other), kAccepted);
    EXPECT_EQ(console.clients.Clients().size(), 5u);
}

TEST_F(OnlineClientsTest, ClosedConnectionTakesItsRow) {
    CProtocolClient& first = Connect();
    CProtocolClient& second = Connect();
    ASSERT_EQ(Login(first, kCashier), kAccepted);
    ASSERT_EQ(Login(second, {u"店长", u"零售", u"后台", 1}), kAccepted);
    first.Close();
    // The client closes without a logout, so the row goes only once the console has noticed the
    // closed connection.
    ASSERT_TRUE(PollUntil(console, [&] { return console.clients.Clients().size() == 1; }));
    EXPECT_EQ(OnlineOperators(), std::vector<std::u16string>{u"店长"});
}

TEST_F(OnlineClientsTest, AConnectionHoldsOneRowAndTakesItWhenItCloses) {
    CProtocolClient& shared = Connect();
    const Identity manager{u"店长", u"零售", u"后台", 1};
    ASSERT_EQ(Login(shared, kCashier), kAccepted);
    // A second identity on the same connection takes the place of the first.
    ASSERT_EQ(Login(shared, manager), kAccepted);
    EXPECT_EQ(OnlineOperators(), std::vector<std::u16string>{u"店长"});
    // Accepted only because the cashier's row was replaced; had it stayed, this would be a
    // duplicate identity and be refused.
    EXPECT_EQ(Login(Connect(), kCashier), kAccepted);
    EXPECT_EQ(OnlineOperators(), (std::vector<std::u16string>{u"店长", u"收银员"}));

    // The manager's row is first in the list, as just checked. The id must be read before the
    // close takes the row away.
    const net::ClientId sharedId = console.clients.Clients().front().clientId;
    shared.Close();
    ASSERT_TRUE(PollUntil(console, [&] { return console.clients.Clients().size() == 1; }));
    // The next connection is likely to get the same socket number: it is no one's row.
    CProtocolClient& stranger = Connect();
    EXPECT_EQ(Ask(stranger, BareRequest(net::CMD_REFRESH)),
              (std::vector<std::uint16_t>{3, net::CMD_REFRESH_REPLY, 0}));
    for (const auto& row : console.clients.Clients()) EXPECT_NE(row.clientId, sharedId);
    EXPECT_EQ(Login(stranger, manager), kAccepted);
}

TEST_F(OnlineClientsTest, ReconnectIsRefusedUntilTheOldConnectionGoesIdle) {
    CProtocolClient& dropped = Connect();  // goes silent without closing
    ASSERT_EQ(Login(dropped, kCashier), kAccepted);
    CProtocolClient& again = Connect();
    EXPECT_EQ(Login(again, kCashier), kRefused);
    // The keepalive in the middle separates the two connections: after the next step the dropped
    // one has been silent for 20,000 + 10,001 = 30,001 ms, the other for only 10,001 ms, so just
    // the first goes idle.
    clock.nowMs += 20'000;
    ASSERT_EQ(Ask(again, BareRequest(net::CMD_KEEPALIVE)),
              (std::vector<std::uint16_t>{2, net::CMD_KEEPALIVE_REPLY, 0}));
    clock.nowMs += 10'001;
    ASSERT_TRUE(PollUntil(console, [&] { return dropped.PeerClosed(); }));
    EXPECT_TRUE(console.clients.Clients().empty());
    // The same request as the refused one above; it passes now because the row left together with
    // the idle connection.
    EXPECT_EQ(Login(again, kCashier), kAccepted);
}

class KickTest : public OnlineClientsTest {
protected:
    std::vector<std::u16string> LoggedCodes() const { return console.operationLog.codes; }

    // Logs in clients named "c0", "c1", ... on connections of their own.
    void LoginNumbered(int count) {
        for (int i = 0; i < count; ++i) {
            // One digit per name, so count may be at most 10: index 6 gives "c6", but u'0' + 10 is
            // already a colon. The cast is needed because braces do not allow narrowing from int.
            const std::u16string name = {u'c', static_cast<char16_t>(u'0' + i)};
            // A failed ASSERT leaves this helper only; the calling test goes on.
            ASSERT_EQ(Login(Connect(), {name, u"零售", u"台", 1}), kAccepted) << i;
        }
    }
};

TEST_F(KickTest, KicksTheClientOfTheScrolledRowBansAndDisconnectsIt) {
    LoginNumbered(8);
    // Scrolled down by two rows, so row 4 of the panel is c6 and not c4.
    panel.scrollPos = 20;
    const int redraws = panel.redraws;

    ASSERT_TRUE(console.clients.KickClient(4));

    EXPECT_EQ(box.shown,
              (std::vector<CFakeMessageBox::Shown>{
                  {u"确认踢出", u"被踢出后该用户在10分钟内不可以连接，您确认吗？", 0x20, 1}}));
    EXPECT_EQ(panel.kickStates, std::vector<net::ButtonState>{net::ButtonState::Hot});
    EXPECT_EQ(OnlineOperators(),
              (std::vector<std::u16string>{u"c0", u"c1", u"c2", u"c3", u"c4", u"c5", u"c7"}));
    ASSERT_EQ(console.clients.Bans().size(), 1u);
    const net::KickBan& ban = console.clients.Bans().front();
    EXPECT_EQ(ban.operatorName, u"c6");
    // The end of the ban is a point on the console's clock, not a duration: 600,000 ms are the ten
    // minutes named in the question.
    EXPECT_EQ(ban.until, clock.nowMs + 600'000);
    EXPECT_GT(panel.redraws, redraws);
    EXPECT_EQ(console.Connections().size(), 7u);
    // The console has already dropped the connection, but the client learns of it only by polling.
    // Index 6 is c6, as LoginNumbered connects in order; its neighbour must stay connected.
    EXPECT_TRUE(PollUntil(console, [&] { return clients[6]->PeerClosed(); }));
    EXPECT_FALSE(clients[5]->PeerClosed());
    EXPECT_EQ(LoggedCodes(), std::vector<std::u16string>{u"3302"});
    // Who was kicked, with the address the online list kept from the login.
    const std::string log = platform::ReadWholeFile(eventLog.FilePath(), 1 << 20).value_or("");
    // Skips the 24 characters in front of the entry's text. The min keeps substr from throwing
    // when the log is shorter or could not be read; the comparison then fails instead. Client name
    // and instance are joined by an underscore.
    EXPECT_EQ(log.substr(std::min<std::size_t>(log.size(), 24)),
              "[6] client 127.0.0.1 (operator c6, client 台_1, usage 零售) kicked by the operator "
              "and banned for ten minutes\n");
}

TEST_F(KickTest, NothingHappensWithoutAClientOrAConfirmation) {
    LoginNumbered(3);
    struct Case {
        int scrollPos;
        int row;
        int answer;
        bool asks;
    };
    // With three clients the valid indexes are 0 to 2. Scroll 30 and row 0 give index 3, so no box
    // appears; scroll 10 and row 1 give index 2, so the question is asked and its answer declines.
    const std::vector<Case> cases = {
        {0, 3, platform::kMessageBoxResultOk, false},   // below the last client
        {30, 0, platform::kMessageBoxResultOk, false},  // scrolled past the end
        {0, -1, platform::kMessageBoxResultOk, false},
        {0, 1, 2, true},  // cancelled
        {10, 1, 0, true},
    };
    for (const Case& c : cases) {
        panel.scrollPos = c.scrollPos;
        box.answer = c.answer;
        // Cleared for each case, so the size below counts only this case's boxes.
        box.shown.clear();
        EXPECT_FALSE(console.clients.KickClient(c.row)) << c.scrollPos << "/" << c.row;
        EXPECT_EQ(box.shown.size(), c.asks ? 1u : 0u) << c.scrollPos << "/" << c.row;
    }
    EXPECT_EQ(console.clients.Clients().size(), 3u);
    EXPECT_TRUE(console.clients.Bans().empty());
    EXPECT_EQ(console.Connections().size(), 3u);
    EXPECT_TRUE(LoggedCodes().empty());
}

TEST_F(KickTest, ClientLeavingDuringTheQuestionIsNotKicked) {
    LoginNumbered(2);
    // While the box is open, c1 logs out and a newcomer takes its row.
    box.whileOpen = [&] {
        EXPECT_EQ(Ask(*clients[1], BareRequest(net::CMD_LOGOUT)), kLoggedOut);
        EXPECT_EQ(Login(Connect(), {u"新", u"零售", u"台", 1}), kAccepted);
    };
    // Row 1 is occupied again when the box closes, but by someone the operator was not asked
    // about. The kick has to follow the client and not the row number.
    EXPECT_FALSE(console.clients.KickClient(1));
    EXPECT_EQ(OnlineOperators(), (std::vector<std::u16string>{u"c0", u"新"}));
    EXPECT_TRUE(console.clients.Bans().empty());
    // c0, the newcomer and c1, whose logout gave up its row but not its connection.
    EXPECT_EQ(console.Connections().size(), 3u);
    EXPECT_TRUE(LoggedCodes().empty());
}

TEST_F(KickTest, BanBarsExactlyTheKickedIdentityForTenMinutes) {
    ASSERT_EQ(Login(Connect(), kCashier), kAccepted);
    const std::uint64_t kickedAt = clock.nowMs;
    ASSERT_TRUE(console.clients.KickClient(0));

    // Connections are made after the jump in time, so the idle rule leaves them alone.
    clock.nowMs = kickedAt + 599'999;
    CProtocolClient& back = Connect();
    EXPECT_EQ(Login(back, kCashier), kLoggedOut);
    // The barred login leaves the connection open and usable, and the same connection logs in
    // below once the ban is over.
    EXPECT_EQ(Ask(back, BareRequest(net::CMD_KEEPALIVE)),
              (std::vector<std::uint16_t>{2, net::CMD_KEEPALIVE_REPLY, 0}));
    EXPECT_EQ(Login(Connect(), {u"别人", kCashier.usageMode, kCashier.clientName, 1}), kAccepted);
    EXPECT_EQ(Login(Connect(), {kCashier.operatorName, kCashier.usageMode, kCashier.clientName, 2}),
              kAccepted);

    // The sweep has not run, and the ban admits the login all the same.
    clock.nowMs = kickedAt + 600'000;
    EXPECT_EQ(Login(back, kCashier), kAccepted);
    // The expired ban is still listed, so the login was decided by the time and not by the ban's
    // presence in the list.
    EXPECT_EQ(console.clients.Bans().size(), 1u);
}

TEST_F(KickTest, SweepEndsOneExpiredBanAtATime) {
    LoginNumbered(2);
    ASSERT_TRUE(console.clients.KickClient(0));
    clock.nowMs += 1'000;
    // Row 0 again: c1 moved up when c0 was removed. Its ban ends 1,000 ms after the first.
    ASSERT_TRUE(console.clients.KickClient(0));
    const std::uint64_t secondUntil = console.clients.Bans()[1].until;

    clock.nowMs = secondUntil;  // both ran out: the first earlier, the second just now
    console.clients.ExpireBans();
    ASSERT_EQ(console.clients.Bans().size(), 1u);
    EXPECT_EQ(console.clients.Bans()[0].operatorName, u"c1");
    console.clients.ExpireBans();
    // The sweep needs an end strictly before the current time, whereas a login is admitted from
    // the very millisecond the ban ends.
    EXPECT_EQ(console.clients.Bans().size(), 1u);  // not below the current time yet
    clock.nowMs += 10'000;
    console.clients.ExpireBans();
    EXPECT_TRUE(console.clients.Bans().empty());
    EXPECT_EQ(LoggedCodes(), (std::vector<std::u16string>{u"3302", u"3302"}));
}

}  // namespace
}  // namespace ledgerhub::test
