/*
 * Keeps the id of the thread marked as the console's in one atomic, which the checks compare with
 * the calling thread's own id.
 */
#include "ledgerhub/platform/ConsoleThread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace ledgerhub::platform {

namespace {

std::atomic<std::thread::id> g_consoleThread{};

}  // namespace

void MarkConsoleThread(bool console) {
    // A default id equals no running thread's, so after false OnConsoleThread is false everywhere.
    g_consoleThread = console ? std::this_thread::get_id() : std::thread::id{};
}

bool OnConsoleThread() { return g_consoleThread.load() == std::this_thread::get_id(); }

void ExpectOffConsoleThread([[maybe_unused]] const char* what) {
#ifdef LEDGERHUB_THREAD_CHECKS
    if (!OnConsoleThread()) return;
    std::fprintf(
        stderr, "ledgerhub: %s called on the console's thread, which never touches a root\n", what);
    std::abort();
#endif
}

}  // namespace ledgerhub::platform
