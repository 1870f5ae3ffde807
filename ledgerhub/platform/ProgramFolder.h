#pragma once
// Where the program and the files it keeps beside itself live. A copy of the program folder is a
// separate installation, so nothing here looks anywhere else.

#include <string>

namespace ledgerhub::platform {

// Folder of the running program (from /proc/self/exe), UTF-8, with a trailing '/'.
// Safe to call from any thread.
std::string ProgramFolder();

// Folder, with a trailing '/', of the loaded file (program or shared library) that holds the
// given address; empty when the address belongs to no loaded file.
std::string ModuleFolder(const void* addressInModule);

}  // namespace ledgerhub::platform
