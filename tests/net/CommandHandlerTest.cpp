/*
 * Checks how the server's command handler turns bytes from a client into handler calls and handler
 * results into reply frames, over a real socket connection. The fixture connects one client to a
 * recording server whose cycles run only when a test drives them. Requests go in as raw bytes,
 * calls are read from server.calls, and replies come back as whole frames of 16-bit units. Tables
 * of cases cover well-formed requests, malformed frames and the replies of long jobs; single tests
 * cover split and joined frames, long frames and peers that read slowly, stop reading or leave.
 */
#include "ledgerhub/net/CommandHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/net/NetTestSupport.h"
#include "tests/support/ProtocolClient.h"

namespace ledgerhub::test {
namespace {

using Units = std::vector<std::uint16_t>;
using Frames = std::vector<Units>;

// Whole frames are compared as lists of numbers, so a failure shows the length and command units
// and any zeros in the body.
Units UnitsOf(const CReply& reply) {
    const std::u16string units = reply.Units(0, reply.bytes.size() / 2);
    return Units(units.begin(), units.end());
}

// A whole frame: length, command, body.
Units Frame(std::uint16_t command, const Units& body = {}) {
    // The length counts units, not bytes, and includes itself and the command: an empty body gives
    // 2, a body of one unit gives 3.
    Units frame{static_cast<std::uint16_t>(body.size() + 2), command};
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

Units Text(std::u16string_view text) { return Units(text.begin(), text.end()); }

Units Join(std::initializer_list<Units> parts) {
    Units joined;
    for (const Units& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// The text in a slot of `units` units.
Units Slot(std::u16string_view text, std::size_t units) {
    // Cuts first and pads with zeros afterwards. "ab" in 4 units gives a, b, 0, 0, while a text of
    // 4 or more units fills the slot and leaves no terminator.
    Units slot = Text(text.substr(0, units));
    slot.resize(units, 0);
    return slot;
}

// A packed text takes its own length plus one zero unit, so an empty one is a single zero.
Units Packed(std::u16string_view text) { return Join({Text(text), {0}}); }

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> first,
                                 const std::vector<std::uint8_t>& second) {
    // The first argument is a copy, so the caller's request stays as it was and can be sent again.
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

const std::u16string kRealStore = u"我的店铺";
const std::u16string kDemoStore = u"体验店铺";
const Units kKeepAliveReply = {2, 6};

class CommandHandlerTest : public ::testing::Test {
protected:
    // The assertions stop a test whose connection was not accepted. ServerSocket() and
    // ServerSerial() take the first connection and must not be called while the list is empty.
    void SetUp() override {
        ASSERT_TRUE(server.Listen(0));
        ASSERT_TRUE(ConnectAccepted(server, client));
    }

    platform::SocketHandle ServerSocket() const { return server.Connections().front()->Socket(); }
    platform::ConnectionSerial ServerSerial() const {
        return server.Connections().front()->Serial();
    }

    // Sends the bytes followed by a keepalive and returns the frames received up to and
    // including the keepalive's reply, which shows that nothing more is coming.
    Frames Exchange(const std::vector<std::uint8_t>& bytes, std::size_t framesBefore) {
        // The server answers a connection's frames in order, so once the keepalive's reply has
        // arrived every direct reply to the bytes before it has arrived too. A surplus reply shows
        // up as an extra frame, not as something the test missed.
        EXPECT_TRUE(client.Send(Concat(bytes, BareRequest(5))));
        return ReadFrames(framesBefore + 1);
    }

    Frames ReadFrames(std::size_t count) { return ReadFramesFrom(client, count); }

    // Waits as long as frames keep coming, however slowly the machine moves them.
    Frames ReadFramesFrom(CProtocolClient& reader, std::size_t count) {
        // Each wait ends as soon as one new frame is there, and the next starts afresh, so the
        // time limit applies to a pause and not to the whole transfer. A wait that brings nothing
        // ends the loop and fewer than count frames are returned, so callers check the number.
        // More can be returned as well, since whatever is readable is taken.
        Frames frames;
        std::size_t before = 0;
        do {
            before = frames.size();
            PollUntil(server, [&] {
                while (auto reply = reader.TryRead()) frames.push_back(UnitsOf(*reply));
                return frames.size() >= count || frames.size() > before;
            });
        } while (frames.size() < count && frames.size() > before);
        return frames;
    }

    // The call that the keepalive added by Exchange leaves in the record, after those of the
    // tested bytes.
    HandlerCall Sentinel() const { return {"OnKeepAlive", ServerSocket(), {}, {}}; }

    // The order matters: the server is built with the clock, so the clock must be constructed
    // before it and destroyed after it.
    CFakeClock clock;
    CRecordingHandler server{clock};
    CProtocolClient client;
};

// One request: how the handler is set up, the frame, the call it must cause and the replies.
struct DispatchCase {
    std::string name;
    // May be empty; the handler then answers with its defaults.
    std::function<void(CRecordingHandler&)> setup;
    std::vector<std::uint8_t> request;
    HandlerCall call;  // a socket of 0 stands for the connection's own socket
    // Without the reply to the closing keepalive, which the test adds itself.
    Frames replies;
};

// googletest finds this overload by the argument's type and prints the row's name instead of its
// raw bytes.
void PrintTo(const DispatchCase& row, std::ostream* out) { *out << row.name; }

class DispatchTest : public CommandHandlerTest,
                     public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, DecodesTheRequestAndRepliesByteExact) {
    const DispatchCase& row = GetParam();
    if (row.setup) row.setup(server);
    HandlerCall expected = row.call;
    // The table is built before a connection exists, so the real number is filled in here. A
    // socket of -1 is left alone: it is what the record holds for calls that are not tied to a
    // socket.
    if (expected.socket == 0) expected.socket = ServerSocket();

    const Frames frames = Exchange(row.request, row.replies.size());

    Frames expectedFrames = row.replies;
    expectedFrames.push_back(kKeepAliveReply);
    EXPECT_EQ(frames, expectedFrames);
    // Exactly two calls, the request's and the keepalive's: a request dispatched twice, or a rest
    // of it taken as another command, would add one. The check also guards the indexing below.
    ASSERT_EQ(server.calls.size(), 2u);
    EXPECT_EQ(server.calls[0], expected);
    EXPECT_EQ(server.calls[1], Sentinel());
}

backup::BackupFileEntry Entry(std::u16string name, std::u16string description,
                              std::u16string dateText, std::u16string sortKey) {
    // Filled by position, so the order of the values has to follow the order of the entry's
    // fields.
    return {std::move(name), 0, std::move(description), std::move(dateText), std::move(sortKey)};
}

std::vector<DispatchCase> DispatchCases() {
    const std::u16string operatorName = u"ABCDEFGHIJKLMNOP";  // fills its slot, no terminator
    const std::u16string usageMode = u"零售模式012345";       // 10 units, no terminator
    const std::u16string clientName(32, u'机');
    const std::u16string longName(255, u'n');
    std::array<std::uint8_t, 256> password{};
    // Each byte gets its own index as value, so a lost, swapped or moved byte changes the expected
    // frame.
    for (std::size_t i = 0; i < password.size(); ++i) password[i] = static_cast<std::uint8_t>(i);
    Units passwordUnits;
    for (std::size_t i = 0; i < password.size(); i += 2) {
        // The first byte of a pair is the low one: bytes 0 and 1 give 0x0100, the last pair 254
        // and 255 gives 0xFFFE.
        passwordUnits.push_back(static_cast<std::uint16_t>(password[i] | password[i + 1] << 8));
    }
    const std::u16string latest = u"2024-01-02 03:04";
    const std::u16string longText(200, u'长');

    // In the login rows the handler's default result gives a reply of 1, and 10 gives the bare
    // command 8, the same frame that answers a logout. The other results, 20 and 41, give 0.
    // LoginOfFortyUnits stops early: 2 + 16 + 10 + 12 units leave the client name's slot short and
    // the number out, and the number then reads as 0.
    return {
        {"LoginWithFullSlots",
         nullptr,
         LoginRequest(operatorName, usageMode, clientName, -7),
         {"OnLogin", 0, {operatorName, usageMode, clientName}, {-7}},
         {Frame(2, {1})}},
        {"LoginOfFortyUnits",
         nullptr,
         CRequest(1).Slot(u"店长", 16).Slot(u"零售", 10).Slot(u"", 12).Bytes(),
         {"OnLogin", 0, {u"店长", u"零售", u""}, {0}},
         {Frame(2, {1})}},
        {"LoginAlreadyOnline",
         [](auto& h) { h.loginResult = 20; },
         LoginRequest(u"a", u"b", u"c", 1),
         {"OnLogin", 0, {u"a", u"b", u"c"}, {1}},
         {Frame(2, {0})}},
        {"LoginBanned",
         [](auto& h) { h.loginResult = 10; },
         LoginRequest(u"a", u"b", u"c", 1),
         {"OnLogin", 0, {u"a", u"b", u"c"}, {1}},
         {Frame(8)}},
        {"LoginOtherResult",
         [](auto& h) { h.loginResult = 41; },
         LoginRequest(u"a", u"b", u"c", 1),
         {"OnLogin", 0, {u"a", u"b", u"c"}, {1}},
         {Frame(2, {0})}},
        {"KeepAlive", nullptr, BareRequest(5), {"OnKeepAlive", 0, {}, {}}, {Frame(6)}},
        {"Logout", nullptr, BareRequest(7), {"OnLogout", 0, {}, {}}, {Frame(8)}},
        {"RefreshFound", nullptr, BareRequest(9), {"OnRefresh", 0, {}, {}}, {Frame(10, {1})}},
        {"RefreshLow16Bits",
         [](auto& h) { h.refreshResult = 0x12340; },
         BareRequest(9),
         {"OnRefresh", 0, {}, {}},
         {Frame(10, {0x2340})}},
        {"BackupOf522Units",
         nullptr,
         BackupRequest(kRealStore, longName, u"月末"),
         {"OnBackup", 0, {kRealStore, longName, u"月末"}, {}},
         {}},
        {"RestoreIgnoresWhatFollowsTheName",
         nullptr,
         CRequest(19).Slot(kDemoStore, 10).Packed(u"定时备份-240101").Units(u"junk").Bytes(),
         {"OnRestore", 0, {kDemoStore, u"定时备份-240101"}, {}},
         {}},
        {"RecalcCost",
         nullptr,
         RecalcCostRequest(-1, 70000, kRealStore),
         {"OnRecalcCost", -1, {kRealStore}, {-1, 70000}},
         {Frame(22, {1})}},
        {"DbPasswordAreaCopiedUnchanged",
         [password](auto& h) { h.password = password; },
         BareRequest(23),
         {"OnGetDbPassword", -1, {}, {}},
         {Frame(24, passwordUnits)}},
        {"DbPasswordNothingRead",
         nullptr,
         BareRequest(23),
         {"OnGetDbPassword", -1, {}, {}},
         {Frame(24, Units(128, 0))}},
        {"LatestBackupFound",
         [latest](auto& h) {
             // The flag decides whether the text is sent. LatestBackupNotFoundSendsZeros sets the
             // text without it and expects 128 zeros.
             h.latestFound = true;
             h.latestText = latest;
         },
         LatestBackupRequest(kRealStore),
         {"OnLatestBackup", -1, {kRealStore}, {}},
         {Frame(26, Slot(latest, 128))}},
        {"LatestBackupCutTo128Units",
         [longText](auto& h) {
             // 200 units against an area of 128: the reply is filled to its end and carries no
             // terminator.
             h.latestFound = true;
             h.latestText = longText;
         },
         LatestBackupRequest(kRealStore),
         {"OnLatestBackup", -1, {kRealStore}, {}},
         {Frame(26, Slot(longText, 128))}},
        {"LatestBackupNotFoundSendsZeros",
         [latest](auto& h) { h.latestText = latest; },
         LatestBackupRequest(kDemoStore),
         {"OnLatestBackup", -1, {kDemoStore}, {}},
         {Frame(26, Units(128, 0))}},
        {"SetAutoBackup",
         nullptr,
         SetAutoBackupRequest(1, 3, 22, 30),
         {"OnSetAutoBackup", -1, {}, {1, 3, 22, 30}},
         {}},
        {"GetAutoBackupUnsetStays255",
         [](auto& h) { h.autoBackup[2] = 2; },
         BareRequest(35),
         {"OnGetAutoBackup", -1, {}, {255, 255, 255, 255}},
         {Frame(36, {255, 255, 2, 255})}},
        {"ListBackupsEmpty",
         nullptr,
         ListBackupsRequest(kRealStore),
         {"OnListBackups", -1, {kRealStore}, {0}},
         {Frame(38, {0})}},
        {"ListBackupsCountsDown",
         [](auto& h) {
             // Each frame starts with the number of entries still to come, itself included, so
             // three entries send 3, 2, 1 and a reader knows the last one by its 1. An empty list
             // is one frame with 0. The three empty texts of the last entry are one zero each.
             h.backups = {
                 Entry(u"a.desc", u"月末", u"2024-01-31 18:00", u"202401311800"),
                 Entry(u"自动备份-1.desc", u"自动备份", u"2024-02-01 08:00", u"202402010800"),
                 Entry(u"c.desc", u"", u"", u"")};
         },
         ListBackupsRequest(kDemoStore),
         {"OnListBackups", -1, {kDemoStore}, {0}},
         {Frame(38, Join({{3},
                          Packed(u"a.desc"),
                          Packed(u"月末"),
                          Packed(u"2024-01-31 18:00"),
                          Packed(u"202401311800")})),
          Frame(38, Join({{2},
                          Packed(u"自动备份-1.desc"),
                          Packed(u"自动备份"),
                          Packed(u"2024-02-01 08:00"),
                          Packed(u"202402010800")})),
          Frame(38, Join({{1}, Packed(u"c.desc"), {0, 0, 0}}))}},
        {"ListBackupsOversizeEntryCutsDescriptionFirst",
         [longName](auto& h) {
             // All four texts are too long. The date is cut from 60 to 49 units and the sort key
             // from 30 to 19; the description goes entirely. The name gets the rest of the 256:
             // 256 - 3 - 4 - 49 - 19 = 181, where the 3 are length, command and count.
             h.backups = {Entry(longName, std::u16string(300, u'd'), std::u16string(60, u'9'),
                                std::u16string(30, u'8'))};
         },
         ListBackupsRequest(kRealStore),
         {"OnListBackups", -1, {kRealStore}, {0}},
         // 255 + 49 + 19 + 4 terminators + 3 leave nothing of the 256 units for the text
         // that gives way first, and cut the name to what remains.
         {Frame(38, Join({{1},
                          Packed(std::u16string(181, u'n')),
                          Packed(u""),
                          Packed(std::u16string(49, u'9')),
                          Packed(std::u16string(19, u'8'))}))}},
        {"BackupFolderCountedText",
         [](auto& h) { h.backupFolder = u"/srv/店铺备份"; },
         BareRequest(41),
         {"OnGetBackupFolder", -1, {}, {}},
         {Frame(42, Text(u"/srv/店铺备份"))}},
        {"BackupFolderEmptyIsBareHeader",
         nullptr,
         BareRequest(41),
         {"OnGetBackupFolder", -1, {}, {}},
         {Frame(42)}},
        {"BackupFolderCutTo128Units",
         [longText](auto& h) { h.backupFolder = longText; },
         BareRequest(41),
         {"OnGetBackupFolder", -1, {}, {}},
         {Frame(42, Text(longText.substr(0, 128)))}},
        // A pair that the cut would split at unit 128 goes whole: no half character is sent.
        {"BackupFolderCutBeforeASurrogatePair",
         [](auto& h) { h.backupFolder = std::u16string(127, u'x') + u"\U0001F4BE" + u"y"; },
         BareRequest(41),
         {"OnGetBackupFolder", -1, {}, {}},
         {Frame(42, Text(std::u16string(127, u'x')))}},
        {"DeleteBackupDeleted",
         nullptr,
         DeleteBackupRequest(u"手动备份1", kRealStore),
         {"OnDeleteBackup", -1, {u"手动备份1", kRealStore}, {}},
         {Frame(52, {0})}},
        {"DeleteBackupMissingIsFFFF",
         [](auto& h) { h.deleteResult = -1; },
         DeleteBackupRequest(u"x", kDemoStore),
         {"OnDeleteBackup", -1, {u"x", kDemoStore}, {}},
         {Frame(52, {0xFFFF})}},
        {"DeleteBackupDeniedIsFFFE",
         [](auto& h) { h.deleteResult = -2; },
         DeleteBackupRequest(u"x", kDemoStore),
         {"OnDeleteBackup", -1, {u"x", kDemoStore}, {}},
         {Frame(52, {0xFFFE})}},
        {"GetVersions",
         nullptr,
         GetVersionsRequest(kDemoStore, longName),
         {"OnGetVersions", 0, {kDemoStore, longName}, {}},
         {}},
    };
}

// The row's name becomes part of the test's name, so it has to be unique in its table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Requests, DispatchTest, ::testing::ValuesIn(DispatchCases()),
                         [](const auto& info) { return info.param.name; });

// Frames no real client sends. `resyncs`: a keepalive sent after them is still understood.
struct HostileCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::vector<HandlerCall> calls;  // a socket of 0 stands for the connection's own socket
    Frames replies;
    // Chooses the way of checking: true sends a keepalive after the bytes and expects its reply;
    // false sends the bytes alone and looks at what the connection holds or whether it closes.
    bool resyncs = true;
    // Counted in bytes, while the frame's own length counts units.
    std::size_t leftQueued = 0;  // when it does not resync and stays open
    bool closes = false;
};

void PrintTo(const HostileCase& row, std::ostream* out) { *out << row.name; }

class HostileFrameTest : public CommandHandlerTest,
                         public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileFrameTest, IsSurvivedAndAnsweredAsTheParserSays) {
    const HostileCase& row = GetParam();
    std::vector<HandlerCall> expectedCalls = row.calls;
    for (HandlerCall& call : expectedCalls) {
        if (call.socket == 0) call.socket = ServerSocket();
    }
    // Kept now because a closing row removes the connection, after which ServerSocket() has
    // nothing to read; the number is compared with server.gone below.
    const platform::SocketHandle socket = ServerSocket();

    Frames frames;
    if (row.resyncs) {
        frames = Exchange(row.bytes, row.replies.size());
        expectedCalls.push_back(Sentinel());
        Frames expectedFrames = row.replies;
        expectedFrames.push_back(kKeepAliveReply);
        EXPECT_EQ(frames, expectedFrames);
    } else {
        // No keepalive is added here: its bytes would complete or join the unfinished frame and
        // change what is being tested.
        ASSERT_TRUE(client.Send(row.bytes));
        ASSERT_TRUE(PollUntil(server, [&] {
            while (auto reply = client.TryRead()) frames.push_back(UnitsOf(*reply));
            // A closing row ends when the client sees the close. Any other ends when the replies
            // are in and the queue has shrunk, or grown, to the expected size.
            if (row.closes) return client.PeerClosed();
            return frames.size() >= row.replies.size() &&
                   server.Connections().front()->Size() == row.leftQueued;
        }));
        // Nothing more happens in later cycles.
        for (int i = 0; i < 3; ++i) server.Poll();
        while (auto reply = client.TryRead()) frames.push_back(UnitsOf(*reply));
        EXPECT_EQ(frames, row.replies);
        if (row.closes) {
            EXPECT_TRUE(server.Connections().empty());
            // The handler is told of the lost connection once, with the socket it had.
            EXPECT_EQ(server.gone, std::vector<platform::SocketHandle>{socket});
        } else {
            ASSERT_EQ(server.Connections().size(), 1u);
            EXPECT_EQ(server.Connections().front()->Size(), row.leftQueued);
        }
    }
    EXPECT_EQ(server.calls, expectedCalls);
}

std::vector<HostileCase> HostileCases() {
    // With length and command this makes 2048 units, the longest frame that is taken; a length of
    // 2049 closes the connection. The value 0xFFFF also makes the login's number read as -1.
    const std::u16string full(2046, u'\uFFFF');
    // Numbers are sent low byte first, so 0x01, 0x08 is the length 2049. A length of 1 removes
    // just its own two bytes, yet the unit after it is still read as the command: 5 is dispatched
    // and its two bytes stay queued. Fewer than four bytes are not parsed, which is why rests of
    // 1, 2 and 3 bytes remain. Fields past a frame's end read as zeros or empty texts.
    return {
        {"LengthZeroDropsTwoBytes", {0, 0}, {}, {}},
        {"LengthOneTakesTwoBytesAndTheNextUnitAsCommand",
         {1, 0, 5, 0},
         {{"OnKeepAlive", 0, {}, {}}},
         {Frame(6)},
         false,
         2},
        {"Length2049Closes", {0x01, 0x08, 5, 0}, {}, {}, false, 0, true},
        {"Length65535Closes", {0xFF, 0xFF, 5, 0}, {}, {}, false, 0, true},
        {"ThreeBytesWaitForTheFourth", {2, 0, 5}, {}, {}, false, 3},
        {"FramePlusOneByte", {2, 0, 5, 0, 7}, {{"OnKeepAlive", 0, {}, {}}}, {Frame(6)}, false, 1},
        {"CommandZero", BareRequest(0), {}, {}},
        {"EvenCommand", CRequest(2).U16(1).Bytes(), {}, {}},
        {"UnknownOddCommand", BareRequest(3), {}, {}},
        {"CommandFFFF", CRequest(0xFFFF).Units(u"xyz").Bytes(), {}, {}},
        {"TruncatedLoginReadsZeros",
         CRequest(1).Units(u"A").Bytes(),
         {{"OnLogin", 0, {u"A", u"", u""}, {0}}},
         {Frame(2, {1})}},
        {"TruncatedRecalcReadsZeros",
         CRequest(21).U16(5).Bytes(),
         {{"OnRecalcCost", -1, {u""}, {5, 0}}},
         {Frame(22, {1})}},
        {"FullFrameWithoutTerminators",
         CRequest(1).Units(full).Bytes(),
         {{"OnLogin",
           0,
           {std::u16string(16, u'\uFFFF'), std::u16string(10, u'\uFFFF'),
            std::u16string(32, u'\uFFFF')},
           {-1}}},
         {Frame(2, {1})}},
        {"PackedTextEndsAtFrameEnd",
         CRequest(37).Units(kRealStore).Bytes(),
         {{"OnListBackups", -1, {kRealStore}, {0}}},
         {Frame(38, {0})}},
        {"PackedTextsCutToTheirArea",
         CRequest(51).Units(std::u16string(2046, u'名')).Bytes(),
         {{"OnDeleteBackup", -1, {std::u16string(255, u'名'), u""}, {}}},
         {Frame(52, {0})}},
        {"DeleteWithNameOnly",
         CRequest(51).Packed(u"a").Bytes(),
         {{"OnDeleteBackup", -1, {u"a", u""}, {}}},
         {Frame(52, {0})}},
        {"RestoreWithoutName",
         CRequest(19).Slot(kRealStore, 10).Bytes(),
         {{"OnRestore", 0, {kRealStore, u""}, {}}},
         {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Frames, HostileFrameTest, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(CommandHandlerTest, SplitFrameIsDispatchedInTheCycleAfterItsLastByte) {
    const auto frame = LoginRequest(u"店长", u"零售", u"收银台1", 3);
    // The first cut falls after 3 bytes, inside the command unit, and the second after 64, inside
    // the body. The third piece is whatever is left.
    const std::vector<std::size_t> pieces = {3, 61, frame.size() - 64};
    std::size_t sent = 0;
    for (const std::size_t piece : pieces) {
        ASSERT_TRUE(client.Send(std::span(frame).subspan(sent, piece)));
        sent += piece;
        // Wait for the bytes alone, then give the parser its cycle.
        ASSERT_TRUE(CycleUntil([&] { server.ReceivePending(); },
                               [&] { return server.Connections().front()->Size() == sent; }));
        // Receiving alone dispatches nothing, not even when the last piece has completed the
        // frame; the call is made in the ParseAll below. For the first two pieces, ParseAll must
        // leave the partial frame in place.
        EXPECT_TRUE(server.calls.empty());
        server.ParseAll();
    }
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0],
              (HandlerCall{"OnLogin", ServerSocket(), {u"店长", u"零售", u"收银台1"}, {3}}));
    const auto reply = client.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(UnitsOf(*reply), Frame(2, {1}));
}

TEST_F(CommandHandlerTest, FramesOfOneSegmentAreDispatchedInSuccessiveCycles) {
    ASSERT_TRUE(client.Send(Concat(BareRequest(9), BareRequest(7))));
    // Waits for all 8 bytes, two bare frames of 4, so that the first ParseAll has both at hand and
    // could take both.
    ASSERT_TRUE(CycleUntil([&] { server.ReceivePending(); },
                           [&] { return server.Connections().front()->Size() == 8; }));
    // One frame for the connection and no more: the second, though complete, waits for the next
    // cycle.
    server.ParseAll();
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].name, "OnRefresh");
    server.ParseAll();
    ASSERT_EQ(server.calls.size(), 2u);
    EXPECT_EQ(server.calls[1].name, "OnLogout");
    EXPECT_EQ(ReadFrames(2), (Frames{Frame(10, {1}), Frame(8)}));
}

TEST_F(CommandHandlerTest, FramesAbove512UnitsAreReportedAndProcessed) {
    // The last length that is not reported, the first that is, and the longest frame that is
    // taken.
    for (const std::size_t units : {512u, 513u, 2048u}) {
        server.events.clear();
        server.calls.clear();
        // Two units less of filler, since length and command count towards the frame's length.
        const auto frame = CRequest(5).Units(std::u16string(units - 2, u'x')).Bytes();
        // The long frame is a keepalive itself, whose body is ignored, so its reply and that of
        // the closing keepalive look the same.
        ASSERT_EQ(Exchange(frame, 1), (Frames{Frame(6), Frame(6)})) << units;
        const bool reported =
            std::count(server.events.begin(), server.events.end(), net::EVENT_LONG_FRAME) == 1;
        EXPECT_EQ(reported, units > 512) << units;
    }
}

struct JobReplyCase {
    std::string name;
    // Takes the connection's serial, not its socket, and returns the number of bytes accepted for
    // sending, 0 if there is no such connection.
    std::function<std::size_t(net::CCommandHandler&, platform::ConnectionSerial)> send;
    Units frame;
};

void PrintTo(const JobReplyCase& row, std::ostream* out) { *out << row.name; }

class JobReplyTest : public CommandHandlerTest,
                     public ::testing::WithParamInterface<JobReplyCase> {};

TEST_P(JobReplyTest, IsSentWholeToTheRequestingConnection) {
    const JobReplyCase& row = GetParam();
    // The frame is counted in units and the result in bytes, hence the factor 2.
    EXPECT_EQ(row.send(server, ServerSerial()), row.frame.size() * 2);
    const auto reply = client.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(UnitsOf(*reply), row.frame);
    EXPECT_EQ(row.send(server, platform::kNoConnection), 0u);
}

TEST_P(JobReplyTest, OfAnAskerThatLeftReachesNobodyEvenWhenItsSocketNumberIsReused) {
    const platform::ConnectionSerial asker = ServerSerial();
    const platform::SocketHandle askerSocket = ServerSocket();
    client.Close();
    // The old connection has to be gone from the server first; until then its socket number is in
    // use and the newcomer could not be given it.
    ASSERT_TRUE(PollUntil(server, [&] { return server.Connections().empty(); }));
    CProtocolClient stranger;
    ASSERT_TRUE(ConnectAccepted(server, stranger));
    // The system gives the lowest free number, so the stranger has the asker's socket; without
    // that the test would prove nothing.
    ASSERT_EQ(ServerSocket(), askerSocket);
    // The serial of the asker matches no connection any more, although its socket number does.
    // Looking the connection up by socket would send this reply to the stranger.
    EXPECT_EQ(GetParam().send(server, asker), 0u);
    ASSERT_TRUE(stranger.Send(BareRequest(5)));
    // A reply that had gone astray would have been sent before the keepalive's answer and would be
    // the first frame here.
    const Frames frames = ReadFramesFrom(stranger, 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], kKeepAliveReply);
}

