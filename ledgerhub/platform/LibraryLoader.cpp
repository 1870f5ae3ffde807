#include "ledgerhub/platform/LibraryLoader.h"

#include <dlfcn.h>

#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/ProgramFolder.h"

namespace ledgerhub::platform {

std::string ProgramLibraryPath(std::u16string_view fileName) {
    std::string name = WideToUtf8(fileName);
    // Only a plain file name: the library must come from the program's own folder.
    if (name.empty() || name.find('/') != std::string::npos) return {};
    constexpr std::string_view kWindowsExtension = ".dll";
    if (name.size() > kWindowsExtension.size()) {
        std::string tail = name.substr(name.size() - kWindowsExtension.size());
        for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (tail == kWindowsExtension) name.replace(name.size() - kWindowsExtension.size(),
                                                    kWindowsExtension.size(), ".so");
    }
    const std::string folder = ProgramFolder();
    return folder.empty() ? std::string() : folder + name;
}

LibraryHandle LoadProgramLibrary(std::u16string_view fileName) {
    const std::string path = ProgramLibraryPath(fileName);
    if (path.empty()) return nullptr;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* LibrarySymbol(LibraryHandle library, const char* name) {
    return library == nullptr ? nullptr : dlsym(library, name);
}

void FreeProgramLibrary(LibraryHandle library) {
    if (library != nullptr) dlclose(library);
}

}  // namespace ledgerhub::platform
