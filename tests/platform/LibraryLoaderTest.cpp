/*
 * Follows a library from its Windows name to a loaded handle: the name is mapped to a path beside
 * the program, the file there is checked for being a complete shared object, and its symbols are
 * then looked up. The tests write damaged copies of real built libraries and swap files in the
 * program folder, so ScriptedProvider.so and ProviderWithoutInitialize.so must be there before
 * they run.
 */
#include "ledgerhub/platform/LibraryLoader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ledgerhub/platform/ProgramFolder.h"
#include "tests/support/TempFolder.h"

namespace ledgerhub::platform {
namespace {

TEST(LibraryLoaderTest, WindowsNamesMapToSharedObjectsBesideTheProgram) {
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(ProgramLibraryPath(u"MSSQLProvider.dll"), folder + "MSSQLProvider.so");
    // The extension is matched without regard to case, while the stem keeps its spelling: Util.DLL
    // becomes Util.so.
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
    // A failed load can be passed straight on: a null handle yields no symbol, and freeing it must
    // do no harm.
    EXPECT_EQ(LibrarySymbol(nullptr, "Initialize"), nullptr);
    FreeProgramLibrary(nullptr);
}

std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the bytes are written out before the
// caller checks or renames the file.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(LibraryLoaderTest, OnlyAWholeSharedObjectOfThisMachineIsLoaded) {
    const std::string library = ReadBytes(ProgramFolder() + "ScriptedProvider.so");
    // ReadBytes gives an empty string for a missing file; stopping here keeps the index 18 and the
    // size - 1 below within the data.
    ASSERT_GT(library.size(), 4096u);
    std::string otherMachine = library;
    // The field follows 16 identification bytes and a two-byte type. The length stays the same, so
    // the size cannot be what gives this copy away.
    otherMachine[18] = static_cast<char>(otherMachine[18] + 1);  // e_machine
    struct Case {
        const char* name;
        std::string bytes;
        bool whole;
    };
    const Case cases[] = {
        {"the library as built", library, true},
        {"one byte short", library.substr(0, library.size() - 1), false},
        {"half of it", library.substr(0, library.size() / 2), false},
        {"the ELF header alone", library.substr(0, 64), false},
        {"empty", "", false},
        {"text", "not a library\n", false},
        {"another machine's", otherMachine, false},
    };
    test::CTempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(folder.File("candidate.so"), c.bytes);
        EXPECT_EQ(IsWholeSharedObject(folder.File("candidate.so")), c.whole);
    }
    EXPECT_FALSE(IsWholeSharedObject(folder.Path()));
    EXPECT_FALSE(IsWholeSharedObject(folder.File("missing.so")));
}

TEST(LibraryLoaderTest, EachLoadReadsTheProgramFolderAnew) {
    // A library that an update replaces, truncates or removes while the program runs.
    const std::string path = ProgramFolder() + "SwappedLibrary.so";
    const std::string whole = ReadBytes(ProgramFolder() + "ScriptedProvider.so");
    const std::string other = ReadBytes(ProgramFolder() + "ProviderWithoutInitialize.so");
    // The rename puts a new file under the name in one step, so a reader of the path sees the old
    // bytes or the new ones, not a mixture.
    const auto replace = [&](const std::string& bytes) {
        WriteBytes(path + ".new", bytes);
        std::filesystem::rename(path + ".new", path);
    };

    replace(whole);
    LibraryHandle first = LoadProgramLibrary(u"SwappedLibrary.dll");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(LibrarySymbol(first, "Initialize"), nullptr);
    // Released before the swap, since a library that is still open may be handed out again for the
    // same path.
    FreeProgramLibrary(first);

    replace(other);
    LibraryHandle second = LoadProgramLibrary(u"SwappedLibrary.dll");
    ASSERT_NE(second, nullptr);
    // The second library loads but lacks Initialize, so a null symbol proves that the new file was
    // read.
    EXPECT_EQ(LibrarySymbol(second, "Initialize"), nullptr) << "the old library was kept";
    FreeProgramLibrary(second);

    // A half-copied update fails the load instead of ending the process.
    replace(whole.substr(0, whole.size() / 2));
    EXPECT_EQ(LoadProgramLibrary(u"SwappedLibrary.dll"), nullptr);

    std::filesystem::remove(path);
    EXPECT_EQ(LoadProgramLibrary(u"SwappedLibrary.dll"), nullptr);
}

}  // namespace
}  // namespace ledgerhub::platform