std::vector<JobReplyCase> JobReplyCases() {
    const std::u16string longMessage(300, u'错');
    const std::u16string longVersion(200, u'7');
    // A backup reply has a fixed size, with its message padded or cut to 255 units. A versions
    // reply is as long as its texts, and when nothing was read it is the 0 alone, even though
    // texts were passed in. The restore result keeps its low 16 bits, so 0x10001 arrives as 1.
    return {
        {"BackupSucceeded",
         [](auto& h, auto socket) { return h.SendBackupReply(socket, 1, u"备份成功"); },
         Frame(18, Join({{1}, Slot(u"备份成功", 255)}))},
        {"BackupMessageCutTo255Units",
         [longMessage](auto& h, auto socket) { return h.SendBackupReply(socket, 0, longMessage); },
         Frame(18, Join({{0}, Slot(longMessage, 255)}))},
        {"RestoreLow16Bits",
         [](auto& h, auto socket) { return h.SendRestoreReply(socket, 0x10001); }, Frame(20, {1})},
        {"VersionsRead",
         [](auto& h, auto socket) { return h.SendVersionsReply(socket, true, u"4.0.1", u"1.2"); },
         Frame(54, Join({{1}, Packed(u"4.0.1"), Packed(u"1.2")}))},
        {"VersionsNotRead",
         [](auto& h, auto socket) { return h.SendVersionsReply(socket, false, u"4.0.1", u"1"); },
         Frame(54, {0})},
        {"VersionsCutToOneFrame",
         [longVersion](auto& h, auto socket) {
             // The frame ends at 256 units: 3 for length, command and flag, 201 for the first
             // version with its terminator, and 52 for the second, which keeps 51 of its 200
             // characters.
             return h.SendVersionsReply(socket, true, longVersion, longVersion);
         },
         Frame(54, Join({{1}, Packed(longVersion), Packed(longVersion.substr(0, 51))}))},
    };
}

