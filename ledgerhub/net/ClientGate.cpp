/*
 * Builds a new allow-list from the stored setting at each call and logs its unreadable entries,
 * remembering across calls which were already reported.
 */
#include "ledgerhub/net/ClientGate.h"

#include "ledgerhub/platform/VisibleText.h"

namespace ledgerhub::net {

CClientGate::CClientGate(platform::CSettingsStore settings, std::string programFolder)
    : m_settings(std::move(settings)), m_log(std::move(programFolder)) {}

CAllowedClients CClientGate::Current() {
    std::u16string text;
    if (m_settings.ReadValue(platform::kProductSettingsKey, kAllowedClientsSetting, text) !=
        platform::SettingRead::Ok)
        return {};
    CAllowedClients allowed(text);
    for (const std::u16string& entry : allowed.Malformed()) {
        // The insert fails for an entry already in the set, so a bad entry met at every request
        // gives one log line.
        if (!m_reported.insert(entry).second) continue;
        m_log.WriteEvent(u"AllowedClients: \"" + platform::VisibleText(entry) +
                             u"\" is not an address or network; it admits nobody",
                         platform::LogPriority::Warning);
    }
    return allowed;
}

}  // namespace ledgerhub::net
