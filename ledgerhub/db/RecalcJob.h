#pragma once
// The cost recalculation job: runs the store database's own proc_CaculateCostAll on a worker
// thread, writes one line about the outcome to the program log and posts WM_RECALC_DONE with
// the procedure's result to the console. It shares nothing with the console but the request.

#include "ledgerhub/platform/ConsolePost.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ledgerhub::db {

struct RecalcRequest {
    // Receives WM_RECALC_DONE; must outlive the job (the console's poster lives as long as the
    // process).
    platform::IConsolePost* owner = nullptr;
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::u16string store;   // store identifier of the request
    std::u16string server;  // the console's ServerIp when the request arrived
    std::u16string providerLibrary;
    std::string programFolder;  // holds log/, with a trailing '/'
};

// "exec proc_CaculateCostAll first,second" with signed decimal numbers.
std::u16string RecalcStatement(std::int32_t first, std::int32_t second);

// The worker thread's procedure. Owns the request and frees it before it posts, so nothing of
// the job is left but the thread's own end once the console has the message.
void RunRecalcJob(std::unique_ptr<RecalcRequest> request);

}  // namespace ledgerhub::db
