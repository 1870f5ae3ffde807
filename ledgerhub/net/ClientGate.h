#pragma once
// Decides whether a device may restore, delete backups or change the schedule, from the
// AllowedClients setting, read afresh at every request so a change applies without a restart.
// An entry that cannot be read is logged once and admits nobody. Console thread only: the
// settings file is the program's own and the record of logged entries has no lock.

#include <set>
#include <string>
#include <string_view>

#include "ledgerhub/net/AllowedClients.h"
#include "ledgerhub/platform/ProgramLog.h"
#include "ledgerhub/platform/SettingsStore.h"

namespace ledgerhub::net {

inline constexpr std::u16string_view kAllowedClientsSetting = u"AllowedClients";

class CClientGate {
public:
    CClientGate(platform::CSettingsStore settings, std::string programFolder);

    // The setting as it stands now; its unreadable entries logged once each.
    CAllowedClients Current();
    bool Allows(std::string_view address) { return Current().Allows(address); }

private:
    platform::CSettingsStore m_settings;
    platform::CProgramLog m_log;
    std::set<std::u16string> m_reported;
};

}  // namespace ledgerhub::net
