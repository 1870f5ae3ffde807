#pragma once
// The two stores: the real one and the demonstration one, named on the wire and on disk by the
// same texts, and the database each keeps its data in.

#include "ledgerhub/db/StoreDb.h"

#include <string_view>

namespace ledgerhub::db {

inline constexpr std::u16string_view kRealStoreName = u"我的店铺";
inline constexpr std::u16string_view kDemoStoreName = u"体验店铺";

// The demonstration store's database for exactly its name; the real store's for any other text.
constexpr std::u16string_view StoreDatabaseOf(std::u16string_view store) {
    return store == kDemoStoreName ? kDemoStoreDatabase : kRealStoreDatabase;
}

}  // namespace ledgerhub::db
