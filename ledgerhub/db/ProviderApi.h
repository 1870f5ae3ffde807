#pragma once
// The entry slots of one load of the data-provider library, bound by name from the program's own
// folder. Each CStoreDb owns one; a CProviderApi is used by the thread that made it.

#include <array>
#include <cstddef>

#include "ledgerhub/db/ProviderNames.h"
#include "ledgerhub/platform/LibraryLoader.h"

namespace ledgerhub::db {

class CProviderApi {
public:
    CProviderApi() = default;
    ~CProviderApi();
    CProviderApi(const CProviderApi&) = delete;
    CProviderApi& operator=(const CProviderApi&) = delete;

    // Loads the library from the program folder and binds every name of the table; a missing
    // name leaves its slot empty. Only the presence of "Initialize" decides success; without it
    // the library is released again and the table stays empty.
    bool Load(std::u16string_view fileName);

    // Empties every slot and releases this load of the library. Closes no connection.
    void Unload();

    bool IsLoaded() const { return m_module != nullptr; }
    // nullptr for an empty slot and for a slot past the table.
    void* Entry(std::size_t slot) const {
        return slot < m_entries.size() ? m_entries[slot] : nullptr;
    }

    // The bound function of a slot, typed; nullptr when the slot is empty.
    template <typename Function>
    Function* Bound(std::size_t slot) const {
        return reinterpret_cast<Function*>(Entry(slot));
    }

private:
    std::array<void*, kProviderNames.size()> m_entries{};
    platform::LibraryHandle m_module = nullptr;
};

}  // namespace ledgerhub::db