INSTANTIATE_TEST_SUITE_P(Replies, JobReplyTest, ::testing::ValuesIn(JobReplyCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(CommandHandlerTest, RepliesBeyondTheSocketBuffersReachASlowReaderWholeAndInOrder) {
    // The client reads nothing until the system's buffers are full and replies wait in the
    // server's own queue; none may be lost, cut or reordered. Small buffers keep the test's
    // traffic small.
    ASSERT_TRUE(platform::LimitSocketBuffers(client.Socket(), 4096));
    ASSERT_TRUE(platform::LimitSocketBuffers(ServerSocket(), 4096));
    // 258 units, made of length, command, result and 255 of message, so 516 bytes a frame.
    const std::size_t frameBytes = net::kBackupReplyUnits * 2;
    // The running number is the message, so a lost, doubled or misplaced frame can be told by its
    // text.
    auto reply = [](std::size_t n) { return platform::Utf8ToWide(std::to_string(n)); };
    const net::CClientConn& connection = *server.Connections().front();
    std::size_t sent = 0;
    // Ends with the first reply that the system does not take whole, so that a rest waits in the
    // connection's own queue. The bound inside ends the test if that does not happen.
    while (connection.Unsent().Empty()) {
        ASSERT_EQ(server.SendBackupReply(ServerSerial(), 1, reply(sent)), frameBytes);
        ASSERT_LT(++sent, 100'000u);
    }
    // Adds 200 replies behind the waiting rest. They must be accepted in full as well and must not
    // overtake it.
    for (const std::size_t last = sent + 200; sent < last; ++sent) {
        ASSERT_EQ(server.SendBackupReply(ServerSerial(), 1, reply(sent)), frameBytes);
    }
    // Reading makes room in the buffers, and the cycles that ReadFrames runs move the queue on.
    const Frames frames = ReadFrames(sent);
    ASSERT_EQ(frames.size(), sent);
    for (std::size_t n = 0; n < sent; ++n) {
        ASSERT_EQ(frames[n], Frame(18, Join({{1}, Slot(reply(n), 255)}))) << "frame " << n;
    }
    EXPECT_TRUE(connection.Unsent().Empty());
}

TEST_F(CommandHandlerTest, APeerThatStopsReadingIsClosedOnceItsUnreadRepliesPassTheLimit) {
    const std::size_t frameBytes = net::kBackupReplyUnits * 2;
    // Refers to the connection in the server's list, so it is valid until a cycle removes the
    // connection. That happens in the last line, after which it is not used.
    const net::CClientConn& connection = *server.Connections().front();
    std::size_t largestQueue = 0;
    std::size_t whole = 0;
    // A result other than the full frame size means that the reply was refused. The client reads
    // nothing here, and no cycle runs in the loop, so the queue can only grow.
    while (server.SendBackupReply(ServerSerial(), 1, u"x") == frameBytes) {
        largestQueue = std::max(largestQueue, connection.Unsent().Size());
        ASSERT_LT(++whole, 1'000'000u);
    }
    // Sending never waited, the queue filled up to the limit, and the connection goes.
    EXPECT_LE(largestQueue, net::CListenServer::kMaxUnsentBytes);
    // The queue must have been filled until one more frame of 516 bytes would not fit; a server
    // that gave up sooner would fail here.
    EXPECT_GT(largestQueue, net::CListenServer::kMaxUnsentBytes - frameBytes);
    EXPECT_TRUE(PollUntil(server, [&] { return server.Connections().empty(); }));
}

TEST_F(CommandHandlerTest, SendingToAClosedPeerFailsQuietly) {
    client.Close();
    // The first send may still be taken by the system; a later one fails without a signal.
    EXPECT_TRUE(CycleUntil([] {}, [&] { return server.SendRestoreReply(ServerSerial(), 1) == 0; }));
}

}  // namespace
}  // namespace ledgerhub::test
