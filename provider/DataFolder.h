#pragma once
// Where the databases live: $VRNSQL_DATA when set, else "sqldata/" beside the binary that holds
// the provider (the library, or providerctl). One "<name>.mdf" SQLite file per database.

#include <string>
#include <string_view>

namespace ledgerhub::provider {

inline constexpr std::string_view kMasterName = "master";

class CDataFolder {
public:
    // Reads $VRNSQL_DATA afresh. Safe to call from any thread.
    static CDataFolder Current();
    explicit CDataFolder(std::string path);

    // Absolute, with a trailing '/'; empty when it cannot be told.
    const std::string& Path() const { return m_path; }
    bool IsKnown() const { return !m_path.empty(); }

    std::string DataFile(std::string_view database) const;
    std::string LogFile(std::string_view database) const;
    // The catalogue keeps files inside the folder by name only (see ledgerhub_data_path).
    std::string CatalogueFile(const std::string& absolutePath) const;
    // Key of a database among all data folders of this process (names ignore ASCII case).
    std::string DatabaseKey(std::string_view database) const;

private:
    std::string m_path;
};

// A database name that is also a plain file name: 1-123 bytes, no separators, wildcards,
// quotes or control characters, not starting with '.'.
bool IsValidDatabaseName(std::string_view name);
bool IsMasterName(std::string_view name);

// Absolute paths are the only ones backup and restore accept: a relative one would depend on
// the working folder of whichever program runs the statement.
bool IsAbsolutePath(std::string_view path);

}  // namespace ledgerhub::provider
