#pragma once
// The version query job: on a worker thread of its own it reads the update version from the
// update descriptor and the database version from the store's tblUpdate, then sends
// WM_VERSIONS_READY to the console and waits there until the reply has gone out. It shares
// nothing with the console but the request it owns and the result it lends for that message.

#include "ledgerhub/platform/ConsolePost.h"
#include "ledgerhub/platform/Socket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ledgerhub::version {

inline constexpr std::u16string_view kDatabaseVersionQuery =
    u"select dbversion from tblUpdate order by ID desc; ";
// Longer versions are cut to this many units.
inline constexpr std::size_t kVersionTextUnits = 255;

struct VersionQueryRequest {
    // Receives WM_VERSIONS_READY; must outlive the job (the console's poster lives as long as
    // the process).
    platform::IConsolePost* owner = nullptr;
    platform::ConnectionSerial client = platform::kNoConnection;
    std::u16string store;  // store identifier of the request
    std::u16string text;   // the request's second text; not used
    std::u16string providerLibrary;
    std::string workFolder;  // holds the update descriptor, with a trailing '/'
};

// Lent to the console for the length of WM_VERSIONS_READY: wParam points to it, lParam is the
// client's connection serial.
struct VersionQueryResult {
    std::int32_t flag = 0;  // 1 when the provider library was loaded and the query ran
    std::u16string updateVersion;
    std::u16string databaseVersion;
};

// The result that WM_VERSIONS_READY's wParam lends; valid while its handler runs.
inline const VersionQueryResult& VersionResultOf(std::uintptr_t wParam) {
    return *reinterpret_cast<const VersionQueryResult*>(wParam);
}

// The worker thread's procedure. Owns the request; returns once the console has handled the
// result.
void RunVersionJob(std::unique_ptr<VersionQueryRequest> request);

}  // namespace ledgerhub::version
