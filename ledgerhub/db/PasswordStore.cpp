#include "ledgerhub/db/PasswordStore.h"

#include "ledgerhub/db/Des.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/Random.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace ledgerhub::db {

namespace {

// Layout of the file and of the random block it is made from.
constexpr std::size_t kSourceSize = 192;  // the enciphered password source, bytes 0-191
constexpr std::size_t kKeyOffset = 200;   // the DES key, bytes 200-207
constexpr std::size_t kKeyAreaSize = 16;  // key plus 8 unused random bytes, bytes 200-215
constexpr std::size_t kGuidCount = 15;    // random bytes 0-239
// 15 GUIDs give about 68 safe bytes in the source, so a second round is almost never needed;
// many in a row mean the GUIDs are not random at all (a failing generator gives zeros), and
// looping on would never end.
constexpr int kMaxGuidRounds = 16;
constexpr unsigned kOwnerOnly = 0600;

std::size_t CountSafe(std::span<const std::uint8_t> bytes) {
    return static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), IsSafeChar));
}

DesKey KeyAt(std::span<const std::uint8_t> block) {
    DesKey key{};
    std::copy_n(block.begin() + kKeyOffset, key.size(), key.begin());
    return key;
}

// The path that holds the file's bytes: the target of a trusted link at the name, resolved as the
// kernel resolves it, or the name itself. Whatever lies at that path is replaced, never followed:
// only the one trusted link is.
std::string StoredPath(const std::string& name) {
    const auto target = platform::TrustedLinkTarget(name);
    if (!target) return name;
    return target->front() == '/' ? *target : platform::FolderOf(name) + "/" + *target;
}

}  // namespace

bool IsSafeChar(std::uint8_t byte) {
    constexpr std::string_view kExcluded = ",.\"'\\/:=`";
    return byte >= 0x21 && byte <= 0x7E &&
           kExcluded.find(static_cast<char>(byte)) == std::string_view::npos;
}

CPasswordStore::CPasswordStore(std::string programFolder)
    : m_filePath(std::move(programFolder) + kPasswordFileName) {}

bool CPasswordStore::WritePasswordFile() {
    PasswordFileBytes random{};
    const std::span<const std::uint8_t> source(random.data(), kSourceSize);
    for (int round = 0; CountSafe(source) < kPasswordLength; ++round) {
        if (round == kMaxGuidRounds) return false;
        for (std::size_t i = 0; i < kGuidCount; ++i) {
            const auto bytes = platform::GuidBytes(platform::NewGuid());
            std::copy(bytes.begin(), bytes.end(), random.begin() + i * bytes.size());
        }
    }

    PasswordFileBytes file{};
    const std::vector<std::uint8_t> cipher = CDes(KeyAt(random)).Encipher(source);
    std::copy(cipher.begin(), cipher.end(), file.begin());
    std::copy_n(random.begin() + kKeyOffset, kKeyAreaSize, file.begin() + kKeyOffset);
    // Replaced by root (a console run by hand), the file must stay readable to the service.
    return platform::ReplaceFileKeepingOwner(StoredPath(m_filePath), file, kOwnerOnly);
}

bool CPasswordStore::ReadPassword(std::string& password) const {
    PasswordFileBytes file{};
    if (!ReadPasswordFile(file)) return false;
    const auto plain =
        CDes(KeyAt(file)).Decipher(std::span<const std::uint8_t>(file.data(), kSourceSize));
    std::string derived;
    for (std::uint8_t byte : *plain) {
        if (derived.size() == kPasswordLength) break;
        if (IsSafeChar(byte)) derived.push_back(static_cast<char>(byte));
    }
    if (derived.size() != kPasswordLength) return false;
    password = std::move(derived);
    return true;
}

bool CPasswordStore::ReadPasswordFile(PasswordFileBytes& area) const {
    // The file's folder may be the service's own, where anything may lie at the name.
    const auto contents = platform::ReadPlainFile(StoredPath(m_filePath), kPasswordFileSize);
    if (!contents || contents->size() != kPasswordFileSize) return false;
    std::copy(contents->begin(), contents->end(), area.begin());
    return true;
}

int CPasswordStore::RemoveStaleTemporaries() const {
    return platform::RemoveReplacementLeftovers(StoredPath(m_filePath));
}

void CPasswordStore::OnGetDbPassword(PasswordFileBytes& area) const {
    if (!ReadPasswordFile(area)) area.fill(0);
}

}  // namespace ledgerhub::db
