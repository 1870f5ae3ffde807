/*
 * Checks that a guard name has one holder at a time within a session folder. The folder comes from
 * XDG_RUNTIME_DIR, which the fixture points at a temporary folder, and a lock file named after the
 * guard appears in it.
 */
#include "ledgerhub/platform/InstanceGuard.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace ledgerhub::platform {
namespace {

// Each test gets its own logon session folder, so a console run by hand does not interfere.
class InstanceGuardTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_RUNTIME_DIR", m_session.Path().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }

    test::CTempFolder m_session;
};

TEST_F(InstanceGuardTest, OneHolderPerNameUntilItCloses) {
    CInstanceGuard first, second, other;
    EXPECT_EQ(first.Create("guard"), InstanceGuardResult::Created);
    EXPECT_TRUE(first.IsOpen());
    EXPECT_TRUE(std::filesystem::exists(m_session.File("guard.lock")));
    EXPECT_EQ(second.Create("guard"), InstanceGuardResult::AlreadyExists);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(other.Create("another"), InstanceGuardResult::Created);
    // Closing has to free the name while the object itself lives on.
    first.Close();
    EXPECT_EQ(second.Create("guard"), InstanceGuardResult::Created);
}

TEST_F(InstanceGuardTest, SessionsDoNotSeeEachOther) {
    CInstanceGuard first, second;
    ASSERT_EQ(first.Create("guard"), InstanceGuardResult::Created);
    test::CTempFolder otherSession;
    // The first guard stays open, so the second succeeds because of the changed folder alone.
    setenv("XDG_RUNTIME_DIR", otherSession.Path().c_str(), 1);
    EXPECT_EQ(second.Create("guard"), InstanceGuardResult::Created);
}

TEST_F(InstanceGuardTest, WithoutRuntimeFolderUsesAPrivateFolderOfTheUser) {
    unsetenv("XDG_RUNTIME_DIR");
    const std::string folder = CInstanceGuard::SessionFolder();
    ASSERT_FALSE(folder.empty());
    // rfind from position 0 tests for a prefix, as the rest of the name is not fixed here.
    EXPECT_EQ(folder.rfind("/tmp/ledgerhub-", 0), 0u);
    const auto permissions = std::filesystem::status(folder).permissions();
    // Exactly the owner's three rights: a folder under the shared /tmp must not be open to other
    // users.
    EXPECT_EQ(permissions & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace ledgerhub::platform
