#include "ledgerhub/version/VersionService.h"

#include "ledgerhub/jobs/JobRunner.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/version/UpdateDescriptor.h"
#include "ledgerhub/version/VersionJob.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/EmbeddedProviderData.h"
#include "tests/support/Fifo.h"
#include "tests/support/ProtocolClient.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ledgerhub::version {
namespace {

using namespace std::chrono_literals;

// The console's message queue with the console's meaning of sending: Send returns only once the
// console's thread (here the test's) has handled the message.
class CSentMessages final : public platform::IConsolePost {
public:
    using Handler = std::function<void(unsigned, std::uintptr_t, std::intptr_t)>;

    // Nothing is queued here, so a job that posted its result would fail the test and leave its
    // client without a reply.
    void Post(unsigned, std::uintptr_t, std::intptr_t) override {
        ADD_FAILURE() << "the version job sends its result";
    }
    void Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_waiting.push_back({message, wParam, lParam});
        const std::size_t ticket = m_handled + m_waiting.size();
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_handled >= ticket; });
    }

    // Senders waiting for their messages to be handled.
    std::size_t Waiting() {
        // Messages that HandleSent has already taken are no longer counted, even while their
        // handlers still run.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting.size();
    }

    // Handles what has been sent so far, in order, and lets the senders go on.
    void HandleSent(const Handler& handler) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const std::vector<Message> sent = std::move(m_waiting);
        // A moved-from vector is only guaranteed to be valid, not empty, so it is cleared before
        // new messages are added.
        m_waiting.clear();
        // The handlers run without the lock, so other jobs can queue messages meanwhile; those
        // stay in m_waiting for the next call.
        lock.unlock();
        for (const Message& m : sent) handler(m.message, m.wParam, m.lParam);
        lock.lock();
        m_handled += sent.size();
        m_changed.notify_all();
    }

private:
    struct Message {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };

    // Guards m_waiting and m_handled, which the job threads and the test's thread both use.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Message> m_waiting;
    // Messages handled over all calls of HandleSent; it only grows.
    std::size_t m_handled = 0;
};

// The console's part in a version query: the handler starts the job, the message sends the reply.
class CVersionConsole final : public test::CRecordingHandler {
public:
    CVersionConsole(const platform::IClock& clock, CVersionService& service)
        : CRecordingHandler(clock), m_service(service) {}

    // Runs on the test's thread from within HandleSent. wParam leads to the job's result and
    // lParam is the serial of the connection that asked, which is how replies find their clients
    // when several queries run at once. An unexpected message returns at the assertion, with no
    // reply sent and the service not told.
    void OnVersionsReady(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
        ASSERT_EQ(message, platform::WM_VERSIONS_READY);
        const VersionQueryResult& result = VersionResultOf(wParam);
        // Copied so that a test can look at the whole texts afterwards, before the reply frame
        // limits them.
        lastResult = result;
        SendVersionsReply(static_cast<platform::ConnectionSerial>(lParam), result.flag == 1,
                          result.updateVersion, result.databaseVersion);
        m_service.OnVersionsReplied();
    }

    VersionQueryResult lastResult;
    std::size_t queriesRead = 0;

protected:
    // Only version queries depend on the service having room; other commands are ready at any
    // time.
    bool ReadyFor(std::uint16_t command) const override {
        return command != net::CMD_GET_VERSIONS || m_service.CanTakeQuery();
    }
    void OnGetVersions(platform::ConnectionSerial client, std::u16string_view store,
                       std::u16string_view text) override {
        // Counts queries handed to the service, whether or not their jobs have started.
        ++queriesRead;
        m_service.OnGetVersions(client, store, text);
    }

private:
    CVersionService& m_service;
};

struct Versions {
    std::uint16_t length = 0;
    std::uint16_t flag = 0;
    std::u16string updateVersion;
    std::u16string databaseVersion;

