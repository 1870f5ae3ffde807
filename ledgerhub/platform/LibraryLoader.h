#pragma once
// Loads a shared library from the program folder only, never from a search path. Callers keep
// the Windows file name: "Name.dll" loads "Name.so" beside the program.

#include <string>
#include <string_view>

namespace ledgerhub::platform {

using LibraryHandle = void*;

// The path that LoadProgramLibrary would load for a file name.
std::string ProgramLibraryPath(std::u16string_view fileName);

// True when the file is a whole shared object for this machine: its ELF header matches this
// process, and its program and section headers and every loadable segment lie inside the file.
// Mapping a truncated file (a half-copied update) would otherwise end the process with SIGBUS.
bool IsWholeSharedObject(const std::string& path);

// One more load of the library (the system counts loads); nullptr when it cannot be loaded or
// is not a whole shared object. Each call reads the folder anew, so a replaced library is
// picked up once every earlier load of it has been released. Safe to call from any thread.
LibraryHandle LoadProgramLibrary(std::u16string_view fileName);

// Address of an exported name, or nullptr.
void* LibrarySymbol(LibraryHandle library, const char* name);

// Releases one load; the library stays mapped while other loads remain.
void FreeProgramLibrary(LibraryHandle library);

}  // namespace ledgerhub::platform
