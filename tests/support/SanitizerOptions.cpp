// Options of the sanitizers for every program of a sanitizer build (the build adds this file;
// no product source knows of it).
//
// The embedded provider keeps each thread's connection in thread_local storage of a library
// loaded at run time. On this C library the toolchain's leak checker misreads such dynamic TLS
// blocks when it follows __tls_get_addr, records a bogus range and can crash at exit, after
// every test has passed, depending only on memory layout. Not following __tls_get_addr avoids
// that; the provider's TLS holds nothing once a connection is closed, so no leak goes unseen.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

// Fontconfig keeps its configuration for the life of the process and Qt's font database never
// hands it back, so a leak check would report it at every exit of a program that draws text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