    bool operator==(const Versions&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Versions. It makes failed comparisons print readable texts.
void PrintTo(const Versions& v, std::ostream* out) {
    *out << "{" << v.length << ", " << v.flag << ", \"" << platform::WideToUtf8(v.updateVersion)
         << "\", \"" << platform::WideToUtf8(v.databaseVersion) << "\"}";
}

// A read reply: its length, 1 and the two texts.
Versions ReadReply(std::u16string updateVersion, std::u16string databaseVersion) {
    // Three units come before the texts and each text takes one more than its characters: "4.0.1"
    // and "8.2" give 5 + 5 + 3 = 13. The length is computed before the strings are moved away.
    const auto length =
        static_cast<std::uint16_t>(5 + updateVersion.size() + databaseVersion.size());
    return {length, 1, std::move(updateVersion), std::move(databaseVersion)};
}
// A reply with flag 0 ends after its first three units and carries no texts.
const Versions kNotRead{3, 0, u"", u""};

// The XML declaration follows the opening parenthesis directly because it must be the very first
// thing in the document.
const char kDescriptor[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<update><version ver="4.0.1"/></update>)";

class VersionServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_console.Listen(0));
        ASSERT_TRUE(test::ConnectAccepted(m_console, m_client));
        // The two databases get different versions, so a reply shows which of them was read.
        for (const auto& [database, version] : {std::pair{"VRN_Data", "8.2"}, {"VRN_Demo", "7.5"}})
            ASSERT_EQ(
                m_data
                    .Ctl({"exec", database,
                          std::string("insert into tblUpdate(ID, dbversion) values (1000, '") +
                              version + "')"})
                    .exitCode,
                0);
    }
    // Jobs use the fixture's members, so the runner is stopped before those are destroyed.
    void TearDown() override { EXPECT_TRUE(m_runner.Stop(30s)); }

    // Opening the stream truncates the file, so each call replaces the last descriptor. The
    // temporary stream closes at the end of the statement, before a query can read the file.
    void WriteDescriptor(const std::string& bytes) const {
        std::ofstream(m_work.File(std::string(kUpdateDescriptorName)), std::ios::binary) << bytes;
    }

    // Polls the console and answers what the jobs send until the client has its reply.
    Versions Answer(test::CProtocolClient& client, CVersionConsole& console) {
        // Every cycle handles all waiting messages, including those for other clients; their
        // replies stay with their own connections until read.
        std::optional<test::CReply> reply;
        const bool arrived = test::CycleUntil(
            [&] {
                console.Poll();
                m_messages.HandleSent(
                    [&](unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
                        console.OnVersionsReady(message, wParam, lParam);
                    });
            },
            [&] { return (reply = client.TryRead()).has_value(); }, 120'000);
        EXPECT_TRUE(arrived) << "no reply";
        // An empty Versions has length 0, which matches neither kNotRead nor anything ReadReply
        // builds, so a caller's comparison with those fails too.
        if (!arrived) return {};
        EXPECT_EQ(reply->Command(), net::CMD_GET_VERSIONS_REPLY);
        std::size_t unit = 3;
        // Braced initialisers are evaluated left to right, so the first Text call reads the update
        // version and moves unit on to the database version. With "4.0.1" and "8.2", unit goes
        // from 3 to 9 to 13, the reply's length.
        Versions versions{reply->Length(), reply->U16(2), reply->Text(unit), reply->Text(unit)};
        if (versions.flag == 1) {
            EXPECT_EQ(unit, versions.length);
        }
        return versions;
    }

    Versions Ask(std::u16string_view store, test::CProtocolClient& client,
                 CVersionConsole& console) {
        EXPECT_TRUE(client.Send(test::GetVersionsRequest(store, u"whatever the client says")));
        return Answer(client, console);
    }
    Versions Ask(std::u16string_view store) { return Ask(store, m_client, m_console); }

    // The order of declaration matters: the service is built from m_messages, m_work and m_runner,
    // and the console keeps a reference to the service, so each must come after what it uses.
    test::CEmbeddedProviderData m_data;
    test::CTempFolder m_work;
    test::CFakeClock m_clock;
    CSentMessages m_messages;
    jobs::CJobRunner m_runner;
    CVersionService m_service{m_messages, m_work.Path(), m_runner.Launcher()};
    CVersionConsole m_console{m_clock, m_service};
    test::CProtocolClient m_client;
};

