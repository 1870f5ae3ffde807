/*
 * Starts the installed program as a child process and checks it from outside: through its port,
 * its error output, its exit code and the rows it leaves in the database. The fixture first makes
 * sure that the port is free and no other console runs. A test then starts the copy, waits for it
 * to listen or to end, and reads the database through the control tool's helpers.
 */
#include "ledgerhub/db/PasswordStore.h"
#include "ledgerhub/net/Protocol.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/shell/ConsoleDlg.h"
#include "ledgerhub/shell/ExitCodes.h"
#include "tests/shell/ConsoleRunFixture.h"
#include "tests/support/ProtocolClient.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace ledgerhub::test {
namespace {

std::string Utf8(std::u16string_view text) { return platform::WideToUtf8(text); }

class ConsoleRunTest : public ConsoleRunFixture {};

TEST_F(ConsoleRunTest, ServesStoreClientsUntilTerminated) {
    test::CChildProcess console;
    const std::string errors = ErrorFile("errors.txt");
    ASSERT_TRUE(m_copy.Start(console, errors));
    // The client can connect only once the port is open; if the program ends early, its error
    // output explains the failure.
    ASSERT_TRUE(CProgramCopy::WaitForListening(console)) << m_copy.ReadErrors(errors);
    EXPECT_EQ(m_copy.OperationCodes(), "3300\n");

    CProtocolClient client;
    ASSERT_TRUE(client.Connect(net::kListenPort));
    struct Exchange {
        std::vector<std::uint8_t> request;
        std::uint16_t replyCommand;
        std::uint16_t firstValue;
    } exchanges[] = {
        {LoginRequest(u"店长", u"正式", u"收银台1", 1), net::CMD_LOGIN_REPLY, 1},
        {BareRequest(net::CMD_REFRESH), net::CMD_REFRESH_REPLY, 1},
        {BareRequest(net::CMD_KEEPALIVE), net::CMD_KEEPALIVE_REPLY, 0},
    };
    for (const Exchange& exchange : exchanges) {
        ASSERT_TRUE(client.Send(exchange.request));
        const auto reply = client.Read();
        // A request's number is one below that of its reply, so the message names the request.
        ASSERT_TRUE(reply.has_value()) << "no reply to " << exchange.replyCommand - 1;
        EXPECT_EQ(reply->Command(), exchange.replyCommand);
        EXPECT_EQ(reply->U16(2), exchange.firstValue);
    }

    ASSERT_TRUE(client.Send(BareRequest(net::CMD_GET_DBPASSWORD)));
    const auto password = client.Read();
    ASSERT_TRUE(password.has_value());
    EXPECT_EQ(password->Command(), net::CMD_GET_DBPASSWORD_REPLY);
    std::ifstream file(m_copy.Folder() + db::kPasswordFileName, std::ios::binary);
    const std::vector<std::uint8_t> onDisk{std::istreambuf_iterator<char>(file),
                                           std::istreambuf_iterator<char>()};
    ASSERT_EQ(onDisk.size(), db::kPasswordFileSize);
    // The file's bytes start at offset 4 of the reply. The size is checked first, because
    // std::equal would otherwise read past the end.
    ASSERT_GE(password->bytes.size(), 4 + db::kPasswordFileSize);
    EXPECT_TRUE(std::equal(onDisk.begin(), onDisk.end(), password->bytes.begin() + 4));

    ASSERT_TRUE(console.Terminate());
    // Exit code 0 and the row 3301 show that the signal led to an orderly exit.
    EXPECT_EQ(console.Wait(kEndTimeout), 0) << m_copy.ReadErrors(errors);
    EXPECT_EQ(m_copy.OperationCodes(), "3300\n3301\n");
}

TEST_F(ConsoleRunTest, WithoutStoreDatabaseReportsItAndEnds) {
    ASSERT_EQ(m_copy.Ctl({"drop-db", "VRN_Data"}).exitCode, 0);
    test::CChildProcess console;
    const std::string errors = ErrorFile("errors.txt");
    ASSERT_TRUE(m_copy.Start(console, errors));
    EXPECT_EQ(console.Wait(kEndTimeout), shell::kExitNoStoreDatabase);
    const std::string written = m_copy.ReadErrors(errors);
    // Without a window the notice goes to the error output, the title on one line and the text on
    // the next.
    EXPECT_NE(written.find(Utf8(shell::kNoticeTitle) + "\n" + Utf8(shell::kNoStoreDatabaseText)),
              std::string::npos)
        << written;
    EXPECT_EQ(written.find(Utf8(shell::kNoSqlServiceText)), std::string::npos);
    EXPECT_FALSE(CProgramCopy::PortAnswers());
}

}  // namespace
}  // namespace ledgerhub::test
