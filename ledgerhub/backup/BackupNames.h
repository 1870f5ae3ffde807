#pragma once
// The checks every outside text passes before it reaches a path or a statement: the store
// identifier, the backup name and the SQL string literals built from them. Safe to call from any
// thread.

#include <optional>
#include <string>
#include <string_view>

namespace ledgerhub::backup {

// The database of a store identifier compared character for character; none for any other text.
std::optional<std::u16string_view> DatabaseOfStore(std::u16string_view store);

// A name that stays inside its folder and is the only name of its file: not empty, not "." or
// "..", no '/', '\', ':' or zero unit in it, and no surrogate outside a pair.
bool IsPlainFileName(std::u16string_view name);

// The text between single quotes of an SQL string literal: every quote doubled.
std::u16string QuotedSqlText(std::u16string_view text);

// A path for the file system (UTF-8) from a text of the system (UTF-16), and back.
std::string ToPath(std::u16string_view text);
std::u16string FromPath(std::string_view path);

// folder + '/' + name, for folders given with or without their last separator.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace ledgerhub::backup