// Only the full name of the demo store leads to VRN_Demo; an empty name and the mere beginning
// "体验" both fall back to VRN_Data.
TEST_F(VersionServiceTest, RepliesWithTheStoresDatabaseVersion) {
    WriteDescriptor(kDescriptor);
    const std::pair<std::u16string, Versions> cases[] = {
        {u"我的店铺", ReadReply(u"4.0.1", u"8.2")},
        {u"体验店铺", ReadReply(u"4.0.1", u"7.5")},
        {u"", ReadReply(u"4.0.1", u"8.2")},
        {u"体验", ReadReply(u"4.0.1", u"8.2")},
    };
    for (const auto& [store, expected] : cases) {
        EXPECT_EQ(Ask(store), expected) << platform::WideToUtf8(store);
    }
}

// A missing ver attribute, another root element and malformed XML each give an empty text. The
// flag stays 1, as a bad descriptor does not make the query fail.
TEST_F(VersionServiceTest, UpdateVersionIsTheFirstVersionInsideUpdate) {
    const std::pair<std::string, std::u16string> cases[] = {
        {"<update><note ver=\"1\"/><version ver=\"4.0.1\"/><version ver=\"9.9\"/></update>",
         u"4.0.1"},
        {"<?xml version=\"1.0\" encoding=\"GBK\"?><update><version ver=\"" +
             platform::WideToAnsi(u"4.0.1 正式版") + "\"/></update>",
         u"4.0.1 正式版"},
        {"<update><version/></update>", u""},
        {"<setup><version ver=\"4.0.1\"/></setup>", u""},
        {"<update><version ver=\"4.0.1\"></update>", u""},
    };
    for (const auto& [descriptor, expected] : cases) {
        WriteDescriptor(descriptor);
        const Versions reply = Ask(u"我的店铺");
        EXPECT_EQ(reply.updateVersion, expected) << descriptor;
        EXPECT_EQ(reply.flag, 1) << descriptor;
    }
}

// The descriptor's text is 254 + 2 = 256 UTF-16 units. A cut at 255 would keep only the first half
// of the pair, so that half goes too and 254 remain. The 300 plain characters from the database
// are cut to exactly 255, and the row with ID 2000 is expected to win over the one with ID 1000
// from SetUp.
TEST_F(VersionServiceTest, LongVersionsAreCutTo255Units) {
    // Half a surrogate pair is no character.
    WriteDescriptor("<update><version ver=\"" + std::string(254, '9') + "\U00020000\"/></update>");
    ASSERT_EQ(m_data
                  .Ctl({"exec", "VRN_Data",
                        "insert into tblUpdate(ID, dbversion) values (2000, '" +
                            std::string(300, 'x') + "')"})
                  .exitCode,
              0);
    const Versions reply = Ask(u"我的店铺");
    EXPECT_EQ(m_console.lastResult.updateVersion, std::u16string(254, u'9'));
    EXPECT_EQ(m_console.lastResult.databaseVersion, std::u16string(255, u'x'));
    // The reply frame holds what fits.
    EXPECT_EQ(reply.flag, 1);
    EXPECT_EQ(reply.length, net::kReplyUnits);
}

// Whatever is absent only empties its own text: the other version still arrives and the flag stays
// 1.
TEST_F(VersionServiceTest, MissingDescriptorAndEmptyTableGiveEmptyTexts) {
    EXPECT_EQ(Ask(u"我的店铺"), ReadReply(u"", u"8.2"));
    ASSERT_EQ(m_data.Ctl({"exec", "VRN_Data", "delete from tblUpdate"}).exitCode, 0);
    EXPECT_EQ(Ask(u"我的店铺"), ReadReply(u"", u""));
    // A store database that is gone gives no connection, and so no database version.
    WriteDescriptor(kDescriptor);
    ASSERT_EQ(m_data.Ctl({"drop-db", "VRN_Demo"}).exitCode, 0);
    EXPECT_EQ(Ask(u"体验店铺"), ReadReply(u"4.0.1", u""));
}

