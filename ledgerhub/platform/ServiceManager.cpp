#include "ledgerhub/platform/ServiceManager.h"

#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/Process.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <vector>

namespace ledgerhub::platform {

namespace {

// systemctl only talks to the manager over a local bus; longer than this means it hangs.
constexpr std::chrono::seconds kSystemctlTimeout(30);

// The characters systemd allows in unit names; anything else is not a unit.
bool IsUnitName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == ':' || c == '-' || c == '_' || c == '.' || c == '@' || c == '\\';
    });
}

std::optional<ProgramRun> RunSystemctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "systemctl");
    return RunProgram(arguments, kSystemctlTimeout);
}

// One property of a unit; nullopt when systemd cannot be asked, empty when it did not say.
std::optional<std::string> ShowProperty(const std::string& unit, const std::string& property) {
    const auto run = RunSystemctl({"show", "--property=" + property, "--", unit});
    if (!run || run->exitCode != 0) return std::nullopt;
    std::istringstream lines(run->output);
    std::string line;
    const std::string prefix = property + "=";
    while (std::getline(lines, line))
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return std::string();
}

// The engine inside the provider lives as long as the program does.
class CEmbeddedEngine final : public IService {
public:
    std::optional<ServiceState> QueryState() override { return ServiceState::Running; }
    bool Start() override { return true; }
    bool Continue() override { return true; }
};

class CSystemdUnit final : public IService {
public:
    explicit CSystemdUnit(std::string unit) : m_unit(std::move(unit)) {}

    std::optional<ServiceState> QueryState() override {
        const auto active = ShowProperty(m_unit, "ActiveState");
        if (!active) return std::nullopt;
        if (*active == "active" || *active == "reloading") return ServiceState::Running;
        if (*active == "inactive" || *active == "failed") return ServiceState::Stopped;
        if (*active == "activating") return ServiceState::StartPending;
        if (*active == "deactivating") return ServiceState::StopPending;
        return std::nullopt;
    }

    bool Start() override {
        // --no-block: the check does not wait for the unit to come up; --no-ask-password: the
        // console has no terminal to ask on.
        const auto run = RunSystemctl({"start", "--no-block", "--no-ask-password", "--", m_unit});
        return run && run->exitCode == 0;
    }

    // systemd units are never paused, so there is nothing to continue.
    bool Continue() override { return false; }

private:
    std::string m_unit;
};

}  // namespace

CPosixServiceManager::CPosixServiceManager(const CSettingsStore& settings) : m_settings(settings) {}

ServiceOpenResult CPosixServiceManager::OpenService(std::u16string_view name) {
    if (name != kSqlServiceName) return {nullptr, ServiceOpenError::NoSuchService};
    std::u16string value;
    if (m_settings.ReadValue(kSqlServiceKey, kSqlServiceUnitValue, value) != SettingRead::Ok ||
        value.empty())
        return {std::make_unique<CEmbeddedEngine>(), ServiceOpenError::None};

    const std::string unit = WideToUtf8(value);
    if (!IsUnitName(unit)) return {nullptr, ServiceOpenError::NoSuchService};
    const auto load = ShowProperty(unit, "LoadState");
    if (!load) return {nullptr, ServiceOpenError::ManagerUnavailable};
    if (*load == "loaded") return {std::make_unique<CSystemdUnit>(unit), ServiceOpenError::None};
    if (*load == "not-found") return {nullptr, ServiceOpenError::NoSuchService};
    return {nullptr, ServiceOpenError::Other};
}

}  // namespace ledgerhub::platform
