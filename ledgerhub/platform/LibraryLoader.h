#pragma once
// Loads a shared library from the program folder only, never from a search path. Callers keep
// the Windows file name: "Name.dll" loads "Name.so" beside the program.

#include <string>
#include <string_view>

namespace ledgerhub::platform {

using LibraryHandle = void*;

// The path that LoadProgramLibrary would load for a file name.
std::string ProgramLibraryPath(std::u16string_view fileName);

// One more load of the library (the system counts loads); nullptr when it cannot be loaded.
// Safe to call from any thread.
LibraryHandle LoadProgramLibrary(std::u16string_view fileName);

// Address of an exported name, or nullptr.
void* LibrarySymbol(LibraryHandle library, const char* name);

// Releases one load; the library stays mapped while other loads remain.
void FreeProgramLibrary(LibraryHandle library);

}  // namespace ledgerhub::platform
