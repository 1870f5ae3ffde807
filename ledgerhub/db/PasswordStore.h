#pragma once
// The password file "wmxdata.rqm" of the clients' SQL login: 256 bytes holding a DES-enciphered
// random source and its key, from which the console and the store clients derive the same
// 32-character password. Clients fetch the file as it is, so its layout never changes.
// The file is named beside the program. Where that name is a link made by root or by the user the
// console runs as (the installed program folder belongs to root and links the file into the
// service's data folder), the bytes live at the link's target and are written through the link,
// which stays; anyone else's link is neither followed nor read through.
// Used on the console's thread (start-up provisioning and the request handler).

#include <array>
#include <cstdint>
#include <string>

namespace ledgerhub::db {

inline constexpr std::size_t kPasswordFileSize = 256;
inline constexpr std::size_t kPasswordLength = 32;
inline constexpr char kPasswordFileName[] = "wmxdata.rqm";

using PasswordFileBytes = std::array<std::uint8_t, kPasswordFileSize>;

// 0x21 to 0x7E except , . " ' \ / : = `, so a password can stand between single quotes in SQL.
bool IsSafeChar(std::uint8_t byte);

class CPasswordStore {
public:
    // programFolder with a trailing '/': the console passes the program's own folder.
    explicit CPasswordStore(std::string programFolder);

    // The name beside the program, a link or not.
    const std::string& FilePath() const { return m_filePath; }

    // A new random key and password, replacing the file as a whole: readers see the old file or
    // the new one, never a torn one. A new file is readable by its owner only; a file that was
    // there keeps its owner, group and their access, never others'.
    bool WritePasswordFile();

    // The password the file yields; false when the file is missing or short, or does not
    // decipher to 32 safe characters. Only a regular file is read: a FIFO or device fails at once.
    bool ReadPassword(std::string& password) const;

    // The file's 256 bytes unchanged; false, with the area untouched, when it has fewer.
    bool ReadPasswordFile(PasswordFileBytes& area) const;

    // Removes the temporaries that a WritePasswordFile killed midway left beside the file. Only
    // while no WritePasswordFile runs: the console calls it at its start. Returns how many.
    int RemoveStaleTemporaries() const;

    // What a client gets for CMD_GET_DBPASSWORD: the file, or 256 zero bytes without one.
    void OnGetDbPassword(PasswordFileBytes& area) const;

private:
    std::string m_filePath;
};

}  // namespace ledgerhub::db
