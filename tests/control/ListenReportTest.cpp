/*
 * Checks what is announced about the listening port, both as text for people and as datagrams for
 * a service manager. The fixture plays the manager by binding a datagram socket and naming it in
 * NOTIFY_SOCKET. Tests feed port numbers to Poll, with 0 for not listening, then compare the
 * collected text and the datagrams received.
 */
#include "ledgerhub/control/ListenReport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "ledgerhub/platform/LocalSocket.h"
#include "tests/support/TempFolder.h"

namespace ledgerhub::test {
namespace {

class ListenReportTest : public ::testing::Test {
protected:
    // Runs after the members are built, so m_report already exists when the variable is set and
    // must look it up later than its constructor.
    void SetUp() override {
        m_manager = platform::OpenLocalDatagramSocket(m_path);
        ASSERT_NE(m_manager, platform::kNoSocket);
        setenv("NOTIFY_SOCKET", m_path.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("NOTIFY_SOCKET");
        platform::CloseSocket(m_manager);
    }

    // The datagrams the service manager has been sent since the last call.
    std::vector<std::string> Told() {
        std::vector<std::string> told;
        std::string datagram(512, '\0');
        for (;;) {
            const auto got = platform::ReceiveNow(m_manager, datagram.data(), datagram.size());
            // A negative result means the queue is empty, which ends the call without waiting; the
            // next call therefore sees just the newer datagrams.
            if (got < 0) return told;
            told.push_back(datagram.substr(0, static_cast<std::size_t>(got)));
        }
    }

    CTempFolder m_folder;
    std::string m_path = m_folder.File("notify");
    platform::SocketHandle m_manager = platform::kNoSocket;
    std::ostringstream m_messages;
    control::CListenReport m_report{15879, m_messages};
};

// Repeats each state to show that only a change is reported. The text stream accumulates over the
// test, while Told empties its queue.
TEST_F(ListenReportTest, ABusyPortIsToldOnceAndReadinessOnceListening) {
    m_report.Poll(0);
    m_report.Poll(0);
    EXPECT_EQ(m_messages.str(),
              "ledgerhub: port 15879 is in use by another program; clients cannot connect until "
              "it is free (ledgerhub keeps trying)\n");
    EXPECT_EQ(Told(),
              std::vector<std::string>{"STATUS=port 15879 in use by another program; retrying"});

    m_report.Poll(15879);
    m_report.Poll(15879);
    EXPECT_EQ(m_messages.str(),
              "ledgerhub: port 15879 is in use by another program; clients cannot connect until "
              "it is free (ledgerhub keeps trying)\n"
              "ledgerhub: listening on port 15879\n");
    // Readiness and status arrive together in one datagram, separated by a newline.
    EXPECT_EQ(Told(), std::vector<std::string>{"READY=1\nSTATUS=listening on port 15879"});

    // Losing the port and getting it back is told again, readiness not.
    m_report.Poll(0);
    m_report.Poll(15879);
    EXPECT_EQ(Told(),
              (std::vector<std::string>{"STATUS=port 15879 in use by another program; retrying",
                                        "STATUS=listening on port 15879"}));
}

TEST_F(ListenReportTest, ReadyAtOnceWhenThePortIsFree) {
    m_report.Poll(15879);
    EXPECT_EQ(m_messages.str(), "ledgerhub: listening on port 15879\n");
    EXPECT_EQ(Told(), std::vector<std::string>{"READY=1\nSTATUS=listening on port 15879"});
}

}  // namespace
}  // namespace ledgerhub::test
