#pragma once
// The console's thread serves every client, so nothing that may block on an operator-chosen
// root (the backup root or the mirror, either perhaps a network mount) may run on it. The
// functions that touch a root say so with ExpectOffConsoleThread; in the test build (with
// LEDGERHUB_THREAD_CHECKS) a call on the console's thread aborts with the function's name.

namespace ledgerhub::platform {

// The calling thread is the console's from now on (true) or no longer (false).
void MarkConsoleThread(bool console);
bool OnConsoleThread();

// Aborts, naming what, when called on the console's thread of a test build; nothing otherwise.
// Safe to call from any thread.
void ExpectOffConsoleThread(const char* what);

}  // namespace ledgerhub::platform
