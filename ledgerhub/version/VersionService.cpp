/*
 * Turns each query into a request that owns copies of its texts and either starts it or puts it at
 * the end of a queue. m_running counts the started jobs whose result has not been reported back,
 * so OnVersionsReplied has to be called once per result: it frees the place and starts the oldest
 * waiting request.
 */
#include "ledgerhub/version/VersionService.h"

#include <utility>

namespace ledgerhub::version {

CVersionService::CVersionService(platform::IConsolePost& owner, std::string workFolder,
                                 jobs::JobLauncher launch, std::u16string_view providerLibrary)
    : m_owner(owner),
      m_workFolder(std::move(workFolder)),
      m_launch(std::move(launch)),
      m_providerLibrary(providerLibrary) {}

void CVersionService::OnGetVersions(platform::ConnectionSerial client, std::u16string_view store,
                                    std::u16string_view text) {
    auto request = std::make_unique<VersionQueryRequest>(
        VersionQueryRequest{&m_owner, client, std::u16string(store), std::u16string(text),
                            m_providerLibrary, m_workFolder});
    if (m_running < kMaxRunningQueries) {
        Start(std::move(request));
    } else {
        m_waiting.push_back(std::move(request));
    }
}

void CVersionService::OnVersionsReplied() {
    if (m_running > 0) --m_running;
    // A loop rather than a single start: when a launch fails, Start leaves m_running as it was,
    // and the next waiting request is tried at once.
    while (m_running < kMaxRunningQueries && !m_waiting.empty()) {
        std::unique_ptr<VersionQueryRequest> next = std::move(m_waiting.front());
        m_waiting.pop_front();
        Start(std::move(next));
    }
}

void CVersionService::Start(std::unique_ptr<VersionQueryRequest> request) {
    // A job that cannot start never sends its result, so it must not hold a place.
    if (m_launch([request = std::move(request)]() mutable { RunVersionJob(std::move(request)); }))
        ++m_running;
}

}  // namespace ledgerhub::version
