// Options of the address sanitizer for every test program (built into them in sanitizer builds).
//
// The embedded provider keeps each thread's connection in thread_local storage of a library
// loaded at run time. On this C library the toolchain's leak checker misreads such dynamic TLS
// blocks when it follows __tls_get_addr, records a bogus range and can crash at exit, after
// every test has passed, depending only on memory layout. Not following __tls_get_addr avoids
// that; the provider's TLS holds nothing once a connection is closed, so no leak goes unseen.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
