/*
 * Loads the provider library once, looks up its exported functions by name and keeps them in a
 * table that the tests call through. The fixture's helpers wrap that table: Connect opens a
 * session for the calling thread, and Text then reads a value on that same session. The destructor
 * closes the session of the thread it runs on.
 */
#include "tests/provider/ProviderFixture.h"

#include <algorithm>
#include <filesystem>

#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/LibraryLoader.h"

namespace ledgerhub::test {

namespace {

// Function is deduced from the slot, so the cast takes whatever signature the struct declares. The
// compiler cannot check that against the library, so the declaration must match the export. A
// missing name throws instead of leaving a null pointer to be called later.
template <typename Function>
void Bind(platform::LibraryHandle library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(platform::LibrarySymbol(library, name));
    if (slot == nullptr) throw std::runtime_error(std::string("provider lacks ") + name);
}

ProviderFunctions LoadProvider() {
    const platform::LibraryHandle library = platform::LoadProgramLibrary(u"MSSQLProvider.dll");
    if (library == nullptr) throw std::runtime_error("MSSQLProvider.so is not beside the tests");
    ProviderFunctions functions{};
    Bind(library, "Initialize", functions.Initialize);
    Bind(library, "Initialize2", functions.Initialize2);
    Bind(library, "Initialize3", functions.Initialize3);
    Bind(library, "CloseDBConnection", functions.CloseDBConnection);
    Bind(library, "RunSQLScript", functions.RunSQLScript);
    Bind(library, "RunSQLScript2", functions.RunSQLScript2);
    Bind(library, "RunRestoreAndBackup", functions.RunRestoreAndBackup);
    Bind(library, "RunIsolateDatabase", functions.RunIsolateDatabase);
    Bind(library, "SysBLL_AddOperateInfo", functions.SysBLL_AddOperateInfo);
    return functions;
}

}  // namespace

const ProviderFunctions& Provider() {
    // Loaded on first use, and the language makes other threads wait until that is done. If
    // loading throws, the next call tries again.
    static const ProviderFunctions functions = LoadProvider();
    return functions;
}

std::u16string Wide(const std::string& text) { return platform::Utf8ToWide(text); }
std::string Narrow(const std::u16string& text) { return platform::WideToUtf8(text); }

CProviderTest::CProviderTest() = default;

// This body runs before the members are destroyed, so the connection is closed before the data
// folder objects go.
CProviderTest::~CProviderTest() { api.CloseDBConnection(); }

bool CProviderTest::Connect(const std::u16string& database) const {
    return api.Initialize3(u"127.0.0.1", database.c_str());
}

// The marker is placed in the buffer before the call, so an empty result and an unwritten buffer
// can be told apart. It must be shorter than 256 units, so that a zero remains to end it.
std::u16string CProviderTest::Text(const std::u16string& query,
                                   const std::u16string& untouched) const {
    std::u16string buffer(256, u'\0');
    std::copy(untouched.begin(), untouched.end(), buffer.begin());
    api.RunSQLScript2(query.c_str(), buffer.data(), static_cast<int>(buffer.size()));
    return buffer.substr(0, buffer.find(u'\0'));
}

std::vector<std::string> CProviderTest::FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order, so sorting is needed before comparing with a list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace ledgerhub::test
