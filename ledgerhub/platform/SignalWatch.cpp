#include "ledgerhub/platform/SignalWatch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace ledgerhub::platform {

namespace {

constexpr int kWatchedSignals[] = {SIGTERM, SIGINT};

// The handler may only touch the pipe: it interrupts the console's thread anywhere.
volatile sig_atomic_t g_writeEnd = -1;
int g_readEnd = -1;

extern "C" void OnSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (g_writeEnd >= 0) {
        // A full pipe already holds a signal to take; losing this one changes nothing.
        const ssize_t written = write(g_writeEnd, &byte, 1);
        static_cast<void>(written);
    }
    errno = saved;
}

}  // namespace

CSignalWatch::CSignalWatch() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_readEnd = ends[0];
    g_writeEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kWatchedSignals) sigaction(number, &action, nullptr);
}

CSignalWatch::~CSignalWatch() {
    for (const int number : kWatchedSignals) signal(number, SIG_DFL);
    if (g_readEnd < 0) return;
    close(g_readEnd);
    close(g_writeEnd);
    g_readEnd = -1;
    g_writeEnd = -1;
}

int CSignalWatch::ReadHandle() const { return g_readEnd; }

int CSignalWatch::TakeSignal() {
    if (g_readEnd < 0) return 0;
    unsigned char byte = 0;
    ssize_t got;
    do {
        got = read(g_readEnd, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? byte : 0;
}

}  // namespace ledgerhub::platform
