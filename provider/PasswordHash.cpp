/*
 * Turns a password into a salted PBKDF2 record, and tests a password against such a record. Both
 * go through Derive, so equal inputs give equal hashes. The record carries its own iteration
 * count, so one made with another count still verifies.
 */
#include "provider/PasswordHash.h"

#include "ledgerhub/platform/Random.h"
#include "provider/Pbkdf2.h"

namespace ledgerhub::provider {

namespace {

std::vector<std::uint8_t> Derive(std::string_view password, const std::vector<std::uint8_t>& salt,
                                 std::uint32_t iterations, std::size_t length) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(password.data());
    return Pbkdf2HmacSha256({bytes, password.size()}, salt, iterations, length);
}

}  // namespace

std::optional<PasswordRecord> MakePasswordRecord(std::string_view password) {
    PasswordRecord record;
    record.salt.resize(kPasswordSaltBytes);
    if (!platform::RandomBytes(record.salt)) return std::nullopt;
    record.hash = Derive(password, record.salt, record.iterations, kPasswordHashBytes);
    return record;
}

bool PasswordMatches(const PasswordRecord& record, std::string_view password) {
    // A damaged record still costs a full derivation, so it cannot be told apart by time.
    const bool usable = record.iterations >= 1 && record.iterations <= 10 * kPasswordIterations &&
                        record.hash.size() == kPasswordHashBytes;
    // A count of 0 or 200001 lies outside 1 to 200000, so the default 20000 runs instead.
    const std::uint32_t iterations = usable ? record.iterations : kPasswordIterations;
    const std::vector<std::uint8_t> derived =
        Derive(password, record.salt, iterations, kPasswordHashBytes);
    // Bits are only ever ORed in, so an unusable record, starting at 1, cannot match whatever is
    // derived.
    std::uint8_t difference = usable ? 0 : 1;
    for (std::size_t i = 0; i < kPasswordHashBytes; ++i) {
        difference |= derived[i] ^ (usable ? record.hash[i] : 0);
    }
    return difference == 0;
}

}  // namespace ledgerhub::provider
