/*
 * Turns a recalculation command into one background job and drops further commands until that job
 * has reported back. OnRecalcCost raises m_busy and hands RunRecalcJob to the launcher; the flag
 * falls in OnRecalcDone, or at once when the launch fails.
 */
#include "ledgerhub/db/RecalcService.h"

namespace ledgerhub::db {

CRecalcService::CRecalcService(platform::IConsolePost& owner, std::string programFolder,
                               jobs::JobLauncher launch, std::u16string_view providerLibrary)
    : m_owner(owner),
      m_programFolder(std::move(programFolder)),
      m_launch(std::move(launch)),
      m_providerLibrary(providerLibrary) {}

void CRecalcService::OnRecalcCost(std::int32_t first, std::int32_t second,
                                  std::u16string_view store, std::u16string_view serverIp) {
    if (m_busy) return;
    // The string views are copied into owned strings because the job may still read them after
    // this call has returned.
    auto request = std::make_unique<RecalcRequest>(
        RecalcRequest{&m_owner, first, second, std::u16string(store), std::u16string(serverIp),
                      m_providerLibrary, m_programFolder});
    m_busy = true;
    // Without a thread no WM_RECALC_DONE would ever come to clear the flag.
    if (!m_launch([request = std::move(request)]() mutable { RunRecalcJob(std::move(request)); }))
        m_busy = false;
}

void CRecalcService::OnRecalcDone() { m_busy = false; }

}  // namespace ledgerhub::db
