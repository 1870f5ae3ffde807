#pragma once
// Runs a test that starts whole programs in network and process namespaces of its own, so that
// another ledgerhub on this machine, or any program on port 15879, can neither disturb it nor
// be disturbed by it. The test re-runs itself through unshare (loopback up, /proc of its own)
// and the outer run reports the inner one's result. Needs unshare and ip; where namespaces are
// not allowed the test is skipped with the reason.

#include <string>

#include <gtest/gtest.h>

namespace ledgerhub::test {

struct NamespaceRun {
    // True in the inner run: go on with the test body.
    bool inside = false;
    // Set when the test cannot run in namespaces of its own here.
    std::string skipReason{};
};

// True in the inner run.
bool InsideOwnNamespaces();

// In the outer run this runs the current test in the namespaces and adds a failure when it
// fails there.
NamespaceRun RunInOwnNamespaces();

}  // namespace ledgerhub::test

// The first statement of such a test.
#define LEDGERHUB_IN_OWN_NAMESPACES()                                                    \
    do {                                                                                 \
        const ::ledgerhub::test::NamespaceRun namespaceRun_ =                            \
            ::ledgerhub::test::RunInOwnNamespaces();                                     \
        if (!namespaceRun_.skipReason.empty()) GTEST_SKIP() << namespaceRun_.skipReason; \
        if (!namespaceRun_.inside) return;                                               \
    } while (false)
