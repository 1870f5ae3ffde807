/*
 * Settles which folder holds the databases and derives file paths and lookup keys from it. Current
 * picks the folder, and the constructor gives its path the trailing slash that DataFile, LogFile
 * and DatabaseKey rely on when they append a name. An unknown folder is an empty path, from which
 * DataFile would yield a name relative to the working folder, so IsKnown comes first.
 */
#include "provider/DataFolder.h"

#include "ledgerhub/platform/Text.h"

#include <cstdlib>
#include <filesystem>

#include "ledgerhub/platform/ProgramFolder.h"
#include "provider/SqlTokenizer.h"

namespace ledgerhub::provider {

namespace {

std::string WithTrailingSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// An address inside this binary, whichever binary the provider is linked into.
const int kAddressInModule = 0;

}  // namespace

CDataFolder CDataFolder::Current() {
    const char* configured = std::getenv("VRNSQL_DATA");
    if (configured != nullptr && configured[0] != '\0') {
        std::error_code error;
        // A relative setting is resolved against the working folder of this moment. Normalising is
        // textual: /srv/a/../data becomes /srv/data, so both spellings give the same DatabaseKey.
        const std::filesystem::path absolute = std::filesystem::absolute(configured, error);
        if (error) return CDataFolder(std::string());
        return CDataFolder(absolute.lexically_normal().string());
    }
    const std::string module = platform::ModuleFolder(&kAddressInModule);
    if (module.empty()) return CDataFolder(std::string());
    return CDataFolder(module + "sqldata/");
}

CDataFolder::CDataFolder(std::string path) : m_path(WithTrailingSlash(std::move(path))) {}

std::string CDataFolder::DataFile(std::string_view database) const {
    return m_path + std::string(database) + ".mdf";
}

std::string CDataFolder::LogFile(std::string_view database) const {
    return m_path + std::string(database) + "_Log.ldf";
}

std::string CDataFolder::CatalogueFile(const std::string& absolutePath) const {
    const std::filesystem::path path = std::filesystem::path(absolutePath).lexically_normal();
    const std::filesystem::path folder = std::filesystem::path(m_path).lexically_normal();
    // Both sides get a slash because parent_path drops it. In folder /data/, /data/shop.mdf is
    // kept as shop.mdf, while /data/old/shop.mdf stays whole.
    if (WithTrailingSlash(path.parent_path().string()) == WithTrailingSlash(folder.string())) {
        return path.filename().string();
    }
    return path.string();
}

std::string CDataFolder::DatabaseKey(std::string_view database) const {
    return m_path + platform::LowerAscii(database);
}

bool IsValidDatabaseName(std::string_view name) {
    if (name.empty() || name.size() > 123 || name[0] == '.') return false;
    for (const char c : name) {
        // Without the cast, bytes of UTF-8 letters would be negative where char is signed and be
        // refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
        if (std::string_view("/\\:*?\"<>|'").find(c) != std::string_view::npos) return false;
    }
    return true;
}

bool IsMasterName(std::string_view name) {
    return platform::EqualsIgnoringAsciiCase(name, kMasterName);
}

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path[0] == '/'; }

}  // namespace ledgerhub::provider
