#include "ledgerhub/backup/MirrorQueue.h"

#include <memory>
#include <string>

#include "ledgerhub/backup/Mirror.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/platform/ProgramLog.h"

namespace ledgerhub::backup {

namespace {

constexpr int kLogLevel = 1;

// Keys of the tasks that merge; 0 never does.
constexpr jobs::TaskKey kProbeKey = 1;
constexpr jobs::TaskKey kRealStoreCopyKey = 2;
constexpr jobs::TaskKey kDemoStoreCopyKey = 3;

// Posts work(site) to the site's mirror worker; false when it will not run. A task waiting in
// the worker's queue must not keep the worker alive, or neither would ever be freed: it holds the
// site without its workers, and the mirror's only weakly, for the time it runs.
template <typename Work>
bool Post(const BackupSite& site, jobs::TaskKey key, Work work) {
    BackupSite held = site;
    held.rootWorker.reset();
    held.mirrorWorker.reset();
    const auto posted = site.mirrorWorker->Post(
        key, [held = std::move(held), worker = std::weak_ptr<CRootWorker>(site.mirrorWorker),
              work = std::move(work)]() mutable {
            held.mirrorWorker = worker.lock();
            work(held);
            held.mirrorWorker.reset();
        });
    return posted == jobs::CSerialWorker::Posted::Queued ||
           posted == jobs::CSerialWorker::Posted::Merged;
}

}  // namespace

void QueueMirrorCopy(const BackupSite& site, std::u16string_view store) {
    if (site.mirrorWorker == nullptr) {
        MirrorStore(site, store);
        return;
    }
    const jobs::TaskKey key = store == db::kDemoStoreName ? kDemoStoreCopyKey : kRealStoreCopyKey;
    // A copy that finds no room is made by the next one: each copies all that the mirror lacks.
    if (!Post(site, key, [store = std::u16string(store)](const BackupSite& held) {
            MirrorStore(held, store);
        })) {
        platform::CProgramLog(site.programFolder)
            .WriteLog(u"备份镜像复制失败：" + std::u16string(store) + u"，镜像队列已满", kLogLevel,
                      true);
    }
}

void QueueMirrorDelete(const BackupSite& site, std::u16string_view store,
                       std::u16string_view name) {
    if (site.mirrorWorker == nullptr) {
        DeleteMirrorPair(site, store, name);
        return;
    }
    if (!Post(site, 0,
              [store = std::u16string(store), name = std::u16string(name)](const BackupSite& held) {
                  DeleteMirrorPair(held, store, name);
              })) {
        platform::CProgramLog(site.programFolder)
            .WriteLog(u"删除备份镜像失败：" + std::u16string(store) + u"/" + std::u16string(name) +
                          u"，镜像队列已满",
                      kLogLevel, true);
    }
}

void QueueMirrorProbe(const BackupSite& site) {
    if (site.mirrorWorker == nullptr) return;
    Post(site, kProbeKey, [](const BackupSite& held) { MeasureMirrorSpace(held); });
}

}  // namespace ledgerhub::backup
