#include "ledgerhub/backup/DrillService.h"

namespace ledgerhub::backup {

CDrillService::CDrillService(platform::IConsolePost& owner, jobs::JobLauncher launch,
                             BackupSite site)
    : m_owner(owner), m_launch(std::move(launch)), m_site(std::move(site)) {}

bool CDrillService::Start(std::u16string store, std::u16string name, std::uint64_t ticket) {
    return m_launch([owner = &m_owner, site = m_site, store = std::move(store),
                     name = std::move(name), ticket] {
        DrillOutcome outcome;
        // The asker waits for an answer, so it hears of a drill that could not finish too.
        outcome.record.text = u"the drill could not finish";
        try {
            outcome = RunDrill(site, store, name);
        } catch (...) {
        }
        owner->Send(platform::WM_DRILL_DONE, ticket, reinterpret_cast<std::intptr_t>(&outcome));
    });
}

}  // namespace ledgerhub::backup