TEST_F(VersionServiceTest, ADescriptorThatIsNoFileOfItsOwnReadsAsEmpty) {
    const std::string descriptor = m_work.File(std::string(kUpdateDescriptorName));
    {
        // Opening a FIFO for reading normally blocks until a writer appears, so a plain open could
        // hang the job here.
        test::CFifo fifo(descriptor);
        ASSERT_TRUE(fifo.Made());
        EXPECT_EQ(Ask(u"我的店铺"), ReadReply(u"", u"8.2"));
        EXPECT_FALSE(fifo.Released());
    }
    const std::string elsewhere = m_work.File("elsewhere.xml");
    std::ofstream(elsewhere, std::ios::binary) << kDescriptor;
    // /dev/zero never ends and /dev/tty may wait for input. The third target is a valid
    // descriptor, so an empty version there shows that the link itself is refused, not the content
    // behind it.
    for (const std::string& target :
         {std::string("/dev/zero"), std::string("/dev/tty"), elsewhere}) {
        SCOPED_TRACE(target);
        // create_symlink fails if the path exists. Removing a link leaves its target alone, and
        // removing a missing file is no error.
        std::filesystem::remove(descriptor);
        std::filesystem::create_symlink(target, descriptor);
        EXPECT_EQ(Ask(u"我的店铺"), ReadReply(u"", u"8.2"));
    }
}

// The descriptor is readable, yet flag 0 is expected with no update version. The service gets its
// own console and client, but shares the fixture's queue and runner.
TEST_F(VersionServiceTest, WithoutTheLibraryTheReplyIsZeroAlone) {
    WriteDescriptor(kDescriptor);
    CVersionService service(m_messages, m_work.Path(), m_runner.Launcher(), u"NoSuchProvider.dll");
    CVersionConsole console(m_clock, service);
    ASSERT_TRUE(console.Listen(0));
    test::CProtocolClient client;
    ASSERT_TRUE(test::ConnectAccepted(console, client));
    EXPECT_EQ(Ask(u"我的店铺", client, console), kNotRead);
}

TEST_F(VersionServiceTest, QueriesRunSideBySide) {
    WriteDescriptor(kDescriptor);
    test::CProtocolClient real, demo;
    ASSERT_TRUE(test::ConnectAccepted(m_console, real));
    ASSERT_TRUE(test::ConnectAccepted(m_console, demo));
    ASSERT_TRUE(real.Send(test::GetVersionsRequest(u"我的店铺", u"")));
    ASSERT_TRUE(demo.Send(test::GetVersionsRequest(u"体验店铺", u"")));
    // Both jobs wait in their send at once, so neither waited for the other to end.
    ASSERT_TRUE(test::CycleUntil([&] { m_console.Poll(); },
                                 [&] { return m_messages.Waiting() == 2; }, 120'000));
    // This call handles both waiting messages, so the reply for demo is already sent when the next
    // line asks for it.
    EXPECT_EQ(Answer(real, m_console), ReadReply(u"4.0.1", u"8.2"));
    EXPECT_EQ(Answer(demo, m_console), ReadReply(u"4.0.1", u"7.5"));
}

TEST_F(VersionServiceTest, ManyQueriesAtOnceRunAFewAtATimeAndAllAreAnswered) {
    WriteDescriptor(kDescriptor);
    constexpr std::size_t kClients = 6;
    constexpr std::size_t kQueriesEach = 4;
    std::vector<test::CProtocolClient> clients(kClients);
    for (auto& client : clients) {
        ASSERT_TRUE(test::ConnectAccepted(m_console, client));
        for (std::size_t i = 0; i < kQueriesEach; ++i)
            ASSERT_TRUE(client.Send(test::GetVersionsRequest(u"我的店铺", u"")));
    }
    // Until a result is handled, every job that started waits in its send: once every query has
    // been read and every started job waits, none is left to start on its own.
    const bool settled =
        test::CycleUntil([&] { m_console.Poll(); },
                         [&] {
                             // Only Poll runs in this loop, so no result is handled and no running
                             // job can finish. All 24 queries must be read while just
                             // kMaxRunningQueries jobs run.
                             return m_console.queriesRead == kClients * kQueriesEach &&
                                    m_messages.Waiting() == m_runner.Running();
                         },
                         120'000);
    EXPECT_TRUE(settled);
    EXPECT_EQ(m_runner.Running(), CVersionService::kMaxRunningQueries);
    // Answer now handles results as well, so the queries that were held back get their turn; each
    // client must receive all four of its replies.
    for (auto& client : clients) {
        for (std::size_t i = 0; i < kQueriesEach; ++i)
            EXPECT_EQ(Answer(client, m_console), ReadReply(u"4.0.1", u"8.2"));
    }
}

}  // namespace
}  // namespace ledgerhub::version
