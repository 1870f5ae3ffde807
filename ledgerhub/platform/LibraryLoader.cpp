/*
 * Maps a Windows-style library name to a file in the program folder, checks that the file is
 * complete and loads it. LoadProgramLibrary builds the path, has the ELF headers checked against
 * the file's real size and only then calls dlopen; an empty path or a failed check gives a null
 * handle. Symbol lookup and release accept that null handle.
 */
#include "ledgerhub/platform/LibraryLoader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/ProgramFolder.h"
#include "ledgerhub/platform/Text.h"

namespace ledgerhub::platform {

std::string ProgramLibraryPath(std::u16string_view fileName) {
    std::string name = WideToUtf8(fileName);
    // Only a plain file name: the library must come from the program's own folder.
    if (name.empty() || name.find('/') != std::string::npos) return {};
    constexpr std::string_view kWindowsExtension = ".dll";
    // The strict comparison leaves a bare ".dll" as it is; "Report.DLL" becomes "Report.so", and a
    // name with another ending is kept.
    if (name.size() > kWindowsExtension.size()) {
        const std::string tail = LowerAscii(name.substr(name.size() - kWindowsExtension.size()));
        if (tail == kWindowsExtension)
            name.replace(name.size() - kWindowsExtension.size(), kWindowsExtension.size(), ".so");
    }
    const std::string folder = ProgramFolder();
    // No separator is added, so the folder must end in '/'.
    return folder.empty() ? std::string() : folder + name;
}

namespace {

#if defined(__x86_64__)
constexpr Elf64_Half kThisMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kThisMachine = EM_AARCH64;
#else
#error "Unknown machine: name its ELF machine here"
#endif

// Reads exactly size bytes or fails: pread may return fewer, so the loop goes on from there, and
// end of file counts as failure.
bool ReadAt(int descriptor, void* buffer, std::size_t size, off_t offset) {
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t got = pread(descriptor, bytes, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

// Subtracts rather than adds, since offset + length from a damaged header could wrap. In a file of
// 100 bytes, offset 90 with length 20 fails because 20 > 10.
bool Inside(std::uint64_t offset, std::uint64_t length, std::uint64_t fileSize) {
    return offset <= fileSize && length <= fileSize - offset;
}

}  // namespace

bool IsWholeSharedObject(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat status {};
    Elf64_Ehdr header{};
    // The tests run in order, so header fields are judged only once the header is read. The entry
    // size must match Elf64_Phdr because the loop below steps by it.
    bool whole = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                 ReadAt(descriptor, &header, sizeof header, 0) &&
                 std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                 header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == ELFDATA2LSB &&
                 header.e_type == ET_DYN && header.e_machine == kThisMachine &&
                 header.e_phentsize == sizeof(Elf64_Phdr) && header.e_phnum > 0;
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);
    whole = whole &&
            Inside(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), fileSize);
    // The linker writes the section headers last: a file cut anywhere loses them.
    whole = whole &&
            (header.e_shoff == 0 ||
             Inside(header.e_shoff, std::uint64_t{header.e_shnum} * header.e_shentsize, fileSize));
    for (Elf64_Half i = 0; whole && i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        // Only loadable segments are checked, by p_filesz: the zero-filled rest of a segment's
        // memory takes no bytes from the file.
        whole = ReadAt(descriptor, &segment, sizeof segment,
                       static_cast<off_t>(header.e_phoff + i * sizeof(Elf64_Phdr))) &&
                (segment.p_type != PT_LOAD || Inside(segment.p_offset, segment.p_filesz, fileSize));
    }
    close(descriptor);
    return whole;
}

LibraryHandle LoadProgramLibrary(std::u16string_view fileName) {
    const std::string path = ProgramLibraryPath(fileName);
    if (path.empty() || !IsWholeSharedObject(path)) return nullptr;
    // RTLD_NOW makes an unresolved symbol fail the load here instead of a later call.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* LibrarySymbol(LibraryHandle library, const char* name) {
    return library == nullptr ? nullptr : dlsym(library, name);
}

void FreeProgramLibrary(LibraryHandle library) {
    if (library != nullptr) dlclose(library);
}

}  // namespace ledgerhub::platform
