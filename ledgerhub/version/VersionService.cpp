#include "ledgerhub/version/VersionService.h"

#include "ledgerhub/version/VersionJob.h"

#include <memory>

namespace ledgerhub::version {

CVersionService::CVersionService(platform::IConsolePost& owner, std::string workFolder,
                                 jobs::JobLauncher launch, std::u16string_view providerLibrary)
    : m_owner(owner),
      m_workFolder(std::move(workFolder)),
      m_launch(std::move(launch)),
      m_providerLibrary(providerLibrary) {}

void CVersionService::OnGetVersions(platform::SocketHandle client, std::u16string_view store,
                                    std::u16string_view text) {
    auto request = std::make_unique<VersionQueryRequest>(
        VersionQueryRequest{&m_owner, client, std::u16string(store), std::u16string(text),
                            m_providerLibrary, m_workFolder});
    m_launch([request = std::move(request)]() mutable { RunVersionJob(std::move(request)); });
}

}  // namespace ledgerhub::version
