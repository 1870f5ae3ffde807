/*
 * Checks the fixed table of provider function names and how CProviderApi fills its slots from a
 * library. A name's position in kProviderNames is its slot number, so order matters as much as
 * spelling. Load looks up each name, Entry gives the address for a slot, and Unload or destruction
 * lets the library go. Small test libraries that lack one function or another show which gaps are
 * tolerated.
 */
#include "ledgerhub/db/ProviderApi.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "tests/db/ScriptedProviderControl.h"

namespace ledgerhub::db {
namespace {

TEST(ProviderApiTest, NameTableHoldsTheFamiliesInOrder) {
    // Prefix and number of names for each family, in table order. The first 16 slots have no
    // prefix, so Cust_ starts at slot 16; the counts add up to 596.
    const std::pair<std::string_view, std::size_t> families[] = {
        {"", 16},       {"Cust_", 36},     {"Acco_", 32},    {"Acct_", 14},    {"Base_", 32},
        {"Net_", 36},   {"Order_", 30},    {"Print_", 11},   {"Pur_", 18},     {"Sale_", 20},
        {"Stock_", 61}, {"RecPay_", 13},   {"ProdBLL_", 82}, {"SysBLL_", 147}, {"Exten_", 3},
        {"ware_", 9},   {"Allocate_", 19}, {"update_", 17},
    };
    std::size_t slot = 0;
    for (const auto& [prefix, count] : families) {
        for (std::size_t i = 0; i < count; ++i, ++slot) {
            const std::string_view name = kProviderNames[slot];
            const auto underscore = name.find('_');
            // The family is the name up to and including its first underscore:
            // "Cust_QueryCompanyByName" gives "Cust_". For the group without a prefix it is set
            // empty without looking at the name.
            const std::string_view family = prefix.empty() || underscore == std::string_view::npos
                                                ? std::string_view()
                                                : name.substr(0, underscore + 1);
            EXPECT_EQ(family, prefix) << "slot " << slot << ": " << name;
        }
    }
    EXPECT_EQ(slot, 596u);
    // A set drops duplicates, so an equal count proves each name occurs once and a lookup by name
    // has one answer.
    EXPECT_EQ(std::set<std::string_view>(kProviderNames.begin(), kProviderNames.end()).size(),
              596u);

    // The slots the system calls, where the table puts them.
    EXPECT_EQ(ProviderNameIndex("Initialize"), 0u);
    EXPECT_EQ(ProviderNameIndex("CloseDBConnection"), 3u);
    EXPECT_EQ(ProviderNameIndex("RunSQLScript"), 9u);
    EXPECT_EQ(ProviderNameIndex("RunSQLScript2"), 12u);
    EXPECT_EQ(ProviderNameIndex("RunIsolateDatabase"), 15u);
    EXPECT_EQ(kProviderNames[16], "Cust_QueryCompanyByName");
    EXPECT_EQ(kProviderNames[595], "update_UpdateMsgTempOrder");
    EXPECT_EQ(FindProviderName("NotAName"), std::nullopt);
    EXPECT_EQ(FindProviderName("RunSQLScript2"), 12u);
}

TEST(ProviderApiTest, LoadBindsEverySlotByName) {
    // Holds a second load of the same library and clears its call record, so the empty record at
    // the end covers everything Load and Unload did.
    test::CScriptedProviderControl control;
    CProviderApi api;
    ASSERT_TRUE(api.Load(u"ScriptedProvider.dll"));
    EXPECT_TRUE(api.IsLoaded());
    for (std::size_t slot = 0; slot < kProviderNames.size(); ++slot) {
        const std::string name(kProviderNames[slot]);
        ASSERT_NE(api.Entry(slot), nullptr) << name;
        // Both loads share one mapped copy of the library, so the addresses must be identical.
        EXPECT_EQ(api.Entry(slot), platform::LibrarySymbol(control.Library(), name.c_str()));
    }
    api.Unload();
    EXPECT_FALSE(api.IsLoaded());
    for (std::size_t slot = 0; slot < kProviderNames.size(); ++slot)
        EXPECT_EQ(api.Entry(slot), nullptr);
    EXPECT_EQ(control.Calls(), "");  // binding calls nothing
}

TEST(ProviderApiTest, MissingLibraryLeavesTheTableEmpty) {
    CProviderApi api;
    EXPECT_FALSE(api.Load(u"NoSuchProvider.dll"));
    EXPECT_FALSE(api.IsLoaded());
    EXPECT_EQ(api.Entry(0), nullptr);
}

TEST(ProviderApiTest, ASlotPastTheTableIsEmpty) {
    CProviderApi api;
    ASSERT_TRUE(api.Load(u"ProviderWithoutScript2.dll"));
    // Past the table lies the library handle: it must never be taken for a function.
    EXPECT_EQ(api.Entry(kProviderNames.size()), nullptr);
    EXPECT_EQ(api.Bound<void()>(kProviderNames.size()), nullptr);
}

TEST(ProviderApiTest, LibraryWithoutInitializeIsReleasedAgain) {
    // Without this, a copy mapped earlier would make the last check meaningless. The request names
    // a .dll, while the mapped file is a .so.
    ASSERT_FALSE(test::IsMapped("ProviderWithoutInitialize.so"));
    CProviderApi api;
    EXPECT_FALSE(api.Load(u"ProviderWithoutInitialize.dll"));
    EXPECT_FALSE(api.IsLoaded());
    for (std::size_t slot = 0; slot < kProviderNames.size(); ++slot)
        EXPECT_EQ(api.Entry(slot), nullptr);
    EXPECT_FALSE(test::IsMapped("ProviderWithoutInitialize.so"));
}

TEST(ProviderApiTest, LibraryWithoutAFunctionLoadsWithThatSlotEmpty) {
    // Unlike Initialize, this function may be absent: Load succeeds, its slot stays null and the
    // slots of related names are still bound.
    CProviderApi api;
    ASSERT_TRUE(api.Load(u"ProviderWithoutScript2.dll"));
    EXPECT_EQ(api.Entry(ProviderNameIndex("RunSQLScript2")), nullptr);
    EXPECT_NE(api.Entry(ProviderNameIndex("RunSQLScript")), nullptr);
    EXPECT_NE(api.Entry(ProviderNameIndex("RunSQLScript3")), nullptr);
}

TEST(ProviderApiTest, EachLoadIsCountedSoOthersKeepTheLibrary) {
    // Held by pointer so that each can be destroyed on its own. The library must stay mapped after
    // the first goes and vanish with the second.
    auto first = std::make_unique<CProviderApi>();
    auto second = std::make_unique<CProviderApi>();
    ASSERT_TRUE(first->Load(u"ProviderWithoutScript2.dll"));
    ASSERT_TRUE(second->Load(u"ProviderWithoutScript2.dll"));
    first.reset();
    EXPECT_TRUE(test::IsMapped("ProviderWithoutScript2.so"));
    second.reset();
    EXPECT_FALSE(test::IsMapped("ProviderWithoutScript2.so"));
}

}  // namespace
}  // namespace ledgerhub::db
