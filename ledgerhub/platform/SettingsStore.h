#pragma once
// The settings store that stands in for the registry: a UTF-8 text file whose sections are full
// key paths ("[HKEY_LOCAL_MACHINE\SOFTWARE\Tarvell\Lomvar]") holding "name=text" lines.
// A missing section is a missing key; the program never creates keys.

#include <string>
#include <string_view>

namespace ledgerhub::platform {

enum class SettingRead { Ok, NoKey, NoValue };

// The product's own key: the backup root and the SQL service's unit are recorded here.
inline constexpr std::u16string_view kProductSettingsKey =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar";

class CSettingsStore {
public:
    // The file named by LEDGERHUB_REGISTRY, else "registry.ini" in the program folder.
    CSettingsStore();
    explicit CSettingsStore(std::string filePath);

    const std::string& FilePath() const { return m_filePath; }

    bool KeyExists(std::u16string_view key) const;

    // Reads one value of a key. Every call reads the file afresh, so other writers are seen.
    SettingRead ReadValue(std::u16string_view key, std::u16string_view name,
                          std::u16string& value) const;

    // Sets one value of an existing key; false when the key is missing, the text holds a line
    // break or outer blanks, or the file cannot be replaced. The file is replaced atomically (a temporary file,
    // then a rename), so a reader never sees half a file.
    // Safe to call from several threads: writes in this process are serialised.
    bool WriteValue(std::u16string_view key, std::u16string_view name, std::u16string_view value);

private:
    std::string m_filePath;
};

}  // namespace ledgerhub::platform
