#pragma once
// The embedded provider as ledgerhub meets it: MSSQLProvider.so loaded from the test folder and
// bound by name, over a data folder of its own (VRNSQL_DATA) that providerctl has initialised.
// Each test's connections belong to the thread that opened them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ledgerhub/platform/Process.h"
#include "tests/support/EmbeddedProviderData.h"
#include "tests/support/TempFolder.h"

namespace ledgerhub::test {

struct ProviderFunctions {
    bool (*Initialize)();
    bool (*Initialize2)(const char16_t*, const char16_t*, const char16_t*, const char16_t*);
    bool (*Initialize3)(const char16_t*, const char16_t*);
    void (*CloseDBConnection)();
    int (*RunSQLScript)(const char16_t*, bool);
    void (*RunSQLScript2)(const char16_t*, char16_t*, int);
    int (*RunRestoreAndBackup)(const char16_t*);
    void (*RunIsolateDatabase)(const char16_t*);
    int (*SysBLL_AddOperateInfo)(const char16_t*, bool, const char16_t*);
};

// Loaded once for the test process; every function is bound.
const ProviderFunctions& Provider();

std::u16string Wide(const std::string& text);
std::string Narrow(const std::u16string& text);

class CProviderTest : public ::testing::Test {
protected:
    CProviderTest();
    ~CProviderTest() override;

    const ProviderFunctions& api = Provider();

    // The data folder, with a trailing '/'; backups go beside it in Root().
    const std::string& Data() const { return m_data.Path(); }
    const std::string& Root() const { return m_folder.Path(); }

    // providerctl from the program folder, on this test's data folder.
    platform::ProgramRun Ctl(std::vector<std::string> arguments) const {
        return m_data.Ctl(std::move(arguments));
    }

    // Trusted connection of the calling thread to a database on 127.0.0.1.
    bool Connect(const std::u16string& database) const;
    int Scalar(const std::u16string& query) const { return api.RunSQLScript(query.c_str(), false); }
    int Execute(const std::u16string& statement) const {
        return api.RunSQLScript(statement.c_str(), true);
    }
    // The first value as text, or `untouched` when the provider left the buffer alone.
    std::u16string Text(const std::u16string& query,
                        const std::u16string& untouched = u"<untouched>") const;
    int BackupOrRestore(const std::string& statement) const {
        return api.RunRestoreAndBackup(Wide(statement).c_str());
    }

    // Names of the entries of a folder, sorted.
    static std::vector<std::string> FilesIn(const std::string& folder);

private:
    CTempFolder m_folder;
    CEmbeddedProviderData m_data{m_folder.Path() + "data/"};
};

}  // namespace ledgerhub::test
