/*
 * Drives CStoreDb against scripted provider libraries, so each result, thrown failure and blocking
 * call is chosen by the test through CScriptedProviderControl. The fixture loads the ordinary
 * scripted provider before each of its tests; the binding tests build their own CStoreDb because
 * they vary the library or the number of instances. Tests that involve the lock run calls on other
 * threads and judge them by whether their futures become ready in time. A held provider call has
 * to be released before its future is read, or the test would wait on itself.
 */
#include "ledgerhub/db/StoreDb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/db/ScriptedProviderControl.h"

namespace ledgerhub::db {
namespace {

using namespace std::chrono_literals;

// Generous: a call that should not block must finish long before this on a loaded machine.
constexpr auto kWithin = 20s;

class StoreDbTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the fixture's tests can rely
    // on a loaded provider.
    void SetUp() override { ASSERT_TRUE(m_db.Load(u"ScriptedProvider.dll")); }

    // Declared before m_db, so it is constructed first and destroyed last: the control is there
    // for the whole life of the binding it scripts.
    test::CScriptedProviderControl m_control;
    CStoreDb m_db;
};

TEST_F(StoreDbTest, OperationsPassTheirArgumentsAndResults) {
    m_control.SetResult(100);
    EXPECT_TRUE(m_db.Initialize3(kLocalServer, kMasterDatabase));
    EXPECT_TRUE(m_db.Initialize2(kLocalServer, kMasterDatabase, u"VRNLomvarX", u"pw"));
    EXPECT_EQ(m_db.RunSQLScript(u"select 1", false), 100);
    EXPECT_EQ(m_db.RunRestoreAndBackup(u"BACKUP DATABASE [VRN_Data]"), 100);
    m_db.RunIsolateDatabase(kRealStoreDatabase);
    EXPECT_EQ(m_db.SysBLL_AddOperateInfo(u"3300", false, u"0"), 100);
    m_db.CloseDBConnection();
    // The log shows arguments in call order, with the bool false written as 0. That is why
    // SysBLL_AddOperateInfo(u"3300", false, u"0") appears as (3300,0,0).
    EXPECT_EQ(m_control.Calls(),
              "Initialize3(127.0.0.1,master);Initialize2(127.0.0.1,master,VRNLomvarX,pw);"
              "RunSQLScript(select 1,0);RunRestoreAndBackup(BACKUP DATABASE [VRN_Data]);"
              "RunIsolateDatabase(VRN_Data);SysBLL_AddOperateInfo(3300,0,0);CloseDBConnection();");
}

TEST_F(StoreDbTest, Script2ReplacesTheTextOnlyWhenThereIsARow) {
    std::u16string text = u"as passed";
    m_db.RunSQLScript2(u"none", text);
    EXPECT_EQ(text, u"as passed");
    m_db.RunSQLScript2(u"select dbversion from tblUpdate order by ID desc; ", text);
    // For this query the scripted provider's row is the query text itself, so the same string
    // coming back shows that both directions work.
    EXPECT_EQ(text, u"select dbversion from tblUpdate order by ID desc; ");
    // The provider's answer is bounded by the buffer it was given.
    const std::u16string longQuery(5000, u'x');
    m_db.RunSQLScript2(longQuery, text);
    // 5000 units go in and 1023 come back: the answer is cut short, and the previous, shorter text
    // is replaced whole.
    EXPECT_EQ(text, std::u16string(1023, u'x'));
}

TEST_F(StoreDbTest, AThrowingProviderGivesFailureValuesAndFreesTheLock) {
    m_control.SetResult(100);
    // The scripted result stays at 100 while calls throw, so the zeros below can only be the
    // wrapper's failure value and not an answer of the provider.
    m_control.SetThrow(true);
    EXPECT_FALSE(m_db.Initialize3(kLocalServer, kMasterDatabase));
    EXPECT_FALSE(m_db.Initialize2(kLocalServer, kMasterDatabase, u"a", u"b"));
    EXPECT_EQ(m_db.RunSQLScript(u"x", true), 0);
    EXPECT_EQ(m_db.RunRestoreAndBackup(u"x"), 0);
    EXPECT_EQ(m_db.SysBLL_AddOperateInfo(u"3300", false, u"0"), 0);
    std::u16string text = u"kept";
    m_db.RunSQLScript2(u"x", text);
    EXPECT_EQ(text, u"kept");
    m_db.RunIsolateDatabase(u"VRN_Data");
    m_db.CloseDBConnection();

    // Another thread can take the lock again (the recursive lock would hide a leak on this one).
    m_control.SetThrow(false);
    auto next = std::async(std::launch::async, [this] { return m_db.RunSQLScript(u"y", false); });
    ASSERT_EQ(next.wait_for(kWithin), std::future_status::ready);
    EXPECT_EQ(next.get(), 100);
}

TEST(StoreDbBindingTest, WithoutALibraryEveryOperationFails) {
    CStoreDb db;
    EXPECT_FALSE(db.Load(u"NoSuchProvider.dll"));
    EXPECT_FALSE(db.Initialize3(kLocalServer, kMasterDatabase));
    EXPECT_EQ(db.RunSQLScript(u"select 1", false), 0);
    std::u16string text = u"kept";
    db.RunSQLScript2(u"select 1", text);
    EXPECT_EQ(text, u"kept");
    db.CloseDBConnection();
}

TEST(StoreDbBindingTest, MissingFunctionFailsWithoutTakingTheLock) {
    test::CScriptedProviderControl control(u"ProviderWithoutScript2.dll");
    CStoreDb db;
    ASSERT_TRUE(db.Load(u"ProviderWithoutScript2.dll"));
    control.SetResult(7);
    control.SetHold(true);
    // Needs a thread of its own, because this call stays inside the provider until SetHold(false).
    auto holder = std::async(std::launch::async, [&] { return db.RunSQLScript(u"held", false); });
    control.WaitHeld();  // the other thread is inside a provider call, holding the lock

    auto missing = std::async(std::launch::async, [&] {
        std::u16string text = u"kept";
        db.RunSQLScript2(u"select 1", text);
        return text;
    });
    // The holder is still inside its call here, so becoming ready proves that the missing function
    // returned without the lock.
    ASSERT_EQ(missing.wait_for(kWithin), std::future_status::ready);
    EXPECT_EQ(missing.get(), u"kept");

    // A present function does wait for the lock.
    auto waiting = std::async(std::launch::async, [&] { return db.RunSQLScript(u"next", false); });
    // A timeout is the expected outcome. The hold must end before the two get calls below, since
    // neither thread could finish otherwise.
    EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
    control.SetHold(false);
    EXPECT_EQ(holder.get(), 7);
    EXPECT_EQ(waiting.get(), 7);
}

TEST(StoreDbBindingTest, TwoThreadsLoadAtOnceAndOneReleasesWhileTheOtherWorks) {
    test::CScriptedProviderControl control;
    control.SetResult(5);
    std::promise<void> firstReleased;
    auto released = firstReleased.get_future().share();
    auto first = std::async(std::launch::async, [&] {
        CStoreDb db;
        const bool loaded = db.Load(u"ScriptedProvider.dll");
        // Set whether or not the load succeeded, so the second thread cannot wait forever; the
        // outcome is reported through the return value instead.
        firstReleased.set_value();  // db is destroyed right after, without CloseDBConnection
        return loaded;
    });
    auto second = std::async(std::launch::async, [&] {
        CStoreDb db;
        const bool loaded = db.Load(u"ScriptedProvider.dll");
        released.wait();
        // This instance loaded the library itself, so its call must still give 5 when the other
        // instance lets go of the same library.
        return loaded && db.RunSQLScript(u"still bound", false) == 5;
    });
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
}

}  // namespace
}  // namespace ledgerhub::db
