#pragma once
// The Debian packages of this build, made with cpack into a folder: the package and its debug
// symbols. Needs cpack and dpkg-shlibdeps. Use from one thread.

#include <string>

namespace ledgerhub::test {

struct BuiltPackage {
    std::string deb;       // the package
    std::string debugDeb;  // ledgerhub-dbgsym, the .ddeb beside it
    std::string missing;   // a tool that is not installed; empty when both could be run
    std::string failure;   // what went wrong building them; empty on success
};

// Builds the packages of the build this test program belongs to into the folder.
BuiltPackage BuildPackage(const std::string& folder);

}  // namespace ledgerhub::test
