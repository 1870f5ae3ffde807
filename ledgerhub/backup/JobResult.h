#pragma once
// How a client's backup or restore job answers: it runs its work, frees its request and posts the
// result to the console with the client's connection serial, so the console's message owns
// nothing of the job. What the job does after the answer (a backup's mirror copy) is its own.
// Worker thread.

#include <cstdint>
#include <memory>

#include "ledgerhub/platform/ConsolePost.h"

namespace ledgerhub::backup {

// work(request) gives the lParam; `failed` stands in when it throws (out of memory or the like),
// since the console still has to hear that the job ended.
template <typename Request, typename Work>
void RunAndPost(std::unique_ptr<Request> request, unsigned message, std::intptr_t failed,
                Work work) {
    platform::IConsolePost* owner = request->owner;
    const auto client = request->client;
    std::intptr_t result = failed;
    try {
        result = work(*request);
    } catch (...) {
    }
    request.reset();
    owner->Post(message, static_cast<std::uintptr_t>(client), result);
}

}  // namespace ledgerhub::backup
