#pragma once
// The system's service manager as the SQL service check sees it: open a service by name, read
// its state, ask for a start or a continue. The POSIX manager maps the SQL Server service to a
// systemd unit named in the settings store, or to the embedded engine when none is named.
// Used on the console's thread.

#include "ledgerhub/platform/SettingsStore.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ledgerhub::platform {

// The service states with the numbers the service control manager gives them.
enum class ServiceState {
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
    ContinuePending = 5,
    PausePending = 6,
    Paused = 7,
};

enum class ServiceOpenError {
    None,
    ManagerUnavailable,  // the manager itself cannot be asked
    NoSuchService,
    Other,
};

class IService {
public:
    virtual ~IService() = default;
    // nullopt when the state cannot be read.
    virtual std::optional<ServiceState> QueryState() = 0;
    // Ask for a start or a continue; true when the request was accepted. Neither waits for the
    // service to reach the running state.
    virtual bool Start() = 0;
    virtual bool Continue() = 0;
};

struct ServiceOpenResult {
    std::unique_ptr<IService> service;  // empty unless error is None
    ServiceOpenError error = ServiceOpenError::None;
};

class IServiceManager {
public:
    virtual ~IServiceManager() = default;
    virtual ServiceOpenResult OpenService(std::u16string_view name) = 0;
};

// The SQL Server service of the default instance.
inline constexpr std::u16string_view kSqlServiceName = u"MSSQLSERVER";
// Settings key and value that name the systemd unit standing for it.
inline constexpr std::u16string_view kSqlServiceKey = kProductSettingsKey;
inline constexpr std::u16string_view kSqlServiceUnitValue = u"SqlServiceUnit";

// Without a unit name (no value, or an empty one) the database engine is the embedded one inside
// the provider, which always counts as running. With one, systemd is asked through systemctl,
// found on PATH; a manager that cannot be asked (no systemctl, no systemd) is ManagerUnavailable.
class CPosixServiceManager final : public IServiceManager {
public:
    explicit CPosixServiceManager(const CSettingsStore& settings);
    ServiceOpenResult OpenService(std::u16string_view name) override;

private:
    const CSettingsStore& m_settings;
};

}  // namespace ledgerhub::platform
