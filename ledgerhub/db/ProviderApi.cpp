/*
 * Loads the provider library and resolves each name of the table into the slot with the same
 * index, so that callers reach its functions by slot number.
 */
#include "ledgerhub/db/ProviderApi.h"

namespace ledgerhub::db {

CProviderApi::~CProviderApi() { Unload(); }

bool CProviderApi::Load(std::u16string_view fileName) {
    m_module = platform::LoadProgramLibrary(fileName);
    if (m_module == nullptr) return false;
    for (std::size_t slot = 0; slot < kProviderNames.size(); ++slot) {
        // Copied because the symbol lookup takes a zero-terminated text, which a string_view does
        // not promise.
        const std::string name(kProviderNames[slot]);
        m_entries[slot] = platform::LibrarySymbol(m_module, name.c_str());
    }
    // A library without Initialize is not a provider, whatever else it exports.
    if (m_entries[ProviderNameIndex("Initialize")] == nullptr) {
        Unload();
        return false;
    }
    return true;
}

void CProviderApi::Unload() {
    // Emptied before the library is released, so no slot points into code that is gone.
    m_entries.fill(nullptr);
    if (m_module != nullptr) {
        platform::FreeProgramLibrary(m_module);
        m_module = nullptr;
    }
}

}  // namespace ledgerhub::db
