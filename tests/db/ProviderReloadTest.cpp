// The embedded provider is read anew by each task: once the last task that used it has closed
// its connection and let it go, nothing of it stays in the process.

#include "ledgerhub/db/StoreDb.h"
#include "tests/db/ScriptedProviderControl.h"
#include "tests/support/EmbeddedProviderData.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace ledgerhub::db {
namespace {

TEST(ProviderReloadTest, ATaskThatHasEndedLeavesNothingOfTheLibraryBehind) {
    test::CEmbeddedProviderData data;
    ASSERT_FALSE(test::IsMapped("MSSQLProvider.so"));
    std::u16string count = u"none";
    // The connection lives in the worker thread's own storage, which outlives the task.
    std::thread([&count] {
        CStoreDb store;
        ASSERT_TRUE(store.Load(kProviderLibrary));
        ASSERT_TRUE(store.Initialize3(kLocalServer, kRealStoreDatabase));
        store.RunSQLScript2(u"select count(*) from tblUpdate", count);
    }).join();
    EXPECT_NE(count, u"none");
    EXPECT_FALSE(test::IsMapped("MSSQLProvider.so"));
}

}  // namespace
}  // namespace ledgerhub::db
