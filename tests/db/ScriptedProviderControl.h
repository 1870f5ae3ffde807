/*
 * Lets a test steer a scripted provider library and see which calls reached it. Constructing the
 * control loads the library and resets its script, and destroying it gives that load back. The
 * setters and Calls go through one template that finds a control function by name at run time.
 * IsMapped works without a control and looks at the process's own memory map.
 */
#pragma once
// The test's own handle on a scripted provider library: loads it once more (the system counts
// loads) and reaches its Script_* controls.

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <string_view>

#include "ledgerhub/platform/LibraryLoader.h"

namespace ledgerhub::test {

class CScriptedProviderControl {
public:
    explicit CScriptedProviderControl(std::u16string_view fileName = u"ScriptedProvider.dll")
        : m_library(platform::LoadProgramLibrary(fileName)) {
        EXPECT_NE(m_library, nullptr);
        Call<void()>("Script_Reset");
    }
    ~CScriptedProviderControl() { platform::FreeProgramLibrary(m_library); }
    // Not copyable, because two copies would free the same load twice.
    CScriptedProviderControl(const CScriptedProviderControl&) = delete;
    CScriptedProviderControl& operator=(const CScriptedProviderControl&) = delete;

    void SetResult(int result) { Call<void(int)>("Script_SetResult", result); }
    void SetThrow(bool shouldThrow) { Call<void(bool)>("Script_SetThrow", shouldThrow); }
    void SetHold(bool hold) { Call<void(bool)>("Script_SetHold", hold); }
    void WaitHeld() { Call<void()>("Script_WaitHeld"); }
    std::string Calls() { return Call<const char*()>("Script_Calls"); }

    platform::LibraryHandle Library() const { return m_library; }

private:
    platform::LibraryHandle m_library;

    // Function is a plain function type such as void(int). The cast cannot check it, so it must
    // match the signature in the library exactly.
    template <typename Function, typename... Args>
    auto Call(const char* name, Args... args) -> decltype(std::declval<Function*>()(args...)) {
        auto* function = reinterpret_cast<Function*>(platform::LibrarySymbol(m_library, name));
        if (function == nullptr) throw std::runtime_error(name);
        return function(args...);
    }
};

// True while a library of that file name is mapped into this process.
inline bool IsMapped(const std::string& fileName) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return false;
    char line[4096];
    bool found = false;
    // The slash in front ties the match to the start of the file name, so "Other.so" is not found
    // in "/lib/Another.so".
    while (!found && std::fgets(line, sizeof(line), maps) != nullptr)
        found = std::string_view(line).find("/" + fileName) != std::string_view::npos;
    std::fclose(maps);
    return found;
}

}  // namespace ledgerhub::test
