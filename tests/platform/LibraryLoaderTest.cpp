#include "ledgerhub/platform/LibraryLoader.h"

#include <gtest/gtest.h>

#include "ledgerhub/platform/ProgramFolder.h"

namespace ledgerhub::platform {
namespace {

TEST(LibraryLoaderTest, WindowsNamesMapToSharedObjectsBesideTheProgram) {
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(ProgramLibraryPath(u"MSSQLProvider.dll"), folder + "MSSQLProvider.so");
    EXPECT_EQ(ProgramLibraryPath(u"Util.DLL"), folder + "Util.so");
    EXPECT_EQ(ProgramLibraryPath(u"libother.so"), folder + "libother.so");
    // Anything that is not a plain file name would reach outside the program folder.
    EXPECT_EQ(ProgramLibraryPath(u"../MSSQLProvider.dll"), "");
    EXPECT_EQ(ProgramLibraryPath(u"/usr/lib/x.dll"), "");
    EXPECT_EQ(ProgramLibraryPath(u""), "");
}

TEST(LibraryLoaderTest, MissingLibraryGivesNoHandle) {
    EXPECT_EQ(LoadProgramLibrary(u"NoSuchLibrary.dll"), nullptr);
    // A library that exists on the search path is not taken from there.
    EXPECT_EQ(LoadProgramLibrary(u"libc.so.6"), nullptr);
    EXPECT_EQ(LibrarySymbol(nullptr, "Initialize"), nullptr);
    FreeProgramLibrary(nullptr);
}

}  // namespace
}  // namespace ledgerhub::platform
