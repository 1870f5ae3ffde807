/*
 * Makes the names of scratch databases and the SQL a drill sends about them, without talking to
 * the server. NewScratchName and IsScratchName share the infix and the random length, so the
 * second accepts what the first makes. The pattern in ScratchQuery is looser than IsScratchName,
 * so a caller must test the name it gets before dropping anything.
 */
#include "ledgerhub/backup/DrillStatements.h"

#include <array>
#include <cstdint>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/platform/Random.h"

namespace ledgerhub::backup {

namespace {

constexpr std::u16string_view kScratchInfix = u"_drill";
constexpr std::size_t kScratchRandomBytes = 6;

std::u16string Literal(std::u16string_view text) {
    std::u16string literal(u"'");
    literal += QuotedSqlText(text);
    return literal += u"'";
}

bool IsLowerHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

}  // namespace

std::optional<std::u16string> NewScratchName(std::u16string_view database) {
    std::array<std::uint8_t, kScratchRandomBytes> bytes{};
    if (!platform::RandomBytes(bytes)) return std::nullopt;
    std::u16string name = std::u16string(database) + std::u16string(kScratchInfix);
    for (const std::uint8_t byte : bytes) {
        // The high half comes first: the byte 0xA7 becomes a7.
        name += u"0123456789abcdef"[byte >> 4];
        name += u"0123456789abcdef"[byte & 0xF];
    }
    return name;
}

bool IsScratchName(std::u16string_view name, std::u16string_view database) {
    const std::size_t prefix = database.size() + kScratchInfix.size();
    // The length is compared first, which keeps the later substr calls in range. For Shop the
    // prefix is 4 + 6 = 10, so a name must have 22 characters.
    if (name.size() != prefix + 2 * kScratchRandomBytes || !name.starts_with(database) ||
        name.substr(database.size(), kScratchInfix.size()) != kScratchInfix)
        return false;
    for (const char16_t c : name.substr(prefix)) {
        if (!IsLowerHex(c)) return false;
    }
    return true;
}

std::u16string ScratchQuery(std::u16string_view database) {
    // '_' is a wildcard of LIKE; '!' escapes it.
    std::u16string pattern;
    // Shop gives Shop!_drill; the closing % is added after the escaping and so stays a wildcard.
    for (const char16_t c : std::u16string(database) + std::u16string(kScratchInfix)) {
        if (c == u'_' || c == u'%' || c == u'!') pattern += u'!';
        pattern += c;
    }
    return u"select name from master..sysdatabases where name like " + Literal(pattern + u"%") +
           u" escape '!' order by name";
}

std::u16string RestoreScratchStatement(std::u16string_view scratch, std::u16string_view database,
                                       std::u16string_view disk, std::u16string_view dataFile,
                                       std::u16string_view logFile) {
    // Without a REPLACE option the server does not overwrite an existing database. The MOVE
    // clauses count on the logical file names Shop and Shop_Log for a database Shop.
    return u"RESTORE DATABASE [" + std::u16string(scratch) + u"] FROM DISK = " + Literal(disk) +
           u" WITH RECOVERY, MOVE " + Literal(database) + u" TO " + Literal(dataFile) + u", MOVE " +
           Literal(std::u16string(database) + u"_Log") + u" TO " + Literal(logFile);
}

std::u16string CheckStatement(std::u16string_view scratch) {
    // NO_INFOMSGS keeps informational messages out of the answer, where they would look like
    // findings.
    return u"DBCC CHECKDB ([" + std::u16string(scratch) + u"]) WITH NO_INFOMSGS";
}

}  // namespace ledgerhub::backup
