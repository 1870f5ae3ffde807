/*
 * Turns store identifiers, backup names and paths into forms that fit a statement or the file
 * system. The functions keep no state, and JoinPath does not check its name, so a name from
 * outside goes through IsPlainFileName first.
 */
#include "ledgerhub/backup/BackupNames.h"

#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/Text.h"

namespace ledgerhub::backup {

std::optional<std::u16string_view> DatabaseOfStore(std::u16string_view store) {
    if (store == db::kRealStoreName) return db::kRealStoreDatabase;
    if (store == db::kDemoStoreName) return db::kDemoStoreDatabase;
    return std::nullopt;
}

bool IsPlainFileName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    // The explicit length 4 keeps the zero unit in the set; without it the view would end before
    // that unit.
    return name.find_first_of(std::u16string_view(u"/\\:\0", 4)) == std::u16string_view::npos &&
           !platform::HasUnpairedSurrogate(name);
}

std::u16string QuotedSqlText(std::u16string_view text) {
    std::u16string quoted;
    quoted.reserve(text.size());
    for (const char16_t unit : text) {
        quoted.push_back(unit);
        // For example, it's becomes it''s.
        if (unit == u'\'') quoted.push_back(u'\'');
    }
    return quoted;
}

std::string ToPath(std::u16string_view text) { return platform::WideToUtf8(text); }

std::u16string FromPath(std::string_view path) { return platform::Utf8ToWide(path); }

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace ledgerhub::backup
